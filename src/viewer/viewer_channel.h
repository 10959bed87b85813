// One of a viewer session's two connections: whole frames out and in. On an encrypted session the
// connection itself seals and opens them (Connection::StartSealing), so nothing here changes.
#pragma once

#include <cstdint>

#include "net/connection.h"
#include "net/message_types.h"

namespace tvx {

class ViewerChannel {
 public:
  // Dialing, the greeting, time-outs and shutting down work on the connection itself.
  Connection& connection() { return connection_; }

  bool Send(std::uint16_t type, const Bytes& payload, std::uint16_t flags = 0);
  // Gives up after `timeoutMs` (the goodbye to a host that no longer reads).
  bool SendWithin(std::uint16_t type, const Bytes& payload, std::uint32_t timeoutMs);
  bool Receive(FrameHeader& header, Bytes& payload);

 private:
  Connection connection_;
};

}  // namespace tvx
