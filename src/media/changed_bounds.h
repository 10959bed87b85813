// Where a tile really changed: the smallest rectangle holding every pixel that differs from the
// host's copy of what the viewer has, so a one-character change sends a few pixels, not a tile.
#pragma once

#include "media/pixel_view.h"

namespace tvx {

// The bounding rectangle of the pixels of `area` that differ (alpha ignored) between `current`
// and `shown`, two pictures of the same size; empty when none does or `area` is not inside both.
PixelRect ChangedBounds(const ConstPixelView& current, const ConstPixelView& shown, const PixelRect& area);

}  // namespace tvx
