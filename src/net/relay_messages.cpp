/*
 * Writes and reads the relay connection's messages: the host's registration with its optional
 * feature extension, tickets and ticket offers, refusal text and the status answer. Registration
 * and ticket offer each have a classic short form and a longer one, and both Decodes pick the form
 * from the payload's length, with fields reset first so a short form reads as no features or no
 * source.
 */
#include "net/relay_messages.h"

#include <algorithm>

#include "net/byte_io.h"

namespace tvx {

std::optional<RelayOwnerSecret> RelayOwnerSecretFromText(std::string_view hex) {
  // Exactly 64 characters, two per byte; either letter case is accepted, and the high digit comes
  // first, so "3F" gives 0x3F.
  if (hex.size() != 2 * kRelayOwnerSecretSize) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  RelayOwnerSecret secret{};
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    secret[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return secret;
}

Bytes Encode(const RelayRegistration& registration) {
  Bytes out;
  out.reserve(kRelayRegistrationSize);
  ByteWriter w(out);
  w.U32(registration.version);
  w.FixedText(registration.relayId, kRelayIdFieldSize, kRelayIdMaxBytes);
  w.FixedText(registration.computerName, kRelayNameFieldSize, kRelayNameMaxBytes);
  // Features of 0 keep the classic 52 bytes; otherwise the extension is always the full 36, with a
  // zero secret when the owner-secret bit is off, giving 88 bytes.
  if (registration.features != 0) {
    w.U32(registration.features);
    if ((registration.features & relay_feature::kOwnerSecret) != 0) {
      w.Bytes(registration.ownerSecret);
    } else {
      w.Bytes(RelayOwnerSecret{});
    }
  }
  return out;
}

bool Decode(ByteSpan payload, RelayRegistration& out) {
  if (payload.size() < kRelayRegistrationSize) return false;
  ByteReader r(payload);
  out.version = r.U32();
  out.relayId = r.FixedText(kRelayIdFieldSize);
  out.computerName = r.FixedText(kRelayNameFieldSize);
  // Reset first, so a payload too short for the extension reads as no features and a zero secret.
  out.features = 0;
  out.ownerSecret = {};
  if (payload.size() >= kRelayRegistrationSize + kRelayRegistrationExtensionSize) {
    out.features = r.U32();
    if ((out.features & relay_feature::kOwnerSecret) != 0) {
      // Without the bit the secret's bytes are left unread and the secret stays zero.
      for (std::uint8_t& byte : out.ownerSecret) byte = r.U8();
    }
  }
  return r.ok();
}

Bytes Encode(const RelayTicket& ticket) {
  Bytes out;
  ByteWriter(out).U64(ticket.ticket);
  return out;
}

bool Decode(ByteSpan payload, RelayTicket& out) {
  if (payload.size() != 8) return false;
  out.ticket = ByteReader(payload).U64();
  return true;
}

Bytes Encode(const RelayTicketOffer& offer) {
  Bytes out;
  ByteWriter w(out);
  w.U64(offer.ticket);
  if (!offer.viewerSource.empty()) {
    // A source longer than 45 bytes is cut to 45 so its length still passes Decode.
    const std::size_t length = std::min(offer.viewerSource.size(), kRelaySourceMaxBytes);
    w.U8(static_cast<std::uint8_t>(length));
    w.Bytes(std::string_view(offer.viewerSource).substr(0, length));
  }
  return out;
}

bool Decode(ByteSpan payload, RelayTicketOffer& out) {
  out = {};
  if (payload.size() < 8) return false;
  ByteReader r(payload);
  out.ticket = r.U64();
  if (payload.size() == 8) return true;
  const std::size_t length = payload[8];
  // The source must be 1 to 45 bytes and end the payload exactly: a 9-character source needs 18
  // bytes.
  if (length == 0 || length > kRelaySourceMaxBytes || payload.size() != 9 + length) return false;
  for (std::size_t i = 9; i < payload.size(); ++i) {
    const char c = static_cast<char>(payload[i]);
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  out.viewerSource.assign(reinterpret_cast<const char*>(payload.data()) + 9, length);
  return true;
}

Bytes Encode(const RelayRefusal& refusal) { return Bytes(refusal.reason.begin(), refusal.reason.end()); }

bool Decode(ByteSpan payload, RelayRefusal& out) {
  // Any payload is accepted, including an empty one, as the reason text.
  out.reason.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
  return true;
}

Bytes Encode(const RelayStatus& status) {
  Bytes out;
  ByteWriter w(out);
  w.U32(status.reserved0);
  w.U32(status.hostsSharing);
  w.U32(status.connectionsCarried);
  w.U32(status.reserved1);
  return out;
}

bool Decode(ByteSpan payload, RelayStatus& out) {
  if (payload.size() != kRelayStatusSize) return false;
  ByteReader r(payload);
  out.reserved0 = r.U32();
  out.hostsSharing = r.U32();
  out.connectionsCarried = r.U32();
  out.reserved1 = r.U32();
  return r.ok();
}

}  // namespace tvx
