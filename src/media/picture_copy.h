// Copies within one picture: a region that moved on the screen is moved in the viewer's own
// framebuffer instead of being sent again. The host applies the same step to its copy of the
// viewer's picture, so both stay identical.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "media/pixel_view.h"

namespace tvx {

struct CopyRect {
  std::uint32_t sourceX = 0;
  std::uint32_t sourceY = 0;
  PixelRect destination;

  PixelRect Source() const { return {sourceX, sourceY, destination.width, destination.height}; }
  bool operator==(const CopyRect&) const = default;
};

// Whether `copies` may be applied to a width x height picture: every source and destination
// inside it and no two destinations overlapping. On failure `error` says which rule broke.
bool CheckCopies(std::span<const CopyRect> copies, std::uint32_t width, std::uint32_t height, std::wstring& error);

// Moves the source pixels to the destination as they are now (the two may overlap). The copy
// must lie inside the picture (CheckCopies); one that does not is left out.
void ApplyCopy(const PixelView& picture, const CopyRect& copy);

}  // namespace tvx
