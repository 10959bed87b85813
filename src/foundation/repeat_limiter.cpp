#include "foundation/repeat_limiter.h"

#include <algorithm>
#include <utility>

namespace tvx {

RepeatLimiter::RepeatLimiter(Rules rules, Clock clock) : rules_(rules), clock_(std::move(clock)) {}

void RepeatLimiter::SweepLocked(std::int64_t now, std::vector<Summary>& out) {
  if (now < nextEnd_) return;
  // Oldest windows first, so summaries read in the order their lines were held back.
  std::vector<std::pair<std::int64_t, Summary>> ended;
  std::int64_t nextEnd = INT64_MAX;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const std::int64_t end = it->second.windowStart + rules_.windowMicros;
    if (now >= end) {
      if (it->second.suppressed > 0) ended.push_back({it->second.windowStart, {it->first, it->second.level, it->second.suppressed}});
      it = entries_.erase(it);
    } else {
      nextEnd = std::min(nextEnd, end);
      ++it;
    }
  }
  nextEnd_ = nextEnd;
  std::stable_sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& e : ended) out.push_back(std::move(e.second));
}

RepeatLimiter::Verdict RepeatLimiter::Check(std::wstring_view key, std::uint32_t level) {
  Verdict verdict;
  std::lock_guard lock(mutex_);
  // Read under the lock, so every caller sees time move forward.
  const std::int64_t now = clock_();
  SweepLocked(now, verdict.summaries);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= rules_.maxKeys) key = kOverflowKey;
    it = entries_.find(key);
  }
  if (it == entries_.end()) {
    it = entries_.emplace(std::wstring(key), Entry{now, level, 0, 0}).first;
    nextEnd_ = std::min(nextEnd_, now + rules_.windowMicros);
  }
  Entry& entry = it->second;
  if (entry.passed < rules_.linesPerWindow) {
    ++entry.passed;
  } else {
    ++entry.suppressed;
    verdict.pass = false;
  }
  return verdict;
}

std::vector<RepeatLimiter::Summary> RepeatLimiter::TakeEnded() {
  std::vector<Summary> out;
  std::lock_guard lock(mutex_);
  SweepLocked(clock_(), out);
  return out;
}

std::vector<RepeatLimiter::Summary> RepeatLimiter::TakeAll() {
  std::vector<Summary> out;
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::int64_t, Summary>> held;
  for (const auto& [key, entry] : entries_) {
    if (entry.suppressed > 0) held.push_back({entry.windowStart, {key, entry.level, entry.suppressed}});
  }
  entries_.clear();
  nextEnd_ = INT64_MAX;
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& h : held) out.push_back(std::move(h.second));
  return out;
}

std::size_t RepeatLimiter::TrackedKeys() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tvx
