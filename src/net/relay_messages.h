// The messages of the relay connections: the host's registration, the relay's tickets and
// refusals, the host's ticket claim on a dial-back, and the status probe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/message_types.h"

namespace tvx {

inline constexpr std::size_t kRelayRegistrationSize = 52;
inline constexpr std::size_t kRelayIdFieldSize = 16;
inline constexpr std::size_t kRelayIdMaxBytes = 15;
inline constexpr std::size_t kRelayNameFieldSize = 32;
inline constexpr std::size_t kRelayNameMaxBytes = 31;

// A registration may go on past its 52 bytes with an extension: a u32 of feature bits and a
// 32-byte owner secret. A relay that knows nothing of it reads the first 52 bytes and ignores the
// rest; a registration of exactly 52 bytes comes from a host that knows nothing of it, and such a
// host is never sent anything the extension announces.
inline constexpr std::size_t kRelayOwnerSecretSize = 32;
inline constexpr std::size_t kRelayRegistrationExtensionSize = 4 + kRelayOwnerSecretSize;
using RelayOwnerSecret = std::array<std::uint8_t, kRelayOwnerSecretSize>;

namespace relay_feature {
// The owner secret binds the ID to this host: the relay keeps the ID for it after the link drops
// and lets only the same secret take it over.
inline constexpr std::uint32_t kOwnerSecret = 1u << 0;
// The host sends kRelayHeartbeat on its control link; the relay drops a link that stops.
inline constexpr std::uint32_t kHeartbeat = 1u << 1;
// The host reads tickets that carry the waiting viewer's source address.
inline constexpr std::uint32_t kViewerSource = 1u << 2;
}  // namespace relay_feature

struct RelayRegistration {
  std::uint32_t version = kRelayProtocolVersion;
  std::string relayId;       // UTF-8 digits; at most 15 bytes are written, always zero-terminated
  std::string computerName;  // UTF-8; at most 31 bytes are written, always zero-terminated
  // relay_feature bits; 0 writes no extension (the classic 52 bytes).
  std::uint32_t features = 0;
  RelayOwnerSecret ownerSecret{};  // meaningful only with kOwnerSecret

  bool operator==(const RelayRegistration&) const = default;
};
// The secret from its 64 hex digits as the settings keep it; nothing for any other text.
std::optional<RelayOwnerSecret> RelayOwnerSecretFromText(std::string_view hex);

Bytes Encode(const RelayRegistration& registration);
// At least 52 bytes. The extension is read when the payload holds all of it (anything after it is
// left for later versions); otherwise the features are 0. The secret is zeroed without its bit.
bool Decode(ByteSpan payload, RelayRegistration& out);

// A ticket (0x32, relay to host) and its claim (0x33, host to relay on the dial-back): exactly 8
// bytes, the ticket number.
struct RelayTicket {
  std::uint64_t ticket = 0;

  bool operator==(const RelayTicket&) const = default;
};
Bytes Encode(const RelayTicket& ticket);
bool Decode(ByteSpan payload, RelayTicket& out);

// A ticket offer (0x32) as a host that announced kViewerSource reads it: the 8-byte ticket, then
// optionally a u8 length and that many bytes of the viewer's source address as text ("192.0.2.7",
// "2001:db8::1"). Without the source it is the classic 8-byte ticket.
inline constexpr std::size_t kRelaySourceMaxBytes = 45;
struct RelayTicketOffer {
  std::uint64_t ticket = 0;
  std::string viewerSource;  // empty: the relay did not say

  bool operator==(const RelayTicketOffer&) const = default;
};
Bytes Encode(const RelayTicketOffer& offer);
// False when the length is wrong or the source is longer than 45 bytes or holds anything but hex
// digits, '.' and ':'.
bool Decode(ByteSpan payload, RelayTicketOffer& out);

// Refusal 0x34: the reason as UTF-8 text, not zero-terminated.
struct RelayRefusal {
  std::string reason;

  bool operator==(const RelayRefusal&) const = default;
};
Bytes Encode(const RelayRefusal& refusal);
bool Decode(ByteSpan payload, RelayRefusal& out);

// Status 0x35: the request is empty; the answer is exactly 16 bytes.
inline constexpr std::size_t kRelayStatusSize = 16;
struct RelayStatus {
  std::uint32_t reserved0 = 0;
  std::uint32_t hostsSharing = 0;
  std::uint32_t connectionsCarried = 0;
  std::uint32_t reserved1 = 0;

  bool operator==(const RelayStatus&) const = default;
};
Bytes Encode(const RelayStatus& status);
// False for any length but 16: the peer answered, but not as a relay.
bool Decode(ByteSpan payload, RelayStatus& out);

}  // namespace tvx
