// The lossless picture forms' pixel data: palette indices packed into bits, and raw deflate (zlib
// without its header and checksum) around them or around raw B, G, R rows. Inflating is bounded
// by the size the rectangle allows, so a stream cannot make the receiver take more memory than
// the rectangle it claims to fill.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "media/pixel_view.h"
#include "media/tile_classifier.h"

namespace tvx {

// 1 bit per index for 2 colours, 2 for up to 4, else 4.
std::uint32_t PaletteIndexBits(std::uint32_t colours);
// Bytes of one packed row of `width` indices.
std::size_t PaletteRowBytes(std::uint32_t width, std::uint32_t colours);

// Raw deflate at `level` (1..9); false only when zlib fails. `out` is emptied first.
bool Deflate(std::span<const std::uint8_t> raw, int level, std::vector<std::uint8_t>& out);
// Inflates one whole raw deflate stream that must give exactly `size` bytes into `out` (resized
// to it); false when it gives fewer or more, or is not a valid stream.
bool InflateExactly(std::span<const std::uint8_t> stream, std::size_t size, std::vector<std::uint8_t>& out);

// Packs the rectangle as indices into `colours` (every pixel's colour must be one of them, as
// ClassifyTile found them).
void PackPaletteIndices(const ConstPixelView& picture, const PixelRect& rect, const TileColours& colours,
                        std::vector<std::uint8_t>& out);
// Copies the rectangle's B, G, R bytes, rows packed.
void CopyBgr(const ConstPixelView& picture, const PixelRect& rect, std::vector<std::uint8_t>& out);

}  // namespace tvx
