/*
 * Sends every limited line through one shared RepeatLimiter and turns the counts it hands back
 * into summary lines, which go straight to LogMessage and so are never limited themselves.
 */
#include "foundation/log_limited.h"

#include "foundation/clock.h"

namespace tvx {
namespace {

RepeatLimiter& SharedLimiter() {
  static RepeatLimiter limiter(RepeatLimiter::Rules{kLimitedWindowMicros, kLimitedLinesPerWindow, 256}, NowMicros);
  return limiter;
}

}  // namespace

void LogSuppressedSummary(const RepeatLimiter::Summary& summary) {
  LogMessage(summary.level, FormatText(L"%llu similar lines suppressed (%s)",
                                       static_cast<unsigned long long>(summary.suppressed), summary.key));
}

bool AdmitLimitedLine(std::wstring_view key, std::uint32_t level) {
  const RepeatLimiter::Verdict verdict = SharedLimiter().Check(key, level);
  // Due summaries are logged before the verdict returns, so a burst's count appears ahead of the
  // next line that passes.
  for (const RepeatLimiter::Summary& s : verdict.summaries) LogSuppressedSummary(s);
  return verdict.pass;
}

void LogSuppressedSummaries(bool all) {
  for (const RepeatLimiter::Summary& s : all ? SharedLimiter().TakeAll() : SharedLimiter().TakeEnded()) {
    LogSuppressedSummary(s);
  }
}

}  // namespace tvx
