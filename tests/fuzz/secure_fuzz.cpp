// Arbitrary bytes against both ends of the key exchange and against the record layer. The first
// byte picks the target. Beyond not crashing, what must hold: nobody without the code gets as far
// as keys, a record nobody sealed never opens, and what is sealed opens once, unchanged, and not
// at all after any change.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/secure_handshake.h"
#include "net/secure_record.h"

namespace {

using tvx::ByteSpan;
using tvx::Bytes;
using tvx::SecureStatus;

tvx::SecureContext Context() { return tvx::SecureContext{0x0102030405060708ull, 1, "Fuzz", "123456789"}; }

tvx::RecordKey FixedKey() {
  std::uint8_t bytes[tvx::kRecordKeySize];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return tvx::RecordKey(std::span<const std::uint8_t, tvx::kRecordKeySize>(bytes));
}

std::uint16_t TypeOf(ByteSpan& in) {
  if (in.size() < 2) return 0;
  const auto type = static_cast<std::uint16_t>(in[0] | in[1] << 8);
  in = in.subspan(2);
  return type;
}

// Splits off a first part whose length the first byte gives.
ByteSpan FirstPart(ByteSpan& in) {
  if (in.empty()) return {};
  const std::size_t length = std::min<std::size_t>(in[0], in.size() - 1);
  const ByteSpan part = in.subspan(1, length);
  in = in.subspan(1 + length);
  return part;
}

bool Opens(const tvx::RecordKey& send, const tvx::RecordKey& receive) {
  tvx::RecordSealer sealer(send);
  tvx::RecordOpener opener(receive);
  const Bytes plain{1, 2, 3};
  Bytes payload;
  tvx::FrameHeader header;
  return sealer.Seal(0x30, 0, plain, payload, header) == tvx::RecordError::kNone &&
         opener.Open(header, payload) == tvx::RecordError::kNone && payload == plain;
}

void HostAgainstBytes(ByteSpan in) {
  tvx::HostHandshake host(Context(), "K7Q2ZP");
  if (host.Start().status != SecureStatus::kContinue) std::abort();
  const std::uint16_t type = TypeOf(in);
  const SecureStatus status = host.Receive(type, in).status;
  if (status == SecureStatus::kEstablished || status == SecureStatus::kContinue) std::abort();
}

void ViewerAgainstBytes(ByteSpan in) {
  tvx::ViewerHandshake viewer(Context(), "K7Q2ZP");
  const std::uint16_t firstType = TypeOf(in);
  const ByteSpan first = FirstPart(in);
  const tvx::SecureStep step = viewer.Receive(firstType, first);
  if (step.status == SecureStatus::kEstablished) std::abort();
  if (step.status == SecureStatus::kContinue && step.send.size() != tvx::kKeyReplySize) std::abort();
  const std::uint16_t secondType = TypeOf(in);
  if (viewer.Receive(secondType, in).status == SecureStatus::kEstablished) std::abort();
}

void OpenerAgainstBytes(ByteSpan in) {
  if (in.size() < 4) return;
  tvx::FrameHeader header;
  header.type = static_cast<std::uint16_t>(in[0] | in[1] << 8);
  header.flags = static_cast<std::uint16_t>(in[2] | in[3] << 8);
  Bytes payload(in.begin() + 4, in.end());
  header.length = static_cast<std::uint32_t>(payload.size());
  tvx::RecordOpener opener(FixedKey());
  if (opener.Open(header, payload) == tvx::RecordError::kNone) std::abort();
}

void SealThenChange(ByteSpan in) {
  if (in.size() < 2) return;
  const std::size_t at = in[0] | in[1] << 8;
  const ByteSpan plain = in.subspan(2);
  tvx::RecordSealer sealer(FixedKey());
  tvx::RecordOpener opener(FixedKey());
  Bytes sealed;
  tvx::FrameHeader header;
  if (sealer.Seal(0x82, 1, plain, sealed, header) != tvx::RecordError::kNone) std::abort();
  Bytes changed = sealed;
  changed[at % changed.size()] ^= 0x01;
  tvx::RecordOpener other(FixedKey());
  if (other.Open(header, changed) != tvx::RecordError::kForged) std::abort();
  if (opener.Open(header, sealed) != tvx::RecordError::kNone) std::abort();
  if (!std::equal(sealed.begin(), sealed.end(), plain.begin(), plain.end())) std::abort();
}

// A whole exchange with one byte of one message changed in flight: whatever the outcome, two ends
// that both finish must hold matching keys.
void ExchangeWithOneChange(ByteSpan in) {
  if (in.size() < 4) return;
  const int message = in[0] % 4;  // 3: nothing changed
  const std::size_t at = in[1] | in[2] << 8;
  const std::uint8_t mask = in[3] == 0 ? 1 : in[3];
  auto change = [&](int index, Bytes& payload) {
    if (index == message && !payload.empty()) payload[at % payload.size()] ^= mask;
  };
  tvx::HostHandshake host(Context(), "K7Q2ZP");
  tvx::ViewerHandshake viewer(Context(), "k7q2zp");
  tvx::SecureStep offer = host.Start();
  change(0, offer.send);
  tvx::SecureStep reply = viewer.Receive(offer.sendType, offer.send);
  if (reply.status != SecureStatus::kContinue) {
    if (message == 3) std::abort();
    return;
  }
  change(1, reply.send);
  tvx::SecureStep confirm = host.Receive(reply.sendType, reply.send);
  if (confirm.status != SecureStatus::kEstablished) {
    if (message == 3) std::abort();
    return;
  }
  change(2, confirm.send);
  if (viewer.Receive(confirm.sendType, confirm.send).status != SecureStatus::kEstablished) {
    if (message == 3) std::abort();
    return;
  }
  if (message != 3) std::abort();  // a changed message that still establishes is a forgery
  if (!Opens(host.keys().send, viewer.keys().receive) || !Opens(viewer.keys().send, host.keys().receive)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const ByteSpan in(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: HostAgainstBytes(in); break;
    case 1: ViewerAgainstBytes(in); break;
    case 2: OpenerAgainstBytes(in); break;
    case 3: SealThenChange(in); break;
    case 4: ExchangeWithOneChange(in); break;
  }
  return 0;
}
