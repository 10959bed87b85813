// Encodes one rectangle of the picture in the cheapest form that meets the picture level: a solid
// colour, a small palette packed and compressed, lossless compression for other low-colour
// content, or JPEG with shared tables at the level's quality. One per encoder worker; the result
// is the same for every viewer of the extended picture, so it is encoded once per turn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/encode_settings.h"
#include "media/pixel_view.h"
#include "media/shared_table_jpeg.h"
#include "media/tile_classifier.h"
#include "media/tile_set.h"
#include "net/picture_form_messages.h"

namespace tvx {

struct EncodedRect {
  PixelRect rect;
  PictureForm form = PictureForm::Solid;
  std::uint8_t parameter = 0;  // palette: colour count; JPEG: 0 until the session assigns a table slot
  std::vector<std::uint8_t> data;
  // For JPEG: the tables the data needs (the session sends JpegTablesFor these once per viewer).
  std::uint32_t jpegQuality = 0;
  bool subsample420 = false;
  bool exact = false;  // the viewer's pixels equal the source after decoding

  // The wire entry (its data points into this object).
  PictureRect Entry(std::uint8_t tableSlot) const;
};

class PictureFormEncoder {
 public:
  static std::unique_ptr<PictureFormEncoder> Create(std::wstring& error);

  // The cheapest form of `rect` (inside `picture`) at these settings; false only when an encoder
  // failed. `lossyAllowed` false (a refinement) never picks JPEG.
  bool Encode(const ConstPixelView& picture, const PixelRect& rect, const EncodeSettings& settings,
              bool lossyAllowed, EncodedRect& out);
  // The tables-only stream for JPEG rectangles of these settings.
  bool JpegTablesFor(const EncodeSettings& settings, std::vector<std::uint8_t>& out);

 private:
  PictureFormEncoder() = default;

  std::unique_ptr<SharedTableJpegEncoder> jpeg_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> jpegScratch_;
};

// Larger JPEG blocks: joins tiles of `tiles` (a tilesX x tilesY grid) into rectangles of whole
// tiles, each at most maxTiles on a side; every tile of the set is in exactly one block. Rows
// are joined into runs first, then runs stacked while the rows below hold the same run.
struct TileBlock {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  bool operator==(const TileBlock&) const = default;
};
std::vector<TileBlock> PlanTileBlocks(const TileSet& tiles, std::uint32_t tilesX, std::uint32_t tilesY,
                                      std::uint32_t maxTiles);
// The block's pixels in a width x height picture of `tileSize` tiles (the last ones clipped).
PixelRect BlockPixels(const TileBlock& block, std::uint32_t tileSize, std::uint32_t width, std::uint32_t height);

}  // namespace tvx
