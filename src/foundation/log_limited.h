// Logging for lines a peer can cause as often as it likes (refusals, bad frames, junk connections):
// they go through one process-wide RepeatLimiter keyed by their format, so a flood costs a few
// lines and a summary, "N similar lines suppressed (format)", at the level of the held-back lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/repeat_limiter.h"

namespace tvx {

// Lines of one key that pass in each window of the process-wide limiter.
inline constexpr std::uint32_t kLimitedLinesPerWindow = 5;
inline constexpr std::int64_t kLimitedWindowMicros = 10'000'000;

// Logs the summaries that are due and tells whether a line of `key` may go out now.
bool AdmitLimitedLine(std::wstring_view key, std::uint32_t level);

// Log() for such lines; the format is the key. Formats nothing when the line is held back.
template <class... Args>
void LogLimited(std::uint32_t level, std::wstring_view format, const Args&... args) {
  if (AdmitLimitedLine(format, level)) LogMessage(level, FormatText(format, args...));
}

// The same with a key of the caller's (to count one kind of line apart from others of its format).
template <class... Args>
void LogLimitedAs(std::wstring_view key, std::uint32_t level, std::wstring_view format, const Args&... args) {
  if (AdmitLimitedLine(key, level)) LogMessage(level, FormatText(format, args...));
}

// Logs the summaries of windows that have ended (a loop calls it now and then, so the count of the
// last burst does not wait for the next line), or with `all` every count held (at shutdown).
void LogSuppressedSummaries(bool all = false);

// Logs one summary line in the program's words.
void LogSuppressedSummary(const RepeatLimiter::Summary& summary);

}  // namespace tvx
