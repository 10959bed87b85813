#include "net/crypto_support.h"

#include <sodium.h>

namespace tvx {

bool SodiumReady() {
  // sodium_init is safe to call from several threads; 1 means another call did the work.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void WipeBytes(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace tvx
