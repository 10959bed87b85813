#include "media/changed_bounds.h"

#include <algorithm>
#include <cstring>

namespace tvx {

namespace {

bool Same(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

PixelRect ChangedBounds(const ConstPixelView& current, const ConstPixelView& shown, const PixelRect& area) {
  if (!current.Holds(area) || !shown.Holds(area) || current.width != shown.width || current.height != shown.height) {
    return {};
  }
  const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 4;
  std::uint32_t top = area.height;
  std::uint32_t bottom = 0;
  std::uint32_t left = area.width;
  std::uint32_t right = 0;
  for (std::uint32_t y = 0; y < area.height; ++y) {
    const std::uint8_t* a = current.At(area.x, area.y + y);
    const std::uint8_t* b = shown.At(area.x, area.y + y);
    if (std::memcmp(a, b, rowBytes) == 0) continue;  // alpha differences alone are rare and harmless
    std::uint32_t first = 0;
    while (first < area.width && Same(a + first * 4, b + first * 4)) ++first;
    if (first == area.width) continue;
    std::uint32_t last = area.width - 1;
    while (last > first && Same(a + last * 4, b + last * 4)) --last;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, first);
    right = std::max(right, last + 1);
  }
  if (bottom == 0) return {};
  return {area.x + left, area.y + top, right - left, bottom - top};
}

}  // namespace tvx
