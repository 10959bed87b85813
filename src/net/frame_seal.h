// What a connection uses to seal the frames it sends and open the frames it receives once a
// channel is encrypted. The connection knows only this interface, so the framing code carries no
// cryptography and programs that never encrypt (the relay) do not link it; net/secure_channel.h
// has the implementation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tvx {

struct FrameHeader;

class FrameSeal {
 public:
  virtual ~FrameSeal() = default;

  // Bytes a sealed payload adds to the plain one.
  virtual std::uint32_t Overhead() const = 0;
  // Seals `plain` for a frame of `type` and `flags`: `sealed` receives the payload to send and
  // `header` the header to send before it. Null on success, else why it failed (for the log).
  virtual const char* Seal(std::uint16_t type, std::uint16_t flags, std::span<const std::uint8_t> plain,
                           std::vector<std::uint8_t>& sealed, FrameHeader& header) = 0;
  // Opens a received frame in place: `payload` then holds the plain bytes. Null on success, else
  // why it failed; after a failure every later frame fails too.
  virtual const char* Open(const FrameHeader& header, std::vector<std::uint8_t>& payload) = 0;
};

}  // namespace tvx
