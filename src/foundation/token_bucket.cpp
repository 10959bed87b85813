#include "foundation/token_bucket.h"

#include <algorithm>

namespace tvx {

TokenBucket::TokenBucket(std::uint32_t burst, std::uint32_t perMinute, std::int64_t nowMicros)
    : capacity_(static_cast<std::int64_t>(burst) * kScale),
      perMinute_(perMinute),
      tokens_(capacity_),
      refilled_(nowMicros) {}

void TokenBucket::Refill(std::int64_t now) {
  const std::int64_t elapsed = now - refilled_;
  refilled_ = std::max(refilled_, now);
  if (elapsed <= 0 || tokens_ >= capacity_) return;
  // A long pause fills the bucket without multiplying a large time by the rate.
  if (perMinute_ == 0 || elapsed >= (capacity_ - tokens_) / perMinute_ + 1) {
    tokens_ = perMinute_ == 0 ? tokens_ : capacity_;
    return;
  }
  tokens_ = std::min(capacity_, tokens_ + elapsed * perMinute_);
}

bool TokenBucket::Take(std::int64_t nowMicros) {
  Refill(nowMicros);
  if (tokens_ < kScale) return false;
  tokens_ -= kScale;
  return true;
}

bool TokenBucket::Full(std::int64_t nowMicros) {
  Refill(nowMicros);
  return tokens_ >= capacity_;
}

}  // namespace tvx
