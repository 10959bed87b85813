/*
 * Turns one rectangle of a B, G, R, A picture into a wire entry. Encode classifies the tile, then
 * stores one of: a solid colour, a palette with its packed indices (deflated or as they are),
 * deflated B, G, R rows, or a shared-table JPEG, choosing by the tile's class and by size. Entry
 * later copies the result into a PictureRect and puts the session's table slot in place of the
 * JPEG parameter. PlanTileBlocks and BlockPixels turn a set of changed tiles into whole-tile
 * blocks and then into clipped pixel rectangles. raw_ and jpegScratch_ are scratch buffers that
 * successive calls on one encoder reuse.
 */
#include "media/picture_form_encoder.h"

#include <algorithm>
#include <cstring>

#include "media/jpeg_codec.h"
#include "media/lossless_codec.h"

namespace tvx {

namespace {

// Palette indices are few and repetitive: the best compression costs little on them. Raw colour
// rows are larger: a fast level.
constexpr int kPaletteLevel = 6;
constexpr int kLosslessLevel = 3;

// Only the low three bytes go out, so the top byte of a colour is never sent.
void PutColour(std::vector<std::uint8_t>& out, std::uint32_t colour) {
  out.push_back(static_cast<std::uint8_t>(colour));        // B
  out.push_back(static_cast<std::uint8_t>(colour >> 8));   // G
  out.push_back(static_cast<std::uint8_t>(colour >> 16));  // R
}

}  // namespace

// Encode leaves the parameter at 0 for JPEG, so the caller's slot takes its place. Other forms
// keep their own parameter, such as a palette's colour count.
PictureRect EncodedRect::Entry(std::uint8_t tableSlot) const {
  PictureRect e;
  e.x = static_cast<std::uint16_t>(rect.x);
  e.y = static_cast<std::uint16_t>(rect.y);
  e.width = static_cast<std::uint16_t>(rect.width);
  e.height = static_cast<std::uint16_t>(rect.height);
  e.form = form;
  e.parameter = form == PictureForm::Jpeg ? tableSlot : parameter;
  e.data = data;
  return e;
}

// On failure this returns null with error filled, so an encoder it returns always has jpeg_ set.
std::unique_ptr<PictureFormEncoder> PictureFormEncoder::Create(std::wstring& error) {
  std::unique_ptr<PictureFormEncoder> encoder(new PictureFormEncoder());
  encoder->jpeg_ = SharedTableJpegEncoder::Create(error);
  if (!encoder->jpeg_) return nullptr;
  return encoder;
}

bool PictureFormEncoder::JpegTablesFor(const EncodeSettings& settings, std::vector<std::uint8_t>& out) {
  return jpeg_->Tables(settings.quality, settings.subsample420, out);
}

// Every output field is reset first, so a false return leaves no data from an earlier call. Sizes
// above 0xFFFF are refused because Entry narrows them to 16 bits.
bool PictureFormEncoder::Encode(const ConstPixelView& picture, const PixelRect& rect, const EncodeSettings& settings,
                                bool lossyAllowed, EncodedRect& out) {
  out.rect = rect;
  out.parameter = 0;
  out.data.clear();
  out.jpegQuality = 0;
  out.subsample420 = false;
  out.exact = true;
  if (!picture.Holds(rect) || rect.width > 0xFFFF || rect.height > 0xFFFF) return false;

  const TileColours colours = ClassifyTile(picture, rect);
  switch (colours.kind) {
    case TileClass::Solid:
      out.form = PictureForm::Solid;
      PutColour(out.data, colours.palette[0]);
      return true;
    case TileClass::Palette: {
      out.parameter = static_cast<std::uint8_t>(colours.count);
      // The indices are packed into raw_ and then deflated into jpegScratch_, which serves here as
      // plain scratch.
      PackPaletteIndices(picture, rect, colours, raw_);
      if (!Deflate(raw_, kPaletteLevel, jpegScratch_)) return false;
      for (std::uint32_t i = 0; i < colours.count; ++i) PutColour(out.data, colours.palette[i]);
      // A glyph's few packed bytes often do not shrink: then they go as they are.
      const bool packed = raw_.size() <= jpegScratch_.size();
      out.form = packed ? PictureForm::PaletteBits : PictureForm::Palette;
      const std::vector<std::uint8_t>& indices = packed ? raw_ : jpegScratch_;
      out.data.insert(out.data.end(), indices.begin(), indices.end());
      return true;
    }
    case TileClass::LowColour:
    case TileClass::Photo:
      break;
  }
  // Low-colour tiles always try the lossless form. Photo tiles try it only when lossy forms are
  // not allowed, and then nothing else is tried.
  const bool tryLossless = colours.kind == TileClass::LowColour || !lossyAllowed;
  if (tryLossless) {
    CopyBgr(picture, rect, raw_);
    if (!Deflate(raw_, kLosslessLevel, out.data)) return false;
    out.form = PictureForm::Lossless;
    if (!lossyAllowed) return true;
  }
  // JPEG: for photos always; for low-colour content only when it is smaller than the lossless form.
  if (!jpeg_->Encode(picture, rect, settings.quality, settings.subsample420, jpegScratch_)) return false;
  // A tie keeps the exact form: 5000 lossless bytes against 5000 JPEG bytes stay Lossless.
  if (tryLossless && out.data.size() <= jpegScratch_.size()) return true;
  out.form = PictureForm::Jpeg;
  out.exact = false;
  out.jpegQuality = ClampJpegQuality(settings.quality);
  out.subsample420 = settings.subsample420;
  // The swap hands over the JPEG bytes without a copy, and jpegScratch_ keeps out's old buffer for
  // reuse.
  out.data.swap(jpegScratch_);
  return true;
}

// An empty grid, or one above kMaxTiles, gives no blocks. A maxTiles of 0 is treated as 1. Taken
// tiles are cleared from the copy `left`, so later scans skip them. Example: a full 3 x 2 grid
// with maxTiles 2 gives (0,0) 2 x 2, then (2,0) 1 x 2.
std::vector<TileBlock> PlanTileBlocks(const TileSet& tiles, std::uint32_t tilesX, std::uint32_t tilesY,
                                      std::uint32_t maxTiles) {
  std::vector<TileBlock> blocks;
  if (tilesX == 0 || tilesY == 0 || static_cast<std::uint64_t>(tilesX) * tilesY > kMaxTiles) return blocks;
  maxTiles = std::max<std::uint32_t>(1, maxTiles);
  TileSet left = tiles;
  for (std::uint32_t row = 0; row < tilesY; ++row) {
    for (std::uint32_t column = 0; column < tilesX; ++column) {
      if (!left.test(row * tilesX + column)) continue;
      TileBlock b{column, row, 1, 1};
      while (b.column + b.columns < tilesX && b.columns < maxTiles && left.test(row * tilesX + b.column + b.columns)) {
        ++b.columns;
      }
      auto rowHolds = [&](std::uint32_t r) {
        for (std::uint32_t c = b.column; c < b.column + b.columns; ++c) {
          if (!left.test(r * tilesX + c)) return false;
        }
        return true;
      };
      while (b.row + b.rows < tilesY && b.rows < maxTiles && rowHolds(b.row + b.rows)) ++b.rows;
      for (std::uint32_t r = b.row; r < b.row + b.rows; ++r) {
        for (std::uint32_t c = b.column; c < b.column + b.columns; ++c) left.reset(r * tilesX + c);
      }
      blocks.push_back(b);
    }
  }
  return blocks;
}

// The arithmetic is done in 64 bits, so column * tileSize cannot wrap, and a block starting
// outside the picture yields an empty rectangle. Example: tileSize 256 in a 1000 x 600 picture,
// block column 3, row 2, size 1 x 1: x = 768, y = 512, right = min(1000, 1024), bottom = min(600,
// 768), giving {768, 512, 232, 88}.
PixelRect BlockPixels(const TileBlock& block, std::uint32_t tileSize, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t x = static_cast<std::uint64_t>(block.column) * tileSize;
  const std::uint64_t y = static_cast<std::uint64_t>(block.row) * tileSize;
  if (x >= width || y >= height) return {};
  const std::uint64_t right = std::min<std::uint64_t>(width, x + static_cast<std::uint64_t>(block.columns) * tileSize);
  const std::uint64_t bottom = std::min<std::uint64_t>(height, y + static_cast<std::uint64_t>(block.rows) * tileSize);
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(right - x),
          static_cast<std::uint32_t>(bottom - y)};
}

}  // namespace tvx
