// The check of a transferred file: BLAKE2b with a 32-byte output (libsodium's generic hash) over
// the file's bytes, taken piece by piece as they stream past.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tvx {

class StreamHash {
 public:
  static constexpr std::size_t kSize = 32;
  using Digest = std::array<std::uint8_t, kSize>;

  StreamHash();
  ~StreamHash();
  StreamHash(StreamHash&&) noexcept;
  StreamHash& operator=(StreamHash&&) noexcept;

  void Add(const std::uint8_t* data, std::size_t size);
  // The digest of everything added; the hash starts again afterwards.
  Digest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tvx
