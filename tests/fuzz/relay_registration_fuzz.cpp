// Feeds arbitrary registrations, extension and owner secret included, to the decoder and to the
// relay's role decision, then plays the decoded owner against the hub: whatever the bytes, a
// decoded registration encodes back to what was read, and only the right secret takes a kept ID.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/relay_messages.h"
#include "relay_first_frame.h"
#include "relay_hub.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > tvx::relay::kMaxFirstFrame) return 0;
  const std::span<const std::uint8_t> payload(data, size);
  tvx::RelayRegistration registration;
  const bool decoded = tvx::Decode(payload, registration);
  const tvx::relay::FirstFrame first = tvx::relay::ClassifyFirstFrame(tvx::msg::kRelayRegistration, payload);
  if (first.role != tvx::relay::Role::Register) std::abort();
  if (!decoded) {
    if (first.refusal.empty()) std::abort();
    return 0;
  }
  if ((registration.features & tvx::relay_feature::kOwnerSecret) == 0 && registration.ownerSecret != tvx::RelayOwnerSecret{}) {
    std::abort();
  }
  // Encoding what was read and reading it again gives the same version, features and secret (the
  // text fields are cut to what a registration may hold).
  tvx::RelayRegistration again;
  if (!tvx::Decode(tvx::Encode(registration), again)) std::abort();
  if (again.version != registration.version || again.features != registration.features ||
      again.ownerSecret != registration.ownerSecret) {
    std::abort();
  }
  if (!first.refusal.empty()) return 0;
  if (first.features != registration.features || first.ownerSecret != registration.ownerSecret) std::abort();

  // The owner, gone, gets its ID back; a different secret does not.
  tvx::relay::RelayHub hub([] { return std::uint64_t{1}; });
  const bool owned = (first.features & tvx::relay_feature::kOwnerSecret) != 0;
  const tvx::RelayOwnerSecret* secret = owned ? &first.ownerSecret : nullptr;
  const auto now = tvx::relay::RelayHub::Clock::time_point{} + std::chrono::hours(1000);
  if (hub.Register(first.id, 1, secret, now, nullptr) != tvx::relay::RelayHub::Registration::Accepted) std::abort();
  hub.Unregister(first.id, 1, now);
  tvx::RelayOwnerSecret other = first.ownerSecret;
  other[0] ^= 1;
  const auto stranger = hub.Register(first.id, 2, &other, now, nullptr);
  if (owned && stranger != tvx::relay::RelayHub::Registration::IdInUse) std::abort();
  if (owned && hub.Register(first.id, 3, secret, now, nullptr) != tvx::relay::RelayHub::Registration::Accepted) {
    std::abort();
  }
  return 0;
}
