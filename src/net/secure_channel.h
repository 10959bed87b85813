// The key exchange run over a connection, and the seal that then encrypts it: what host admission
// and the viewer engine call, so that neither handles keys or records itself.
//
// Both run on the thread that greets, before any other thread uses the connection; on success the
// connection seals and opens every later frame itself (Connection::StartSealing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "net/connection.h"
#include "net/frame_seal.h"
#include "net/secure_handshake.h"

namespace tvx {

// A FrameSeal over one sealer and one opener: a frame that fails to open, or a send after the
// counter has run out, gives the record layer's text.
std::unique_ptr<FrameSeal> MakeFrameSeal(const SessionKeys& keys);

struct HostExchange {
  enum class Outcome {
    kEstablished,  // the connection is sealed from now on
    kWrongCode,    // the viewer's confirmation failed: refuse with reason 1, as a wrong code
    kHeld,         // the confirmation proved the code, but the judge would not let it in
    kBroken,       // a malformed or unexpected answer: close without a word
    kFailed,       // the viewer went away, fell silent or a send failed
  };
  Outcome outcome = Outcome::kFailed;
  bool verified = false;  // established with a code
};

struct HostExchangeOptions {
  // The reply must have arrived by then (Connection::DeadlineAfter); 0: the receive time-out.
  std::int64_t deadlineMicros = 0;
  // Told whether the viewer's confirmation proved the code, before anything answers it: false
  // stops the exchange there (kWrongCode or kHeld), so a guess is counted before its verdict is
  // sent. Empty: every proof is let in.
  std::function<bool(bool proved)> judge;
};

// Answers a HELLO that asks for encryption: sends the key share, reads the reply and sends the
// confirmation. `code`: the code the host requires, empty when it requires none. Sends no refusal:
// the caller does, as for a clear-text HELLO.
HostExchange RunHostExchange(Connection& connection, const SecureContext& context, std::string_view code,
                             const HostExchangeOptions& options = {});

struct ViewerExchange {
  enum class Outcome {
    kEstablished,  // the connection is sealed from now on
    kHostUnproven, // the host's confirmation failed: it does not know the code (or is not the host)
    kRefused,      // the host sent refusal `refusal` in place of the next step
    kNotOffered,   // the host answered as one without encryption; its frame is in header/payload
    kBroken,       // a malformed or unexpected message
    kFailed,       // the host went away, fell silent or a send failed
  };
  Outcome outcome = Outcome::kFailed;
  bool verified = false;
  bool offered = false;  // the host sent its key share: it has the extension
  std::uint32_t refusal = 0;
  FrameHeader header;
  Bytes payload;
};

// After a HELLO with msg::kHelloSecure has gone out: reads the host's answer (under the
// connection's receive time-out) and completes the exchange. `code`: what the user typed.
ViewerExchange RunViewerExchange(Connection& connection, const SecureContext& context, std::string_view code);

}  // namespace tvx
