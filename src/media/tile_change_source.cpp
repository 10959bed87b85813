/*
 * Wraps another capture source and replaces its change reports with its own, found by hashing each
 * tile of the staged picture and comparing the result with that tile's hash from the previous
 * frame. CreateStaging sizes the hash table to the tile grid, and Duplicate empties it, so frames
 * acquired between the two report metadataSize 0, meaning anything may have changed. AcquireFrame
 * copies and maps the inner picture, then joins changed tiles into runs along each row. Moves are
 * never reported.
 */
#include "media/tile_change_source.h"

#include <algorithm>
#include <utility>

#include "media/tile_grid.h"
#include "media/tile_hash.h"

namespace tvx {

TileChangeSource::TileChangeSource(std::unique_ptr<CaptureSource> inner) : inner_(std::move(inner)) {}

std::uint32_t TileChangeSource::Duplicate(CaptureMode& mode) {
  hashes_.clear();
  return inner_->Duplicate(mode);
}

std::uint32_t TileChangeSource::CreateStaging(std::uint32_t width, std::uint32_t height) {
  const TileGeometry g = ComputeTileGeometry(width, height);
  hashes_.assign(static_cast<std::size_t>(g.tilesX) * g.tilesY, 0);
  width_ = width;
  height_ = height;
  return inner_->CreateStaging(width, height);
}

std::uint32_t TileChangeSource::AcquireFrame(std::uint32_t timeoutMs, FrameInfo& info) {
  dirty_.clear();
  staged_ = false;
  const std::uint32_t code = inner_->AcquireFrame(timeoutMs, info);
  if (code != capture_code::kOk || !info.newImage) return code;
  if (!inner_->CopyFrameToStaging()) {
    info.newImage = false;  // nothing new can be read: the old image stays
    return code;
  }
  staged_ = true;
  const std::uint8_t* image = nullptr;
  std::uint32_t pitch = 0;
  const TileGeometry g = ComputeTileGeometry(width_, height_);
  // A hash table that does not fit the grid, such as after Duplicate, or a picture that cannot be
  // mapped or whose rows are shorter than width * 4, gives no tile comparison at all.
  if (hashes_.size() != static_cast<std::size_t>(g.tilesX) * g.tilesY ||
      inner_->MapStaging(image, pitch) != capture_code::kOk || image == nullptr || pitch < width_ * 4) {
    info.metadataSize = 0;  // cannot tell: everything may have changed
    return code;
  }
  for (std::uint32_t row = 0; row < g.tilesY; ++row) {
    for (std::uint32_t column = 0; column < g.tilesX; ++column) {
      const std::uint32_t x = column * g.tileSize;
      const std::uint32_t y = row * g.tileSize;
      TileBytes bytes;
      bytes.first = image + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4;
      // Tiles in the last column and row hold only the width and height that remain.
      bytes.rowBytes = std::min(width_ - x, g.tileSize) * 4;
      bytes.rows = std::min(height_ - y, g.tileSize);
      bytes.stride = pitch;
      const std::uint64_t hash = TileHash(bytes);
      std::uint64_t& stored = hashes_[static_cast<std::size_t>(row) * g.tilesX + column];
      if (hash == stored) continue;
      stored = hash;
      // Join a run of changed tiles in a row into one rectangle.
      const Rect tile{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                      static_cast<std::int32_t>(x + bytes.rowBytes / 4), static_cast<std::int32_t>(y + bytes.rows)};
      // Tiles are scanned left to right, so only neighbours in the same row join: a changed tile
      // that starts where the last rectangle ends, at the same top, widens it. Rectangles in
      // different rows never merge.
      if (!dirty_.empty() && dirty_.back().top == tile.top && dirty_.back().right == tile.left) {
        dirty_.back().right = tile.right;
      } else {
        dirty_.push_back(tile);
      }
    }
  }
  inner_->UnmapStaging();
  // When every tile hash matches, the frame is reported as not new, even though the inner source
  // called it new.
  info.newImage = !dirty_.empty();
  info.metadataSize = static_cast<std::uint32_t>(dirty_.size() * sizeof(Rect));
  return code;
}

bool TileChangeSource::MoveRects(std::vector<MoveRect>& out) {
  out.clear();
  return true;
}

bool TileChangeSource::DirtyRects(std::vector<Rect>& out) {
  out = dirty_;
  return true;
}

void TileChangeSource::Close() {
  hashes_.clear();
  dirty_.clear();
  staged_ = false;
  inner_->Close();
}

}  // namespace tvx
