#include "host/extended_picture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "media/changed_bounds.h"
#include "media/encode_settings.h"
#include "media/picture_form_decoder.h"
#include "net/picture_form_messages.h"

namespace tvx {

namespace {

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  const std::uint32_t x0 = std::max(a.x, b.x);
  const std::uint32_t y0 = std::max(a.y, b.y);
  const std::uint32_t x1 = std::min(a.x + a.width, b.x + b.width);
  const std::uint32_t y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  const std::uint32_t x0 = std::min(a.x, b.x);
  const std::uint32_t y0 = std::min(a.y, b.y);
  const std::uint32_t x1 = std::max(a.x + a.width, b.x + b.width);
  const std::uint32_t y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Covers(const PixelRect& outer, const PixelRect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::uint32_t TableKey(std::uint32_t quality, bool subsample420) {
  return 0x80000000u | (quality << 1) | (subsample420 ? 1u : 0u);
}

}  // namespace

ExtendedPicture::ExtendedPicture() = default;
ExtendedPicture::~ExtendedPicture() = default;

void ExtendedPicture::Reset(std::uint32_t width, std::uint32_t height, std::uint32_t tileSize, std::uint32_t tilesX,
                            std::uint32_t tilesY) {
  if (static_cast<std::uint64_t>(tilesX) * tilesY > kMaxTiles || tileSize == 0) width = height = tilesX = tilesY = 0;
  width_ = width;
  height_ = height;
  tileSize_ = tileSize;
  tilesX_ = tilesX;
  tilesY_ = tilesY;
  all_.reset();
  for (std::uint32_t i = 0; i < tilesX * tilesY; ++i) all_.set(i);
  shown_.assign(static_cast<std::size_t>(width) * height * 4, 0);
  lastChange_.assign(static_cast<std::size_t>(tilesX) * tilesY, 0);
  bounds_.assign(lastChange_.size(), PixelRect{});
  wholeTask_.assign(lastChange_.size(), -1);
  deltaTask_.assign(lastChange_.size(), -1);
  refineTask_.assign(lastChange_.size(), -1);
}

PixelRect ExtendedPicture::TileRect(std::uint32_t tile) const {
  return BlockPixels(TileBlock{tile % tilesX_, tile / tilesX_, 1, 1}, tileSize_, width_, height_);
}

void ExtendedPicture::TilesOf(const PixelRect& rect, TileSet& out) const {
  if (rect.Empty() || tileSize_ == 0) return;
  const std::uint32_t c0 = rect.x / tileSize_;
  const std::uint32_t r0 = rect.y / tileSize_;
  const std::uint32_t c1 = std::min(tilesX_, (rect.x + rect.width - 1) / tileSize_ + 1);
  const std::uint32_t r1 = std::min(tilesY_, (rect.y + rect.height - 1) / tileSize_ + 1);
  for (std::uint32_t r = r0; r < r1; ++r) {
    for (std::uint32_t c = c0; c < c1; ++c) out.set(r * tilesX_ + c);
  }
}

void ExtendedPicture::BeginTurn(const ConstPixelView& current, const TileSet& changed, std::vector<CopyRect> copies,
                                std::int64_t nowMicros) {
  now_ = nowMicros;
  needs_.clear();
  tasks_.clear();
  taskInfo_.clear();
  touched_ = changed & all_;
  fullChanged_.reset();
  copySources_.reset();
  copyDestinations_.reset();
  copies_.clear();
  if (current.width != width_ || current.height != height_ || width_ == 0) return;

  std::wstring ignored;
  if (copies.empty() && touched_.count() >= kFindScrollTiles) {
    // No move reported: perhaps the application redrew what it scrolled.
    PixelRect region;
    for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
      if (!touched_.test(t)) continue;
      const PixelRect changedPart = ChangedBounds(current, Shown(), TileRect(t));
      if (!changedPart.Empty()) region = region.Empty() ? changedPart : Union(region, changedPart);
    }
    if (const std::optional<CopyRect> scroll = scrollFinder_.Find(current, Shown(), region)) copies.push_back(*scroll);
  }
  if (!copies.empty() && CheckCopies(copies, width_, height_, ignored)) {
    copies_ = std::move(copies);
    const PixelView shown{shown_.data(), width_, height_, width_ * 4};
    for (const CopyRect& copy : copies_) {
      TilesOf(copy.Source(), copySources_);
      TilesOf(copy.destination, copyDestinations_);
      ApplyCopy(shown, copy);
    }
    touched_ |= copyDestinations_;
  }

  const ConstPixelView shown = Shown();
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (!touched_.test(t)) continue;
    const PixelRect tile = TileRect(t);
    bounds_[t] = ChangedBounds(current, shown, tile);
    if (bounds_[t].Empty()) continue;
    lastChange_[t] = nowMicros;
    if (bounds_[t] == tile) fullChanged_.set(t);
  }
}

bool ExtendedPicture::AddViewer(TileSet& pending, TileSet& lossy, bool fullRefresh, const TileSet& waiting,
                                bool late) {
  Need need;
  TileSet stale = pending | waiting;
  if (fullRefresh) stale = all_;
  need.copies = !copies_.empty() && (copySources_ & stale).none();
  if (!need.copies) stale |= copyDestinations_;
  pending |= stale | touched_;
  pending &= all_;

  need.whole = pending & (stale | fullChanged_);
  TileSet rest = pending & ~need.whole;
  // Current tiles whose pixels did not change (a rolling refresh, a hash that moved with nothing
  // visible) owe nothing.
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (!rest.test(t)) continue;
    if (bounds_[t].Empty()) {
      pending.reset(t);
    } else {
      need.delta.set(t);
    }
  }
  if (need.copies) {
    // Each destination tile gets whatever the viewer had at the part of the source that lands on
    // it, lossy or not.
    const TileSet before = lossy;
    for (const CopyRect& copy : copies_) {
      TileSet under;
      TilesOf(copy.destination, under);
      for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
        if (!under.test(t)) continue;
        const PixelRect part = Intersect(TileRect(t), copy.destination);
        TileSet from;
        TilesOf(PixelRect{part.x - copy.destination.x + copy.sourceX, part.y - copy.destination.y + copy.sourceY,
                          part.width, part.height},
                from);
        if ((from & before).any()) lossy.set(t);
      }
    }
  }
  if (!late && !fullRefresh && pending.count() <= kRefineWhileOwing) {
    std::uint32_t taken = 0;
    const TileSet candidates = lossy & ~pending & all_;
    for (std::uint32_t t = 0; t < tilesX_ * tilesY_ && taken < kRefineTilesPerTurn; ++t) {
      if (candidates.test(t) && now_ - lastChange_[t] >= kRefineAfterMicros) {
        need.refine.set(t);
        ++taken;
      }
    }
  }
  if (need.whole.none() && need.delta.none() && need.refine.none() && !need.copies) return false;
  needs_.push_back(need);
  return true;
}

const std::vector<FormTask>& ExtendedPicture::Plan() {
  tasks_.clear();
  taskInfo_.clear();
  std::fill(wholeTask_.begin(), wholeTask_.end(), -1);
  std::fill(deltaTask_.begin(), deltaTask_.end(), -1);
  std::fill(refineTask_.begin(), refineTask_.end(), -1);
  TileSet whole;
  TileSet delta;
  TileSet refine;
  for (const Need& need : needs_) {
    whole |= need.whole;
    delta |= need.delta;
    refine |= need.refine;
  }
  auto add = [&](const PixelRect& rect, bool lossy, TaskKind kind, const TileBlock& block) {
    tasks_.push_back(FormTask{rect, lossy});
    taskInfo_.push_back(TaskInfo{kind, block});
    return static_cast<std::int32_t>(tasks_.size() - 1);
  };
  // Tiles that changed entirely (video, a new window) join into larger blocks; owed tiles whose
  // content is unknown go one by one, so that text among them keeps its lossless forms.
  const std::uint32_t maxBlock = std::max<std::uint32_t>(1, std::min(kMaxBlockTiles, MaxBlockEdgeTiles()));
  for (const TileBlock& block : PlanTileBlocks(whole & fullChanged_, tilesX_, tilesY_, maxBlock)) {
    const std::int32_t id = add(BlockPixels(block, tileSize_, width_, height_), true, TaskKind::Whole, block);
    for (std::uint32_t r = block.row; r < block.row + block.rows; ++r) {
      for (std::uint32_t c = block.column; c < block.column + block.columns; ++c) wholeTask_[r * tilesX_ + c] = id;
    }
  }
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    const TileBlock one{t % tilesX_, t / tilesX_, 1, 1};
    if (whole.test(t) && wholeTask_[t] < 0) wholeTask_[t] = add(TileRect(t), true, TaskKind::Whole, one);
  }
  // The changed pixels of neighbouring tiles in a row (a line of text crossing tiles) go as one
  // rectangle when that covers few pixels that did not change: one entry and one palette instead
  // of several.
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (!delta.test(t)) continue;
    TileBlock group{t % tilesX_, t / tilesX_, 1, 1};
    PixelRect rect = bounds_[t];
    std::uint64_t area = rect.Area();
    while (group.column + group.columns < tilesX_) {
      const std::uint32_t next = t + group.columns;
      if (!delta.test(next)) break;
      const PixelRect joined = Union(rect, bounds_[next]);
      if (joined.width > kMaxPictureRectEdge || joined.Area() * 4 > (area + bounds_[next].Area()) * 5) break;
      rect = joined;
      area += bounds_[next].Area();
      ++group.columns;
    }
    const std::int32_t id = add(rect, true, TaskKind::Delta, group);
    for (std::uint32_t c = 0; c < group.columns; ++c) deltaTask_[t + c] = id;
    t += group.columns - 1;
  }
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    const TileBlock one{t % tilesX_, t / tilesX_, 1, 1};
    if (refine.test(t)) refineTask_[t] = add(TileRect(t), false, TaskKind::Refine, one);
  }
  results_.assign(tasks_.size(), EncodedForm{});
  return tasks_;
}

std::uint32_t ExtendedPicture::MaxBlockEdgeTiles() const {
  return tileSize_ == 0 ? 1 : std::max<std::uint32_t>(1, kMaxPictureRectEdge / tileSize_);
}

const std::vector<std::uint8_t>* ExtendedPicture::TablesFor(const EncodedRect& encoded, std::uint8_t& slot) {
  const std::uint32_t key = TableKey(encoded.jpegQuality, encoded.subsample420);
  for (std::uint8_t s = 0; s < kJpegTableSlots; ++s) {
    if (slots_[s].key == key && slots_[s].stream) {
      slot = s;
      return slots_[s].stream.get();
    }
  }
  if (!tableMaker_) {
    std::wstring error;
    tableMaker_ = PictureFormEncoder::Create(error);
    if (!tableMaker_) return nullptr;
  }
  auto stream = std::make_shared<std::vector<std::uint8_t>>();
  EncodeSettings settings;
  settings.quality = encoded.jpegQuality;
  settings.subsample420 = encoded.subsample420;
  if (!tableMaker_->JpegTablesFor(settings, *stream)) return nullptr;
  slot = static_cast<std::uint8_t>(nextSlot_);
  nextSlot_ = (nextSlot_ + 1) % kJpegTableSlots;
  slots_[slot] = TableSlot{key, std::move(stream)};
  return slots_[slot].stream.get();
}

std::optional<PictureBatch> ExtendedPicture::Build(std::size_t viewer, std::uint32_t turn, TileSet& pending,
                                                   TileSet& lossy) {
  if (viewer >= needs_.size()) return std::nullopt;
  const Need& need = needs_[viewer];
  PictureBatch batch;
  batch.turn = turn;
  batch.extended = true;
  if (need.copies) {
    PictureCopies message;
    message.turn = turn;
    for (const CopyRect& copy : copies_) {
      message.copies.push_back(PictureCopy{
          static_cast<std::uint16_t>(copy.sourceX), static_cast<std::uint16_t>(copy.sourceY),
          static_cast<std::uint16_t>(copy.destination.x), static_cast<std::uint16_t>(copy.destination.y),
          static_cast<std::uint16_t>(copy.destination.width), static_cast<std::uint16_t>(copy.destination.height)});
    }
    batch.copies = Encode(message);
    // Lost with a replaced batch: the tiles under the copies are then owed whole.
    batch.inFlight |= copyDestinations_;
  }

  std::vector<std::int32_t> ids;
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (need.whole.test(t) && wholeTask_[t] >= 0) ids.push_back(wholeTask_[t]);
    if (need.delta.test(t) && deltaTask_[t] >= 0) ids.push_back(deltaTask_[t]);
    if (need.refine.test(t) && refineTask_[t] >= 0) ids.push_back(refineTask_[t]);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  PictureRectsBuilder rects(turn);
  for (const std::int32_t id : ids) {
    const EncodedForm& result = results_[static_cast<std::size_t>(id)];
    if (!result.ok) continue;  // stays owed for the next turn
    std::uint8_t slot = 0;
    if (result.encoded.form == PictureForm::Jpeg) {
      const std::vector<std::uint8_t>* tables = TablesFor(result.encoded, slot);
      if (!tables) continue;
      const std::uint32_t key = TableKey(result.encoded.jpegQuality, result.encoded.subsample420);
      const bool listed = std::any_of(batch.tables.begin(), batch.tables.end(),
                                      [&](const BatchTables& b) { return b.slot == slot; });
      if (!listed) batch.tables.push_back(BatchTables{slot, key, slots_[slot].stream});
    }
    if (!rects.Add(result.encoded.Entry(slot))) break;  // the frame is full: the rest stays owed
    const TaskInfo& info = taskInfo_[static_cast<std::size_t>(id)];
    for (std::uint32_t r = info.tiles.row; r < info.tiles.row + info.tiles.rows; ++r) {
      for (std::uint32_t c = info.tiles.column; c < info.tiles.column + info.tiles.columns; ++c) {
        const std::uint32_t t = r * tilesX_ + c;
        if (pending.test(t) || info.kind == TaskKind::Refine) batch.inFlight.set(t);
        pending.reset(t);
        if (!result.encoded.exact) {
          lossy.set(t);
        } else if (Covers(result.encoded.rect, TileRect(t))) {
          lossy.reset(t);
        }
      }
    }
  }
  if (rects.count() == 0 && batch.copies.empty()) return std::nullopt;
  batch.tileCount = rects.count();
  batch.complete = false;
  batch.payload = rects.Take();
  return batch;
}

void ExtendedPicture::EndTurn(const ConstPixelView& current, const TileSet& changed) {
  if (current.width != width_ || current.height != height_ || width_ == 0) return;
  const TileSet copyTo = changed | touched_;
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (!copyTo.test(t)) continue;
    const PixelRect tile = TileRect(t);
    for (std::uint32_t y = tile.y; y < tile.y + tile.height; ++y) {
      std::memcpy(shown_.data() + (static_cast<std::size_t>(y) * width_ + tile.x) * 4, current.At(tile.x, y),
                  static_cast<std::size_t>(tile.width) * 4);
    }
  }
  touched_.reset();
  copies_.clear();
}

bool ExtendedPicture::RefinementDue(const TileSet& lossy, const TileSet& pending, std::int64_t nowMicros) const {
  const TileSet candidates = lossy & ~pending & all_;
  if (candidates.none()) return false;
  for (std::uint32_t t = 0; t < tilesX_ * tilesY_; ++t) {
    if (candidates.test(t) && nowMicros - lastChange_[t] >= kRefineAfterMicros) return true;
  }
  return false;
}

}  // namespace tvx
