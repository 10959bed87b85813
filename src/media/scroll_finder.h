// Finds a scroll the capture did not report: an application that redraws what it scrolled, or a
// capture without move rectangles, still leaves the old rows in the host's copy of the viewer's
// picture, only at another height. Found, the scroll goes out as a copy like a reported move, and
// only what it does not explain as pixels.
#pragma once

#include <optional>
#include <vector>

#include "media/picture_copy.h"
#include "media/pixel_view.h"

namespace tvx {

class ScrollFinder {
 public:
  // Fewer rows than this moving together are not worth a copy.
  static constexpr std::uint32_t kMinRows = 32;

  // The vertical move of the rows of `region` (the area whose pixels changed, inside both
  // pictures of the same size) from `shown` to `current` that explains the most rows: a copy of
  // the region's full width whose destination rows in `current` equal the source rows in
  // `shown` exactly. Nothing when no move explains kMinRows consecutive rows.
  std::optional<CopyRect> Find(const ConstPixelView& current, const ConstPixelView& shown, const PixelRect& region);

 private:
  std::vector<std::uint64_t> currentRows_;
  std::vector<std::uint64_t> shownRows_;
};

}  // namespace tvx
