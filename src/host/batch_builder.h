// One streaming turn's bookkeeping: which tiles each viewer still owes, the union encoded once
// for all of them, the batch each viewer gets, and the one-batch outbox whose replaced tiles are
// owed again. Plain data and logic without threads; the engine calls it under its own locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/tile_set.h"

namespace tvx {

using TileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// JPEG tables a batch of the extended picture needs in a slot of the viewer's decoder; the sender
// sends them unless that slot already holds them.
struct BatchTables {
  std::uint8_t slot = 0;
  std::uint32_t key = 0;  // quality and chroma choice, never 0
  std::shared_ptr<const std::vector<std::uint8_t>> stream;
};

// Which tables each of one viewer's slots holds, kept by its picture sender.
class JpegTableRecord {
 public:
  // True (and remembered) when the slot does not hold these tables yet, so they are to be sent.
  bool Due(const BatchTables& tables) {
    if (tables.slot >= kSlots || !tables.stream || keys_[tables.slot] == tables.key) return false;
    keys_[tables.slot] = tables.key;
    return true;
  }

 private:
  static constexpr std::uint8_t kSlots = 8;
  std::uint32_t keys_[kSlots] = {};
};

struct PictureBatch {
  std::uint32_t turn = 0;
  bool complete = false;  // every tile of the grid is in it
  std::vector<std::uint8_t> payload;  // a tile frame payload, or the extended picture's rectangles
  TileSet inFlight;                   // the tiles in the payload (and under its copies)
  std::uint16_t tileCount = 0;
  // The extended picture: its tables, then its copies (a payload, empty when none), then the
  // rectangles in `payload`.
  bool extended = false;
  std::vector<BatchTables> tables;
  std::vector<std::uint8_t> copies;
  // An extended batch that arrived while this one waited follows it instead of replacing it, so
  // the copies of both turns stay in order (see PictureOutbox::CanChain).
  std::vector<PictureBatch> chained;
  std::size_t Bytes() const;
};

// Holds at most one batch. A batch handed over while the previous one is still waiting replaces
// it, and the replaced batch's tiles become owed again.
class PictureOutbox {
 public:
  // Returns true when an unsent batch was replaced (the viewer is late). With `chain` (only when
  // CanChain said so) a waiting batch is kept and the new one follows it.
  bool HandOver(PictureBatch batch, TileSet& pending, bool chain = false);
  // Whether a batch handed over now may follow the waiting one: an extended batch that has none
  // following it yet and is small, so a slow viewer holds at most two turns of little size and a
  // viewer that is merely a moment behind still gets its copies.
  bool CanChain() const;
  static constexpr std::size_t kMaxChainBytes = 256 * 1024;
  std::optional<PictureBatch> Take();
  void Clear() { batch_.reset(); }
  bool full() const { return batch_.has_value(); }
  TileSet waiting() const { return batch_ ? batch_->inFlight : TileSet{}; }

 private:
  std::optional<PictureBatch> batch_;
};

class BatchBuilder {
 public:
  // Starts a turn for a grid of columns x rows tiles (at most kMaxTiles).
  void BeginTurn(std::uint32_t columns, std::uint32_t rows);

  // Merges this turn's changes into a viewer's owed tiles (every tile when it asked for a full
  // picture) and adds them to the union. Returns true when the viewer needs tiles.
  bool AddViewer(TileSet& pending, bool fullRefresh, const TileSet& changed);

  bool AnyNeeded() const { return union_.any(); }
  // The union's tile indices in increasing order: what the encoder pool is given.
  std::vector<std::uint32_t> TileList() const;
  // A result table indexed by tile index, sized for the grid, for the pool to fill.
  std::vector<TileBytes>& results() { return results_; }

  // Builds a viewer's batch from the encoded tiles, in tile order, cut before the first tile that
  // would take the payload past the frame cap. Taken tiles leave `pending`; tiles that failed to
  // encode stay. Nothing when no tile could be taken.
  std::optional<PictureBatch> Build(std::uint32_t turn, TileSet& pending) const;

  std::uint32_t total() const { return columns_ * rows_; }

 private:
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  TileSet all_;
  TileSet union_;
  std::vector<TileBytes> results_;
};

}  // namespace tvx
