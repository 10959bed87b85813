#include "media/tile_classifier.h"

#include <array>
#include <cstring>

namespace tvx {

namespace {

std::uint32_t Colour(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0x00FFFFFFu;
}

// An open-addressed set of up to kMaxLowColours colours; 0xFFFFFFFF marks an empty slot (no
// colour with alpha stripped can have it).
class ColourSet {
 public:
  ColourSet() { slots_.fill(kEmpty); }
  // False when the colour was already there.
  bool Insert(std::uint32_t colour) {
    std::uint32_t i = (colour * 0x9E3779B1u) >> (32 - kBits);
    while (slots_[i] != kEmpty) {
      if (slots_[i] == colour) return false;
      i = (i + 1) & (kSlots - 1);
    }
    slots_[i] = colour;
    return true;
  }

 private:
  static constexpr std::uint32_t kBits = 10;  // 1024 slots: at most a quarter full
  static constexpr std::uint32_t kSlots = 1u << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::array<std::uint32_t, kSlots> slots_;
};

}  // namespace

TileColours ClassifyTile(const ConstPixelView& picture, const PixelRect& rect) {
  TileColours result;
  if (!picture.Holds(rect)) return result;
  // Most desktop content is runs of one colour: a pixel equal to the one before costs one compare.
  std::uint32_t previous = Colour(picture.At(rect.x, rect.y));
  result.palette[0] = previous;
  result.count = 1;
  ColourSet* wide = nullptr;  // made when the palette overflows
  ColourSet set;
  for (std::uint32_t y = 0; y < rect.height; ++y) {
    const std::uint8_t* p = picture.At(rect.x, rect.y + y);
    for (std::uint32_t x = 0; x < rect.width; ++x, p += 4) {
      const std::uint32_t c = Colour(p);
      if (c == previous) continue;
      previous = c;
      if (!wide) {
        bool known = false;
        for (std::uint32_t i = 0; i < result.count && !known; ++i) known = result.palette[i] == c;
        if (known) continue;
        if (result.count < kMaxPaletteColours) {
          result.palette[result.count++] = c;
          continue;
        }
        wide = &set;
        for (std::uint32_t i = 0; i < result.count; ++i) set.Insert(result.palette[i]);
      }
      if (set.Insert(c) && ++result.count > kMaxLowColours) {
        result.kind = TileClass::Photo;
        return result;
      }
    }
  }
  result.kind = result.count == 1                     ? TileClass::Solid
                : result.count <= kMaxPaletteColours ? TileClass::Palette
                                                      : TileClass::LowColour;
  return result;
}

}  // namespace tvx
