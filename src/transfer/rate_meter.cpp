/*
 * Keeps (time, bytes done) samples from about the last three seconds and turns them into a speed
 * and a time left.
 */
#include "transfer/rate_meter.h"

#include <algorithm>
#include <limits>

namespace tvx {

void RateMeter::Add(std::int64_t nowMicros, std::uint64_t done) {
  if (!samples_.empty() && nowMicros - samples_.back().time < kSampleMicros) {
    // A sample under a quarter second after the last overwrites the newest, but a lone first
    // sample stays as the window's start.
    if (samples_.size() > 1) samples_.back() = {nowMicros, done};
    else samples_.push_back({nowMicros, done});
    return;
  }
  // Drops the oldest while the second is already a full window old, so the front stays at or just
  // before the window's start.
  samples_.push_back({nowMicros, done});
  while (samples_.size() > 2 && nowMicros - samples_[1].time >= kWindowMicros) samples_.pop_front();
}

std::uint32_t RateMeter::BytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const std::int64_t span = last.time - first.time;
  if (span < kSampleMicros || last.done <= first.done) return 0;
  // For example, 1,000,000 more bytes over 2,000,000 microseconds gives 500,000 bytes per second.
  const double rate = static_cast<double>(last.done - first.done) * 1e6 / static_cast<double>(span);
  return static_cast<std::uint32_t>(std::min(rate, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

std::uint32_t RateMeter::SecondsLeft(std::uint64_t left) const {
  const std::uint32_t rate = BytesPerSecond();
  if (rate == 0 || left == 0) return 0;
  // Rounds up: 1,000,001 bytes at 500,000 per second gives 3.
  const std::uint64_t seconds = (left + rate - 1) / rate;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tvx
