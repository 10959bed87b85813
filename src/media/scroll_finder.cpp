#include "media/scroll_finder.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace tvx {

namespace {

// Rows are first matched on a narrow strip in the middle of the region (cheap, and enough to
// name the candidate moves); a candidate is then checked on the region's full width.
constexpr std::uint32_t kStripWidth = 64;
// A strip seen on more rows than this (a blank line) says nothing about where a row went.
constexpr std::uint32_t kMaxSameRows = 4;
constexpr std::uint32_t kMinVotes = 8;

std::uint64_t HashRow(const std::uint8_t* p, std::size_t bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a over 8-byte words
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
  }
  for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

bool SameRow(const ConstPixelView& a, std::uint32_t ay, const ConstPixelView& b, std::uint32_t by,
             const PixelRect& region) {
  return std::memcmp(a.At(region.x, ay), b.At(region.x, by), static_cast<std::size_t>(region.width) * 4) == 0;
}

}  // namespace

std::optional<CopyRect> ScrollFinder::Find(const ConstPixelView& current, const ConstPixelView& shown,
                                           const PixelRect& region) {
  if (current.width != shown.width || current.height != shown.height || !current.Holds(region) ||
      region.height < kMinRows) {
    return std::nullopt;
  }
  const std::uint32_t stripWidth = std::min(kStripWidth, region.width);
  const std::uint32_t stripX = region.x + (region.width - stripWidth) / 2;
  const std::size_t stripBytes = static_cast<std::size_t>(stripWidth) * 4;
  currentRows_.resize(region.height);
  shownRows_.resize(region.height);
  for (std::uint32_t i = 0; i < region.height; ++i) {
    currentRows_[i] = HashRow(current.At(stripX, region.y + i), stripBytes);
    shownRows_[i] = HashRow(shown.At(stripX, region.y + i), stripBytes);
  }

  // Where each strip was in the shown picture, for strips seen on few rows only.
  std::unordered_map<std::uint64_t, std::uint32_t> seen;  // hash -> rows it is on
  std::unordered_map<std::uint64_t, std::uint32_t> where;  // hash -> its last row
  seen.reserve(region.height);
  where.reserve(region.height);
  for (std::uint32_t i = 0; i < region.height; ++i) {
    ++seen[shownRows_[i]];
    where[shownRows_[i]] = i;
  }
  std::unordered_map<std::int64_t, std::uint32_t> votes;  // move (source row - destination row) -> rows
  for (std::uint32_t i = 0; i < region.height; ++i) {
    const auto found = seen.find(currentRows_[i]);
    if (found == seen.end() || found->second > kMaxSameRows) continue;
    const std::int64_t move = static_cast<std::int64_t>(where[currentRows_[i]]) - i;
    if (move != 0) ++votes[move];
  }
  std::int64_t best = 0;
  std::uint32_t bestVotes = 0;
  for (const auto& [move, count] : votes) {
    if (count > bestVotes || (count == bestVotes && move < best)) {
      best = move;
      bestVotes = count;
    }
  }
  if (bestVotes < kMinVotes) return std::nullopt;

  // The longest run of destination rows the move explains on the full width; the source rows
  // may lie outside the region (there the two pictures agree).
  std::uint32_t runStart = 0;
  std::uint32_t runLength = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  for (std::uint32_t i = 0; i < region.height; ++i) {
    const std::int64_t source = static_cast<std::int64_t>(region.y) + i + best;
    const bool same = source >= 0 && source < static_cast<std::int64_t>(shown.height) &&
                      SameRow(current, region.y + i, shown, static_cast<std::uint32_t>(source), region);
    if (!same) {
      length = 0;
      continue;
    }
    if (length == 0) start = i;
    if (++length > runLength) {
      runLength = length;
      runStart = start;
    }
  }
  if (runLength < kMinRows) return std::nullopt;
  const std::uint32_t destinationY = region.y + runStart;
  return CopyRect{region.x, static_cast<std::uint32_t>(destinationY + best),
                  PixelRect{region.x, destinationY, region.width, runLength}};
}

}  // namespace tvx
