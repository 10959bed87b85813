/*
 * Test helpers that stand in for a viewer: each TestChannel holds one Connection, dials the host
 * on loopback and reads and writes whole frames. Open dials and then sends the encoded HELLO as
 * the first frame, so Dial or DialFrom must come before any Send. WaitFor and ClosedEventually
 * keep calling Receive with whatever is left of one deadline taken from NowMicros.
 * ClosedWithoutReply tells a closed connection from a time-out by how long the failed Receive
 * took. TestViewer::Join opens the picture and pointer channels one after the other with the same
 * nonce, name and code.
 */
#include "test_viewer.h"

#include "foundation/clock.h"
#include "net/dial.h"
#include "net/socket_api.h"

namespace tvx::testing {

bool TestChannel::Dial(std::uint16_t port, const std::wstring& host) {
  std::wstring error;
  // Waits at most 3000 ms; the error text is dropped and only success is reported.
  return tvx::Dial(*connection_, host, port, 3000, error);
}

bool TestChannel::DialFrom(std::uint16_t port, const std::wstring& source) {
  std::vector<sock::ResolvedAddress> local;
  std::vector<sock::ResolvedAddress> remote;
  // Port 0 leaves the local port to the system; only the first resolved address of each side is
  // used.
  if (sock::Resolve(source, 0, true, local) != 0 || local.empty()) return false;
  if (sock::Resolve(L"127.0.0.1", port, true, remote) != 0 || remote.empty()) return false;
  const sock::Handle s = sock::Create(remote[0].family, remote[0].type, remote[0].protocol);
  if (s == sock::kInvalid) return false;
  // Binding before connecting fixes the source address that the host sees for this peer.
  if (sock::Bind(s, local[0].address.data(), local[0].address.size()) != 0) {
    sock::Close(s);
    return false;
  }
  // From here on the socket is given to connection_, so the failure path below closes it through
  // connection_ and not with sock::Close.
  connection_->Attach(s);
  if (sock::Connect(s, remote[0].address.data(), remote[0].address.size()) == 0) return true;
  // A connect that is still pending is waited on for up to 3000 ms until the socket is writable,
  // and PendingError then says whether it succeeded.
  if (!sock::IsConnectPending(sock::LastError()) || sock::WaitSocket(s, sock::WaitFor::kWrite, 3000) != sock::WaitResult::kReady ||
      sock::PendingError(s) != 0) {
    connection_->Close();
    return false;
  }
  return true;
}

bool TestChannel::Open(std::uint16_t port, const Hello& hello, const std::wstring& host) {
  return Dial(port, host) && Send(msg::kHello, Encode(hello), hello.frameFlags);
}

bool TestChannel::Send(std::uint16_t type, const Bytes& payload, std::uint16_t flags) {
  return connection_->SendFrame(type, flags, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

bool TestChannel::Receive(FrameHeader& header, Bytes& payload, std::uint32_t timeoutMs) {
  connection_->SetReceiveTimeout(timeoutMs);
  return connection_->ReceiveFrame(header, payload);
}

bool TestChannel::WaitFor(std::uint16_t type, Bytes& payload, std::uint32_t timeoutMs, FrameHeader* header) {
  // The deadline is in microseconds: with 5000 ms, end is now plus 5,000,000.
  const std::int64_t end = NowMicros() + static_cast<std::int64_t>(timeoutMs) * 1000;
  FrameHeader h;
  for (;;) {
    // The remaining time is cut down to whole milliseconds, so with under 1 ms left the loop gives
    // up and never calls Receive with 0. Each Receive gets only what is left, so the whole wait
    // stays within timeoutMs.
    const std::int64_t left = (end - NowMicros()) / 1000;
    if (left <= 0) return false;
    if (!Receive(h, payload, static_cast<std::uint32_t>(left))) return false;
    // Frames of other types are thrown away, and payload is overwritten on every pass.
    if (h.type == type) {
      if (header) *header = h;
      return true;
    }
  }
}

std::uint32_t TestChannel::RefusalReason(std::uint32_t timeoutMs) {
  FrameHeader header;
  Bytes payload;
  // A time-out, a close or a first frame of any other type all give 0.
  if (!Receive(header, payload, timeoutMs) || header.type != msg::kRefusal) return 0;
  Refusal refusal;
  Decode(payload, refusal);
  // The host closes after a refusal.
  return ClosedWithoutReply(timeoutMs) ? refusal.reason : 0;
}

bool TestChannel::ClosedWithoutReply(std::uint32_t timeoutMs) {
  const std::int64_t start = NowMicros();
  FrameHeader header;
  Bytes payload;
  // Any frame that arrives, of any type, means the host replied.
  if (Receive(header, payload, timeoutMs)) return false;
  // A receive time-out is not a close.
  return NowMicros() - start < static_cast<std::int64_t>(timeoutMs) * 1000;
}

bool TestChannel::ClosedEventually(std::uint32_t timeoutMs) {
  const std::int64_t end = NowMicros() + static_cast<std::int64_t>(timeoutMs) * 1000;
  FrameHeader header;
  Bytes payload;
  for (;;) {
    const std::int64_t left = (end - NowMicros()) / 1000;
    if (left <= 0) return false;
    // Frames are read and dropped until Receive fails. A failure before the deadline counts as a
    // close, and one at the deadline counts as a time-out.
    if (!Receive(header, payload, static_cast<std::uint32_t>(left))) return NowMicros() < end;
  }
}

void TestChannel::Close() {
  connection_->Shutdown();
  connection_->Close();
}

Hello MakeHello(std::uint8_t channel, std::uint64_t nonce, const std::string& name, const std::string& code) {
  Hello hello;
  hello.channel = channel;
  hello.nonce = nonce;
  hello.name = name;
  hello.code = code;
  return hello;
}

bool TestViewer::Join(std::uint16_t port, std::uint64_t nonce, const std::string& name, const std::string& code,
                      bool pointerFirst) {
  // && stops early, so the second channel is never opened when the first fails.
  if (pointerFirst) {
    return pointer.Open(port, MakeHello(kPointerChannel, nonce, name, code)) &&
           picture.Open(port, MakeHello(kPictureChannel, nonce, name, code));
  }
  return picture.Open(port, MakeHello(kPictureChannel, nonce, name, code)) &&
         pointer.Open(port, MakeHello(kPointerChannel, nonce, name, code));
}

}  // namespace tvx::testing
