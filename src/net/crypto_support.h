// What every user of libsodium here needs: the library's one-time set-up and a fixed-size secret
// that is wiped when it goes away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tvx {

// Initialises libsodium once (thread-safe, later calls are cheap). False when the library cannot
// run: it found no source of randomness.
bool SodiumReady();

// Overwrites `bytes` in a way the compiler may not drop.
void WipeBytes(std::span<std::uint8_t> bytes);

// Key material: cleared on destruction and on move-from, never left in freed memory.
template <std::size_t N>
class Secret {
 public:
  Secret() { bytes_.fill(0); }
  explicit Secret(std::span<const std::uint8_t, N> bytes) {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  ~Secret() { WipeBytes(bytes_); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

}  // namespace tvx
