// The key exchange that opens an encrypted channel, one state machine for each side, without
// sockets: each takes the type and payload of a received frame and says what to send and how far
// the exchange has come. Messages and their layouts: net/secure_messages.h.
//
// The exchange is CPace (net/cpace.h) keyed by the access code, upper-cased as the clear-text code
// check compares it, or by an empty code when the host requires none (then the channel is
// encrypted against listeners but nobody is verified). The host is the initiator, the viewer the
// responder. What the two ends must agree on is bound in:
//   sid = the session nonce of the HELLO (8 bytes, little-endian);
//   CI  = lv_cat("TavrixViewerChannel", channel byte, relay ID, viewer name) from the HELLO;
//   ADa = suite and flags of the key share, ADb = suite of the key reply.
// A different code, nonce, channel, name or relay ID on the two ends gives different keys, and the
// confirmation tags (HMAC-SHA-512 under a key from the ISK, over each side's own share and data)
// fail: the viewer's tag is checked first, by the host, which then refuses with reason 1.
//
// Record keys: HMAC-SHA-512(ISK, label) cut to 32 bytes, one label per direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/cpace.h"
#include "net/message_types.h"
#include "net/picture_messages.h"
#include "net/secure_messages.h"
#include "net/secure_record.h"

namespace tvx {

// What both ends take from the viewer's HELLO, as the host decodes it.
struct SecureContext {
  std::uint64_t nonce = 0;
  std::uint8_t channel = 0;  // the byte as sent, not only 0 or 1
  std::string viewerName;
  std::string relayId;
};
// From a HELLO, with its fields cut as they are on the wire, so the viewer (from what it sends)
// and the host (from what it receives) arrive at the same context.
SecureContext SecureContextOf(const Hello& hello);
Bytes SecureSessionId(const SecureContext& context);
Bytes SecureChannelId(const SecureContext& context);
// The password of the exchange: the code with a..z upper-cased, every other byte as it is.
std::string CodeSecret(std::string_view code);

struct SessionKeys {
  RecordKey send;     // seals what this side sends
  RecordKey receive;  // opens what the other side sends
  bool verified = false;  // false when the exchange ran with an empty code
};

enum class SecureStatus {
  kContinue,     // send `send` and wait for the next frame
  kEstablished,  // send `send` if there is one; from now on every frame is sealed with keys()
  kWrongCode,    // the confirmation failed: the two ends do not share the code (or the context)
  kRefused,      // viewer: the host sent refusal `refusal` in place of the next step
  kNotOffered,   // viewer: the host answered as a host without encryption (the frame is its own)
  kBroken,       // a malformed, invalid or unexpected message: end the connection
};

struct SecureStep {
  SecureStatus status = SecureStatus::kBroken;
  std::uint16_t sendType = 0;  // 0: nothing to send
  Bytes send;
  std::uint32_t refusal = 0;
};

class HostHandshake {
 public:
  // `code`: the code the host requires, empty when it requires none.
  HostHandshake(const SecureContext& context, std::string_view code);
  ~HostHandshake();

  // The key share, to send in answer to a HELLO that asks for encryption.
  SecureStep Start();
  // The viewer's answer: kEstablished with the key confirm to send, kWrongCode (send refusal 1)
  // or kBroken.
  SecureStep Receive(std::uint16_t type, ByteSpan payload);

  // Valid after kEstablished; all zero before.
  const SessionKeys& keys() const { return keys_; }

 private:
  enum class State { kNew, kOffered, kDone, kFailed };
  SecureStep Fail(SecureStatus status);

  State state_ = State::kNew;
  Bytes sid_;
  Bytes ci_;
  std::string prs_;
  cpace::Scalar y_;
  KeyShare share_;
  SessionKeys keys_;
};

class ViewerHandshake {
 public:
  // `code`: the code the user typed (used only when the host says it requires one).
  ViewerHandshake(const SecureContext& context, std::string_view code);
  ~ViewerHandshake();

  // Frames from the host after the HELLO: the key share (kContinue, with the key reply to send),
  // then the key confirm (kEstablished). A refusal gives kRefused; any other frame in place of
  // the key share gives kNotOffered.
  SecureStep Receive(std::uint16_t type, ByteSpan payload);

  // Valid after kEstablished; all zero before.
  const SessionKeys& keys() const { return keys_; }

 private:
  enum class State { kAwaitShare, kAwaitConfirm, kDone, kFailed };
  SecureStep Fail(SecureStatus status, std::uint32_t refusal = 0);

  State state_ = State::kAwaitShare;
  Bytes sid_;
  Bytes ci_;
  std::string code_;
  std::array<std::uint8_t, kConfirmTagSize> expected_{};  // the host's tag, once known
  SessionKeys pending_;  // until the host's tag proves them
  SessionKeys keys_;
};

}  // namespace tvx
