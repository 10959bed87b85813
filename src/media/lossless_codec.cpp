#include "media/lossless_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace tvx {

std::uint32_t PaletteIndexBits(std::uint32_t colours) { return colours <= 2 ? 1 : colours <= 4 ? 2 : 4; }

std::size_t PaletteRowBytes(std::uint32_t width, std::uint32_t colours) {
  return (static_cast<std::size_t>(width) * PaletteIndexBits(colours) + 7) / 8;
}

bool Deflate(std::span<const std::uint8_t> raw, int level, std::vector<std::uint8_t>& out) {
  out.clear();
  if (raw.size() > std::numeric_limits<uInt>::max() / 2) return false;
  z_stream z{};
  // Raw deflate: a rectangle is checked by its exact size, and the zlib wrapper's 6 bytes would
  // be a fifth of a typed glyph.
  if (deflateInit2(&z, std::clamp(level, 1, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  deflateEnd(&z);
  if (code != Z_STREAM_END) {
    out.clear();
    return false;
  }
  out.resize(produced);
  return true;
}

bool InflateExactly(std::span<const std::uint8_t> stream, std::size_t size, std::vector<std::uint8_t>& out) {
  if (stream.size() > std::numeric_limits<uInt>::max() || size > std::numeric_limits<uInt>::max()) return false;
  out.resize(size);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(size);
  int code = inflate(&z, Z_FINISH);
  if (code == Z_BUF_ERROR && z.avail_out == 0) {
    // The room is used up: the stream is exact only if nothing more comes out of it.
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    code = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) code = Z_DATA_ERROR;  // it expands past the rectangle
  }
  const bool exact = code == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  return exact;
}

void PackPaletteIndices(const ConstPixelView& picture, const PixelRect& rect, const TileColours& colours,
                        std::vector<std::uint8_t>& out) {
  const std::uint32_t bits = PaletteIndexBits(colours.count);
  const std::size_t rowBytes = PaletteRowBytes(rect.width, colours.count);
  out.assign(rowBytes * rect.height, 0);
  const std::uint32_t perByte = 8 / bits;
  for (std::uint32_t y = 0; y < rect.height; ++y) {
    const std::uint8_t* p = picture.At(rect.x, rect.y + y);
    std::uint8_t* row = out.data() + rowBytes * y;
    std::uint32_t last = colours.palette[0];
    std::uint32_t lastIndex = 0;
    for (std::uint32_t x = 0; x < rect.width; ++x, p += 4) {
      std::uint32_t c;
      std::memcpy(&c, p, 4);
      c &= 0x00FFFFFFu;
      if (c != last) {
        lastIndex = 0;
        while (lastIndex + 1 < colours.count && colours.palette[lastIndex] != c) ++lastIndex;
        last = c;
      }
      const std::uint32_t shift = 8 - bits * (x % perByte + 1);
      row[x / perByte] |= static_cast<std::uint8_t>(lastIndex << shift);
    }
  }
}

void CopyBgr(const ConstPixelView& picture, const PixelRect& rect, std::vector<std::uint8_t>& out) {
  out.resize(static_cast<std::size_t>(rect.width) * rect.height * 3);
  std::uint8_t* o = out.data();
  for (std::uint32_t y = 0; y < rect.height; ++y) {
    const std::uint8_t* p = picture.At(rect.x, rect.y + y);
    for (std::uint32_t x = 0; x < rect.width; ++x, p += 4, o += 3) {
      o[0] = p[0];
      o[1] = p[1];
      o[2] = p[2];
    }
  }
}

}  // namespace tvx
