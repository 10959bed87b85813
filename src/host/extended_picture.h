// The extended picture's bookkeeping for one streaming turn: the host's copy of the picture its
// viewers have, which rectangles each viewer needs (the changed pixels of a tile, whole tiles it
// is owed, larger blocks of tiles that changed entirely, refinements of tiles it got lossy), the
// list encoded once for all of them, and each viewer's batch of copies, tables and rectangles.
// Plain data and logic without threads; the streaming thread drives it.
//
// A viewer's tiles are either current (it has the previous turn's picture there, exactly or as
// a JPEG of it) or stale (owed, or in a batch that may still be replaced): current tiles get only
// their changed pixels, stale ones the whole tile. Copies go only to a viewer whose source tiles
// are current; the others get the destination tiles whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/batch_builder.h"
#include "media/picture_copy.h"
#include "media/picture_form_encoder.h"
#include "media/scroll_finder.h"
#include "media/tile_encoder_pool.h"
#include "media/tile_set.h"

namespace tvx {

class ExtendedPicture {
 public:
  // A JPEG tile still for this long is sent again exactly.
  static constexpr std::int64_t kRefineAfterMicros = 200'000;
  // Refinements per viewer and turn, and none while it owes more tiles than this.
  static constexpr std::uint32_t kRefineTilesPerTurn = 8;
  static constexpr std::uint32_t kRefineWhileOwing = 16;
  // Tiles that changed entirely go out as blocks of at most this many tiles on a side.
  static constexpr std::uint32_t kMaxBlockTiles = 4;
  // A turn that changed at least this many tiles without a reported move is looked at for a scroll.
  static constexpr std::uint32_t kFindScrollTiles = 2;

  ExtendedPicture();
  ~ExtendedPicture();
  ExtendedPicture(const ExtendedPicture&) = delete;
  ExtendedPicture& operator=(const ExtendedPicture&) = delete;

  // Sizes the host's copy for a width x height picture of tileSize tiles (after scaling); a new
  // geometry forgets the old copy (every viewer is then owed a full picture anyway).
  void Reset(std::uint32_t width, std::uint32_t height, std::uint32_t tileSize, std::uint32_t tilesX,
             std::uint32_t tilesY);

  // Starts a turn: `current` is the picture now (the size of Reset), `changed` the tiles the
  // capture found changed and `copies` the regions it reported moved (all left out when any breaks
  // the copy rules). Without reported moves, a scroll found between the host's copy and `current`
  // becomes the turn's copy.
  void BeginTurn(const ConstPixelView& current, const TileSet& changed, std::vector<CopyRect> copies,
                 std::int64_t nowMicros);
  // Merges the turn into a viewer's owed tiles and decides what it gets; `lossy` is what the host
  // remembers of it between turns: the tiles it has as JPEG, not exactly. `waiting` holds the tiles
  // of its batch not sent yet (or nothing), `late` whether one waits. Returns false when the
  // viewer needs nothing this turn (its owed tiles may still have shrunk: unchanged pixels).
  bool AddViewer(TileSet& pending, TileSet& lossy, bool fullRefresh, const TileSet& waiting, bool late);
  // The rectangles to encode for all viewers added, in the order their results are used.
  const std::vector<FormTask>& Plan();
  std::vector<EncodedForm>& results() { return results_; }
  // The batch of the viewer added as number `viewer` (0 = first that returned true), once the
  // results are in; nothing when it gets nothing. Sent entries leave `pending`.
  std::optional<PictureBatch> Build(std::size_t viewer, std::uint32_t turn, TileSet& pending, TileSet& lossy);
  // Ends the turn (with or without viewers): the host's copy takes the turn's picture.
  void EndTurn(const ConstPixelView& current, const TileSet& changed);

  // Whether a still screen still owes this viewer refinements.
  bool RefinementDue(const TileSet& lossy, const TileSet& pending, std::int64_t nowMicros) const;

  // The host's copy of the picture its viewers have (as of the previous turn, copies applied).
  ConstPixelView Shown() const { return {shown_.data(), width_, height_, width_ * 4}; }

 private:
  struct Need {
    TileSet whole;
    TileSet delta;
    TileSet refine;
    bool copies = false;
  };
  enum class TaskKind : std::uint8_t { Whole, Delta, Refine };
  struct TaskInfo {
    TaskKind kind = TaskKind::Whole;
    TileBlock tiles;  // the tiles it covers
  };

  PixelRect TileRect(std::uint32_t tile) const;
  std::uint32_t MaxBlockEdgeTiles() const;
  void TilesOf(const PixelRect& rect, TileSet& out) const;
  const std::vector<std::uint8_t>* TablesFor(const EncodedRect& encoded, std::uint8_t& slot);

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t tileSize_ = 0;
  std::uint32_t tilesX_ = 0;
  std::uint32_t tilesY_ = 0;
  TileSet all_;
  std::vector<std::uint8_t> shown_;
  std::vector<std::int64_t> lastChange_;  // per tile, when its pixels last changed

  // This turn's.
  std::int64_t now_ = 0;
  TileSet touched_;      // changed by the capture or by a copy
  TileSet fullChanged_;  // every pixel of the tile changed
  TileSet copySources_;
  TileSet copyDestinations_;
  std::vector<CopyRect> copies_;
  std::vector<PixelRect> bounds_;  // per tile of touched_: its changed pixels
  std::vector<Need> needs_;
  std::vector<FormTask> tasks_;
  std::vector<TaskInfo> taskInfo_;
  std::vector<std::int32_t> wholeTask_;  // per tile, or -1
  std::vector<std::int32_t> deltaTask_;
  std::vector<std::int32_t> refineTask_;
  std::vector<EncodedForm> results_;

  // JPEG table slots: which quality and chroma each holds, and its tables-only stream.
  struct TableSlot {
    std::uint32_t key = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> stream;
  };
  TableSlot slots_[kJpegTableSlots];
  std::uint32_t nextSlot_ = 0;
  std::unique_ptr<PictureFormEncoder> tableMaker_;
  ScrollFinder scrollFinder_;
};

}  // namespace tvx
