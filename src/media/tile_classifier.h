// A fast look at a rectangle of the picture before encoding it: how many colours it holds,
// counted only as far as the choice of form needs (one, a palette of up to 16, up to 256 for
// lossless compression, or more).
#pragma once

#include <cstdint>

#include "media/pixel_view.h"

namespace tvx {

enum class TileClass : std::uint8_t {
  Solid,      // one colour
  Palette,    // 2 .. kMaxPaletteColours colours
  LowColour,  // up to kMaxLowColours colours
  Photo,      // more: the counting stopped early
};

inline constexpr std::uint32_t kMaxPaletteColours = 16;
inline constexpr std::uint32_t kMaxLowColours = 256;

struct TileColours {
  TileClass kind = TileClass::Photo;
  std::uint32_t count = 0;  // colours found (kMaxLowColours + 1 when the counting stopped)
  // For Solid and Palette: the colours as 0x00RRGGBB, in the order first met.
  std::uint32_t palette[kMaxPaletteColours] = {};
};

// Alpha is ignored. The rectangle must lie inside the picture.
TileColours ClassifyTile(const ConstPixelView& picture, const PixelRect& rect);

}  // namespace tvx
