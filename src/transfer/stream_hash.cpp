/*
 * Computes the 32-byte libsodium generic hash of data fed in chunks. The sodium state sits in a
 * heap-allocated State, so a move only hands over the pointer. Construction initialises the state,
 * Add updates it, and Finish finalises it and initialises it again, so one object can hash several
 * streams in turn.
 */
#include "transfer/stream_hash.h"

#include <sodium.h>

namespace tvx {

struct StreamHash::State {
  crypto_generichash_state value;
};

namespace {

void Start(crypto_generichash_state& state) {
  // Picks the fastest implementation once; the hash works without it as well.
  static const int ready = sodium_init();
  (void)ready;
  crypto_generichash_init(&state, nullptr, 0, StreamHash::kSize);
}

}  // namespace

StreamHash::StreamHash() : state_(std::make_unique<State>()) { Start(state_->value); }
StreamHash::~StreamHash() = default;
StreamHash::StreamHash(StreamHash&&) noexcept = default;
StreamHash& StreamHash::operator=(StreamHash&&) noexcept = default;

void StreamHash::Add(const std::uint8_t* data, std::size_t size) {
  // An empty chunk is skipped, so a null pointer with size 0 never reaches libsodium.
  if (size > 0) crypto_generichash_update(&state_->value, data, size);
}

StreamHash::Digest StreamHash::Finish() {
  Digest digest{};
  crypto_generichash_final(&state_->value, digest.data(), digest.size());
  Start(state_->value);
  return digest;
}

}  // namespace tvx
