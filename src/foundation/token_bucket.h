// A token bucket: a burst of `burst` at once, then `perMinute` a minute. Times are given
// (microseconds, monotonic), so it can be driven step by step; it has no lock of its own, so its
// owner guards it.
#pragma once

#include <cstdint>

namespace tvx {

class TokenBucket {
 public:
  // Starts full at `nowMicros`. A rate of 0 never refills.
  TokenBucket(std::uint32_t burst, std::uint32_t perMinute, std::int64_t nowMicros);

  // Takes one token when there is one.
  bool Take(std::int64_t nowMicros);
  // Whether the bucket is full again (its owner may then forget it).
  bool Full(std::int64_t nowMicros);

 private:
  void Refill(std::int64_t nowMicros);

  // A whole token is kScale units (a minute in microseconds), so `perMinute` units arrive each
  // microsecond and refilling is exact.
  static constexpr std::int64_t kScale = 60'000'000;
  std::int64_t capacity_;
  std::uint32_t perMinute_;
  std::int64_t tokens_;
  std::int64_t refilled_;
};

}  // namespace tvx
