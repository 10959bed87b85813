/*
 * Helpers that run the viewer side of the encrypted greeting over a TestChannel, then let tests
 * write to the socket underneath the channel's seal. OpenSecure sends the HELLO, then feeds each
 * received frame into a ViewerHandshake and answers every kContinue step until the handshake
 * settles. Once the handshake is established, it installs a frame seal on the connection and
 * returns the keys. With those keys, SealedFrame builds a sealed frame for any record number, and
 * SendRawBytes puts such bytes on the wire past the seal.
 */
#include "secure_test_viewer.h"

#include "net/secure_channel.h"
#include "net/socket_api.h"

namespace tvx::testing {

SecureGreeting OpenSecure(TestChannel& channel, std::uint16_t port, Hello hello, const std::string& code,
                          std::uint32_t timeoutMs, const std::wstring& source) {
  SecureGreeting result;
  // The code is cleared from the HELLO before it is encoded and is given only to the handshake, so
  // it is never sent.
  hello.code.clear();
  // The secure flag is added to the HELLO's own frame flags; a failed dial or send returns the
  // default result, whose status is kBroken.
  if (!(source.empty() ? channel.Dial(port) : channel.DialFrom(port, source)) || !channel.Send(msg::kHello, Encode(hello), msg::kHelloSecure | hello.frameFlags)) return result;
  ViewerHandshake handshake(SecureContextOf(hello), code);
  for (;;) {
    FrameHeader header;
    Bytes payload;
    // A failed or timed-out receive returns the status and refusal of the last step handled, or
    // kBroken if none was.
    if (!channel.Receive(header, payload, timeoutMs)) return result;
    const SecureStep step = handshake.Receive(header.type, payload);
    result.status = step.status;
    result.refusal = step.refusal;
    if (step.status == SecureStatus::kContinue) {
      // A failed send here returns with this step's kContinue status, which tells the caller the
      // exchange stopped midway.
      if (!channel.Send(step.sendType, step.send)) return result;
      continue;
    }
    if (step.status == SecureStatus::kEstablished) {
      result.keys = handshake.keys();
      // From here on the connection seals what the channel sends, so later tests talk encrypted
      // without further setup.
      channel.connection().StartSealing(MakeFrameSeal(result.keys));
    }
    return result;
  }
}

bool SendRawBytes(TestChannel& channel, const Bytes& bytes) {
  const Connection::SocketUse use = channel.connection().Use();
  if (!use) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::int64_t n = sock::SendSome(use.handle(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && sock::IsWouldBlock(sock::LastError())) {
      sock::WaitSocket(use.handle(), sock::WaitFor::kWrite, 100);
    } else {
      return false;
    }
  }
  return true;
}

Bytes SealedFrame(const RecordKey& key, std::uint64_t counter, std::uint16_t type, const Bytes& plain) {
  // A sealer numbers its records from 0: skip to `counter` with throwaway records.
  RecordSealer sealer(key);
  Bytes sealed;
  FrameHeader header;
  // Runs counter + 1 seals, so the last is record number counter: counter 2 seals records 0, 1 and
  // 2, and the frame takes what the final call left in sealed and header.
  for (std::uint64_t i = 0; i <= counter; ++i) sealer.Seal(type, 0, plain, sealed, header);
  Bytes frame(kFrameHeaderSize);
  // The header fills the first kFrameHeaderSize bytes, and the sealed record is appended after it.
  WriteFrameHeader(header, frame.data());
  frame.insert(frame.end(), sealed.begin(), sealed.end());
  return frame;
}

}  // namespace tvx::testing
