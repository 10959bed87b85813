/*
 * Turns a connection's first frame into a role. A registration is decoded and checked for length,
 * protocol version and a nine-digit ID, and any failure becomes refusal text. A greeting or a
 * ticket claim gets its role only if its payload decodes, a status probe needs no payload, and any
 * other type stays Unknown.
 */
#include "relay_first_frame.h"

#include <algorithm>

#include "net/message_types.h"
#include "net/picture_messages.h"
#include "net/relay_messages.h"

namespace tvx::relay {

bool IsRelayId(const std::string& id) {
  // The size is checked first, and only ASCII '0' to '9' count as digits.
  return id.size() == 9 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FirstFrame ClassifyFirstFrame(std::uint16_t type, std::span<const std::uint8_t> payload) {
  FirstFrame first;
  switch (type) {
    case msg::kRelayRegistration: {
      // The role is set before the checks, so a refused registration stays Register and can be
      // answered with its refusal text instead of being dropped silently.
      first.role = Role::Register;
      RelayRegistration registration;
      if (!Decode(payload, registration)) {
        first.refusal = "The registration is not 52 bytes long.";
      } else if (registration.version != kRelayProtocolVersion) {
        first.refusal = "This relay speaks relay protocol 1.";
      } else if (!IsRelayId(registration.relayId)) {
        first.refusal = "An ID is 9 digits.";
      } else {
        first.id = registration.relayId;
        first.computerName = registration.computerName;
        first.features = registration.features;
        first.ownerSecret = registration.ownerSecret;
      }
      break;
    }
    case msg::kHello: {
      Hello hello;
      // If the payload does not decode, the role stays Unknown.
      if (Decode(payload, hello)) {
        first.role = Role::Viewer;
        first.id = hello.relayId;
      }
      break;
    }
    case msg::kRelayTicketClaim: {
      RelayTicket claim;
      if (Decode(payload, claim)) {
        first.role = Role::Claim;
        first.ticket = claim.ticket;
      }
      break;
    }
    case msg::kRelayStatus:
      first.role = Role::Status;
      break;
    default:
      break;
  }
  return first;
}

}  // namespace tvx::relay
