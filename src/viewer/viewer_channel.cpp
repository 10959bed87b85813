/*
 * Forwards whole frames between the viewer session and its Connection, narrowing the payload size
 * to 32 bits; SendWithin always sends frame flags 0 and passes its time limit through.
 */
#include "viewer/viewer_channel.h"

namespace tvx {

bool ViewerChannel::Send(std::uint16_t type, const Bytes& payload, std::uint16_t flags) {
  return connection_.SendFrame(type, flags, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

bool ViewerChannel::SendWithin(std::uint16_t type, const Bytes& payload, std::uint32_t timeoutMs) {
  return connection_.SendFrameWithin(type, 0, payload.data(), static_cast<std::uint32_t>(payload.size()), timeoutMs);
}

bool ViewerChannel::Receive(FrameHeader& header, Bytes& payload) { return connection_.ReceiveFrame(header, payload); }

}  // namespace tvx
