#include "media/picture_form_decoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/format.h"
#include "media/lossless_codec.h"
#include "media/picture_copy.h"

namespace tvx {

namespace {

PixelRect PlaceOf(const PictureRect& r) { return {r.x, r.y, r.width, r.height}; }

void Grow(PixelRect& total, const PixelRect& r) {
  if (total.Empty()) {
    total = r;
    return;
  }
  const std::uint32_t right = std::max(total.x + total.width, r.x + r.width);
  const std::uint32_t bottom = std::max(total.y + total.height, r.y + r.height);
  total.x = std::min(total.x, r.x);
  total.y = std::min(total.y, r.y);
  total.width = right - total.x;
  total.height = bottom - total.y;
}

void FillSolid(const PixelView& picture, const PixelRect& r, const std::uint8_t* bgr) {
  std::uint32_t pixel;
  const std::uint8_t bgra[4] = {bgr[0], bgr[1], bgr[2], 255};
  std::memcpy(&pixel, bgra, 4);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    std::uint8_t* row = picture.At(r.x, r.y + y);
    for (std::uint32_t x = 0; x < r.width; ++x) std::memcpy(row + x * 4, &pixel, 4);
  }
}

}  // namespace

bool PictureFormDecoder::ApplyCopies(const PictureCopies& message, const PixelView& picture, std::wstring& error) {
  std::vector<CopyRect> copies;
  copies.reserve(message.copies.size());
  for (const PictureCopy& c : message.copies) copies.push_back({c.sourceX, c.sourceY, {c.x, c.y, c.width, c.height}});
  if (!CheckCopies(copies, picture.width, picture.height, error)) return false;
  for (const CopyRect& c : copies) ApplyCopy(picture, c);
  return true;
}

bool PictureFormDecoder::LoadTables(const JpegTables& message, std::wstring& error) {
  return jpeg_.LoadTables(message.slot, message.tables, error);
}

bool PictureFormDecoder::ApplyRects(const PictureRects& message, const PixelView& picture, std::wstring& error,
                                    PixelRect* drawn) {
  for (std::size_t i = 0; i < message.rects.size(); ++i) {
    const PictureRect& r = message.rects[i];
    if (!picture.Holds(PlaceOf(r)) || r.width > kMaxPictureRectEdge || r.height > kMaxPictureRectEdge) {
      error = FormatText(L"Picture rectangle %u (%ux%u at %u,%u) does not fit the %ux%u picture.",
                         static_cast<unsigned>(i), r.width, r.height, r.x, r.y, picture.width, picture.height);
      return false;
    }
  }
  for (const PictureRect& r : message.rects) {
    if (!DrawRect(r, picture, error)) return false;
    if (drawn) Grow(*drawn, PlaceOf(r));
  }
  return true;
}

bool PictureFormDecoder::DrawRect(const PictureRect& rect, const PixelView& picture, std::wstring& error) {
  const PixelRect place = PlaceOf(rect);
  if (!picture.Holds(place) || place.width > kMaxPictureRectEdge || place.height > kMaxPictureRectEdge) {
    error = L"A picture rectangle does not fit the picture.";
    return false;
  }
  switch (rect.form) {
    case PictureForm::Solid:
      if (rect.data.size() != 3) {
        error = L"A solid rectangle does not hold exactly one colour.";
        return false;
      }
      FillSolid(picture, place, rect.data.data());
      return true;
    case PictureForm::Palette:
    case PictureForm::PaletteBits: {
      const std::uint32_t n = rect.parameter;
      if (n < 2 || n > 16 || rect.data.size() < n * 3) {
        error = FormatText(L"A palette rectangle has %u colours in %u bytes.", n, static_cast<unsigned>(rect.data.size()));
        return false;
      }
      const std::size_t rowBytes = PaletteRowBytes(place.width, n);
      const ByteSpan packed = rect.data.subspan(n * 3);
      std::span<const std::uint8_t> indexRows = packed;
      if (rect.form == PictureForm::Palette) {
        if (!InflateExactly(packed, rowBytes * place.height, scratch_)) {
          error = L"A palette rectangle's indices do not fill it exactly.";
          return false;
        }
        indexRows = scratch_;
      } else if (packed.size() != rowBytes * place.height) {
        error = L"A palette rectangle's indices do not fill it exactly.";
        return false;
      }
      const std::uint8_t* colours = rect.data.data();
      const std::uint32_t bits = PaletteIndexBits(n);
      const std::uint32_t perByte = 8 / bits;
      const std::uint32_t mask = (1u << bits) - 1;
      for (std::uint32_t y = 0; y < place.height; ++y) {
        const std::uint8_t* indices = indexRows.data() + rowBytes * y;
        std::uint8_t* out = picture.At(place.x, place.y + y);
        for (std::uint32_t x = 0; x < place.width; ++x, out += 4) {
          const std::uint32_t index = (indices[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask;
          if (index >= n) {
            error = FormatText(L"A palette index (%u) lies beyond the %u colours.", index, n);
            return false;
          }
          std::memcpy(out, colours + index * 3, 3);
          out[3] = 255;
        }
      }
      return true;
    }
    case PictureForm::Lossless: {
      if (!InflateExactly(rect.data, place.Area() * 3, scratch_)) {
        error = L"A lossless rectangle's data does not fill it exactly.";
        return false;
      }
      const std::uint8_t* in = scratch_.data();
      for (std::uint32_t y = 0; y < place.height; ++y) {
        std::uint8_t* out = picture.At(place.x, place.y + y);
        for (std::uint32_t x = 0; x < place.width; ++x, out += 4, in += 3) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = 255;
        }
      }
      return true;
    }
    case PictureForm::Jpeg:
      return jpeg_.Decode(rect.parameter, rect.data, picture, place, error);
  }
  error = FormatText(L"Unknown picture form %u.", static_cast<unsigned>(rect.form));
  return false;
}

}  // namespace tvx
