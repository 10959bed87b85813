/*
 * Builds every reply the relay sends as one complete byte string. A header holding the magic, the
 * type, a zero third field and the payload length is followed by the encoded payload.
 */
#include "relay_frames.h"

#include "net/connection.h"
#include "net/picture_messages.h"
#include "net/relay_messages.h"

namespace tvx::relay {
namespace {

Bytes Frame(std::uint16_t type, const Bytes& payload) {
  Bytes frame(kFrameHeaderSize);
  // The length field counts only the payload, never the header.
  WriteFrameHeader(FrameHeader{kFrameMagic, type, 0, static_cast<std::uint32_t>(payload.size())}, frame.data());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace

// The payload is empty, so the frame is just a header with length 0.
Bytes MakeRegistered() { return Frame(msg::kRelayRegistered, {}); }

Bytes MakeRelayRefusal(const std::string& reason) { return Frame(msg::kRelayRefusal, Encode(RelayRefusal{reason})); }

Bytes MakeTicket(std::uint64_t ticket) { return Frame(msg::kRelayTicket, Encode(RelayTicket{ticket})); }

// This form encodes a RelayTicketOffer instead of a RelayTicket, so the payload also carries the
// viewer's source text.
Bytes MakeTicket(std::uint64_t ticket, const std::string& viewerSource) {
  return Frame(msg::kRelayTicket, Encode(RelayTicketOffer{ticket, viewerSource}));
}

Bytes MakeNotSharingRefusal() { return Frame(msg::kRefusal, Encode(Refusal{kRefusedNotSharing})); }

Bytes MakeStatusAnswer(std::uint32_t hostsSharing, std::uint32_t connectionsCarried) {
  RelayStatus status;
  status.hostsSharing = hostsSharing;
  status.connectionsCarried = connectionsCarried;
  return Frame(msg::kRelayStatus, Encode(status));
}

}  // namespace tvx::relay
