// A rectangle in whole pixels with its edges: left <= x < right, top <= y < bottom. Monitors,
// windows, dirty regions and the changed parts of a drawing all use it; the interface's
// drawing coordinates are the float ui::Rect beside it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tvx {

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  // The smallest rectangle holding both; an empty side is ignored.
  Rect Union(const Rect& other) const {
    if (other.Empty()) return *this;
    if (Empty()) return other;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace tvx
