/*
 * Splits the JPEG tiles of one frame across N decoders. Decoder 0 runs on the calling thread and
 * decoders 1 to N-1 each run on their own worker. Start builds the decoders and parks the workers
 * on a generation counter. Apply records the job in member fields, increments the generation to
 * wake the workers, decodes its own share, waits until pending_ reaches zero, then publishes the
 * union of every decoder's rectangle. Stop sets quit_, wakes and joins the workers and drops the
 * decoders, and Start and the destructor both call it.
 */
#include "viewer/decode_pool.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/com_apartment.h"
#include "viewer/pixel_convert.h"

namespace tvx {

std::size_t DecodePool::DecoderCount(unsigned logicalProcessors) {
  // Examples: 16 processors gives 8, capped to 6; 3 gives 1; 0 is treated as 1, and 1 / 2 = 0 is
  // raised back to 1.
  const std::size_t half = std::max<std::size_t>(std::max(logicalProcessors, 1u) / 2, 1);
  return std::min(half, kMaxDecoders);
}

bool DecodePool::Start(std::size_t count, const JpegDecoderFactory& factory, std::wstring& error) {
  // Joins any earlier workers before decoders_ is rebuilt underneath them.
  Stop();
  useShuffle_ = CpuHasSsse3();
  std::wstring firstError;
  for (std::size_t i = 0; i < count; ++i) {
    std::wstring detail;
    std::unique_ptr<JpegDecoder> decoder = factory ? factory(detail) : nullptr;
    if (!decoder) {
      // Stops at the first failure but keeps the decoders already made, so asking for 4 with the
      // third failing runs on 2.
      firstError = detail;
      break;
    }
    decoders_.push_back(Decoder{std::move(decoder), {}, {}});
  }
  if (decoders_.empty()) {
    error = firstError.empty() ? std::wstring(L"No JPEG decoder could be created.") : firstError;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = false;
    pending_ = 0;
  }
  // Workers start at the current generation, so they wake only for the next Apply or for Stop.
  const std::uint64_t generation = generation_;
  for (std::size_t i = 1; i < decoders_.size(); ++i) {
    workers_.emplace_back([this, i, generation] {
      ThreadCpuCharge cpu(cpuAccount_);
      WorkerLoop(i, generation);
    });
  }
  Log(kLogInfo, L"Decoding on %zu thread%s", decoders_.size(), decoders_.size() == 1 ? L"" : L"s");
  return true;
}

void DecodePool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    // The generation change wakes workers even though their predicate already checks quit_.
    ++generation_;
  }
  workAvailable_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // Cleared only after every join, since workers dereference decoders_ until they exit.
  decoders_.clear();
}

std::size_t DecodePool::Apply(Framebuffer& framebuffer, const std::vector<TileRef>& tiles,
                              std::uint32_t tileWidth, std::uint32_t tileHeight) {
  if (tiles.empty() || decoders_.empty()) return 0;
  // The writer side: the window's lock is taken only to publish the finished frame.
  if (framebuffer.width() == 0 || framebuffer.height() == 0) return 0;

  ChooseTiles(tiles);
  jobFramebuffer_ = &framebuffer;
  jobTiles_ = &tiles;
  jobTileWidth_ = tileWidth;
  jobTileHeight_ = tileHeight;
  // Each decoder's rectangle starts empty per frame, so only this frame's writes are published.
  for (Decoder& d : decoders_) d.dirty = {};
  applied_ = 0;
  if (!workers_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock before the notify, so no worker can decrement it before it holds the
      // full count.
      pending_ = workers_.size();
      ++generation_;
    }
    workAvailable_.notify_all();
  }
  applied_ += DecodeShare(0);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // After this wait no worker touches the job fields, which makes the resets and the scratch
    // shrinking below race-free.
    workDone_.wait(lock, [this] { return pending_ == 0; });
  }
  DirtyRect changed;
  for (const Decoder& d : decoders_) changed.Add(d.dirty);
  framebuffer.Publish(changed);
  jobFramebuffer_ = nullptr;
  jobTiles_ = nullptr;
  // The workers are idle again: give back what a frame of unusually large tiles made them take.
  for (Decoder& d : decoders_) {
    // Swapping with an empty vector frees the memory, which clear() would keep.
    if (d.scratch.capacity() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(d.scratch);
  }
  return applied_;
}

void DecodePool::ChooseTiles(const std::vector<TileRef>& tiles) {
  // Two decoders must never write one cell at once; the last entry is what applying the list in
  // order would leave, so that one is kept.
  cells_.clear();
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Key is row in the high 32 bits and column in the low. Sorting the pairs groups equal cells
    // with their positions ascending. For tiles at (column, row) (0,0), (0,1), (0,0), the sorted
    // pairs are key 0 at 0, key 0 at 2, then row 1 at 1.
    cells_.emplace_back((static_cast<std::uint64_t>(tiles[i].row) << 32) | tiles[i].column, i);
  }
  std::sort(cells_.begin(), cells_.end());
  order_.clear();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    // The last pair of each run is the cell's latest entry; in the example this keeps positions 2
    // and 1.
    if (i + 1 == cells_.size() || cells_[i + 1].first != cells_[i].first) order_.push_back(cells_[i].second);
  }
  // Back to list order, giving [1, 2] in the example.
  std::sort(order_.begin(), order_.end());
}

std::size_t DecodePool::DecodeShare(std::size_t index) {
  Decoder& d = decoders_[index];
  const std::vector<TileRef>& tiles = *jobTiles_;
  std::size_t applied = 0;
  // With 3 decoders, decoder 1 takes order_[1], order_[4], order_[7] and so on, so no two decoders
  // share a tile, and the deduplication above means they never share a cell.
  for (std::size_t k = index; k < order_.size(); k += decoders_.size()) {
    const TileRef& tile = tiles[order_[k]];
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    // The grid's tile size is the limit, so a small file declaring a huge picture costs nothing.
    const JpegDecodeResult result = d.decoder->Decode(tile.data, static_cast<std::size_t>(tile.size), jobTileWidth_,
                                                      jobTileHeight_, d.scratch, w, h);
    // Unreadable tiles are skipped without logging; the cell keeps its old pixels.
    if (result == JpegDecodeResult::Unreadable) continue;
    if (result == JpegDecodeResult::TooLarge || w > jobTileWidth_ || h > jobTileHeight_) {
      Log(kLogWarning, L"Dropping a tile claiming %ux%u (grid allows %ux%u)", w, h, jobTileWidth_,
          jobTileHeight_);
      continue;
    }
    if (w == 0 || h == 0) continue;
    // Decoding as w x h BGR needs w * h * 3 bytes; a shorter buffer would be read past its end.
    if (d.scratch.size() < static_cast<std::size_t>(w) * h * 3) continue;
    // 64-bit so that tile size times a large column index cannot wrap around into the picture.
    const std::uint64_t x0 = static_cast<std::uint64_t>(jobTileWidth_) * tile.column;
    const std::uint64_t y0 = static_cast<std::uint64_t>(jobTileHeight_) * tile.row;
    if (x0 >= jobFramebuffer_->width() || y0 >= jobFramebuffer_->height()) continue;
    const DirtyRect placed =
        jobFramebuffer_->PlaceBgr(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                  d.scratch.data(), w, h, useShuffle_);
    if (placed.Empty()) continue;
    d.dirty.Add(placed);
    ++applied;
  }
  return applied;
}

void DecodePool::WorkerLoop(std::size_t index, std::uint64_t seenGeneration) {
  ComApartment com;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Either Stop or a new Apply ends the wait; recording the generation makes each Apply run
      // once per worker.
      workAvailable_.wait(lock, [&] { return quit_ || generation_ != seenGeneration; });
      if (quit_) return;
      seenGeneration = generation_;
    }
    // The index and job checks guard a wake that finds no job, and the decrement below still runs
    // so Apply's wait ends.
    if (index < decoders_.size() && jobTiles_ != nullptr) applied_ += DecodeShare(index);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_;
    }
    // Notified after the unlock; Apply's predicate rechecks pending_ under the lock, so an early
    // wake is harmless.
    workDone_.notify_all();
  }
}

}  // namespace tvx
