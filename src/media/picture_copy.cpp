#include "media/picture_copy.h"

#include <cstring>

#include "foundation/format.h"

namespace tvx {

namespace {

bool Overlap(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

bool CheckCopies(std::span<const CopyRect> copies, std::uint32_t width, std::uint32_t height, std::wstring& error) {
  const ConstPixelView bounds(nullptr, width, height, width * 4);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const CopyRect& c = copies[i];
    if (!bounds.Holds(c.destination) || !bounds.Holds(c.Source())) {
      error = FormatText(L"Picture copy %u lies outside the %ux%u picture.", static_cast<unsigned>(i), width, height);
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (Overlap(copies[j].destination, c.destination)) {
        error = FormatText(L"Picture copies %u and %u overlap.", static_cast<unsigned>(j), static_cast<unsigned>(i));
        return false;
      }
    }
  }
  return true;
}

void ApplyCopy(const PixelView& picture, const CopyRect& copy) {
  if (!picture.Holds(copy.destination) || !picture.Holds(copy.Source())) return;
  const PixelRect& d = copy.destination;
  const std::size_t bytes = static_cast<std::size_t>(d.width) * 4;
  // Rows in the order that never reads a row already overwritten; memmove handles the overlap
  // within one row.
  if (copy.sourceY >= d.y) {
    for (std::uint32_t row = 0; row < d.height; ++row) {
      std::memmove(picture.At(d.x, d.y + row), picture.At(copy.sourceX, copy.sourceY + row), bytes);
    }
  } else {
    for (std::uint32_t row = d.height; row-- > 0;) {
      std::memmove(picture.At(d.x, d.y + row), picture.At(copy.sourceX, copy.sourceY + row), bytes);
    }
  }
}

}  // namespace tvx
