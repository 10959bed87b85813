// Keeps a flood of alike log lines from burying everything else: per key (usually the line's
// format), the first few lines of a window pass and the rest are only counted. When the window has
// ended, the count comes back once as a summary, to be logged before the next line that passes or
// by a caller that flushes now and then.
//
// The clock is given, so the class can be driven step by step; one mutex makes it safe to call
// from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

class RepeatLimiter {
 public:
  struct Rules {
    std::int64_t windowMicros = 10'000'000;
    std::uint32_t linesPerWindow = 5;
    // Keys tracked at once; lines of further keys share one count under kOverflowKey, so a flood
    // of distinct keys cannot grow the table.
    std::size_t maxKeys = 256;
  };
  struct Summary {
    std::wstring key;
    std::uint32_t level = 0;  // the level of the window's first line
    std::uint64_t suppressed = 0;
  };
  struct Verdict {
    bool pass = true;
    // Windows that ended with lines held back, oldest first: log them before this line.
    std::vector<Summary> summaries;
  };
  using Clock = std::function<std::int64_t()>;  // microseconds, monotonic

  static constexpr std::wstring_view kOverflowKey = L"other lines";

  RepeatLimiter(Rules rules, Clock clock);
  RepeatLimiter(const RepeatLimiter&) = delete;
  RepeatLimiter& operator=(const RepeatLimiter&) = delete;

  // One line of `key` is about to be logged at `level`: may it pass?
  Verdict Check(std::wstring_view key, std::uint32_t level);
  // Summaries of windows that have ended, for a caller that flushes periodically.
  std::vector<Summary> TakeEnded();
  // Every count still held, ended or not (at shutdown), and a fresh start for every key.
  std::vector<Summary> TakeAll();

  // Keys currently tracked (tests look at the bound).
  std::size_t TrackedKeys() const;

 private:
  struct Entry {
    std::int64_t windowStart = 0;
    std::uint32_t level = 0;
    std::uint32_t passed = 0;
    std::uint64_t suppressed = 0;
  };
  // Drops every ended window, collecting the summaries of those that held lines back.
  void SweepLocked(std::int64_t now, std::vector<Summary>& out);

  const Rules rules_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::wstring, Entry, std::less<>> entries_;
  std::int64_t nextEnd_ = INT64_MAX;  // the earliest end of a tracked window
};

}  // namespace tvx
