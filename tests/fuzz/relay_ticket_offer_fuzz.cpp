// Feeds arbitrary ticket offers to the host's decoder: what it accepts is the classic 8-byte ticket
// or a ticket with a short address text of hex digits, dots and colons, and encodes back to exactly
// the bytes it came from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/relay_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  tvx::RelayTicketOffer offer;
  if (!tvx::Decode(std::span<const std::uint8_t>(data, size), offer)) return 0;
  if (offer.viewerSource.size() > tvx::kRelaySourceMaxBytes) std::abort();
  for (const char c : offer.viewerSource) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') std::abort();
  }
  const tvx::Bytes back = tvx::Encode(offer);
  if (back.size() != size || !std::equal(back.begin(), back.end(), data)) std::abort();
  return 0;
}
