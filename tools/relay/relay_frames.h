// The frames the relay writes, as whole byte strings (header and payload) ready to send.
#pragma once

#include <cstdint>
#include <string>

#include "net/message_types.h"

namespace tvx::relay {

Bytes MakeRegistered();
Bytes MakeRelayRefusal(const std::string& reason);
Bytes MakeTicket(std::uint64_t ticket);
// A ticket that tells the host where the viewer is; only for hosts that announced they read it.
Bytes MakeTicket(std::uint64_t ticket, const std::string& viewerSource);
Bytes MakeNotSharingRefusal();
Bytes MakeStatusAnswer(std::uint32_t hostsSharing, std::uint32_t connectionsCarried);

}  // namespace tvx::relay
