// Speed and time left of one transfer, from how far it had come at moments of the last few seconds.
#pragma once

#include <cstdint>
#include <deque>

namespace tvx {

class RateMeter {
 public:
  static constexpr std::int64_t kWindowMicros = 3'000'000;
  static constexpr std::int64_t kSampleMicros = 250'000;

  // Records `done` bytes at `nowMicros` (a sample at most every quarter second is kept).
  void Add(std::int64_t nowMicros, std::uint64_t done);
  // Bytes per second over the window; 0 until two samples a quarter second apart exist.
  std::uint32_t BytesPerSecond() const;
  // Whole seconds, rounded up, for `left` more bytes at the current speed; 0 when unknown.
  std::uint32_t SecondsLeft(std::uint64_t left) const;

 private:
  struct Sample {
    std::int64_t time;
    std::uint64_t done;
  };
  std::deque<Sample> samples_;
};

}  // namespace tvx
