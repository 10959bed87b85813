// Arbitrary bytes against the chat and files messages and against the files exchange. The first
// byte picks the target. A message that decodes must survive a second trip unchanged; the exchange,
// fed any frames in any order on both of its sides, must never write past a file's declared size,
// never hold more than it may, and leave no partial file once the connection is gone.
#include <cstdint>
#include <cstdlib>

#include "../transfer/fake_file_store.h"
#include "net/transfer_messages.h"
#include "transfer/file_exchange.h"

namespace {

using tvx::ByteSpan;
using tvx::Bytes;

template <class Record>
void Check(ByteSpan payload) {
  Record record{};
  if (!Decode(payload, record)) return;
  Record again{};
  if (!Decode(ByteSpan(Encode(record)), again)) std::abort();
  if (!(again == record)) std::abort();
}

void CheckChunk(ByteSpan payload) {
  tvx::FileChunk chunk;
  if (!Decode(payload, chunk)) return;
  if (chunk.data.empty() || chunk.data.data() < payload.data() ||
      chunk.data.data() + chunk.data.size() != payload.data() + payload.size()) {
    std::abort();
  }
  const Bytes again = Encode(chunk);
  if (again.size() != payload.size() || !std::equal(again.begin(), again.end(), payload.begin())) std::abort();
}

// Frames of u16 type, u16 length and the payload, cut where the input ends. Type 0 is a step of
// our own side instead: the next frame it would send, our person's answer, a cancel, a new offer.
void RunExchange(ByteSpan in) {
  tvx::testing::FakeDisk disk;
  disk.spaceLeft = 1u << 20;
  disk.sources["/s/a.bin"] = Bytes(70000, 0x5A);
  disk.sources["/s/b.bin"] = Bytes(3, 1);
  tvx::testing::FakeFileStore store(disk);
  {
    tvx::FileExchange exchange(store, L"Fuzz", "/d");
    std::wstring error;
    exchange.Offer({{"/s/a.bin", L"a.bin", 70000}, {"/s/b.bin", L"b.bin", 3}}, error);
    std::size_t at = 0;
    while (at + 4 <= in.size()) {
      const std::uint16_t type = static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
      const std::size_t length = std::min<std::size_t>(in[at + 2] | in[at + 3] << 8, in.size() - at - 4);
      const ByteSpan payload = in.subspan(at + 4, length);
      at += 4 + length;
      if (type == 0) {
        const std::uint8_t step = payload.empty() ? 0 : payload[0];
        const std::uint32_t offer = payload.size() > 1 ? payload[1] % 4 : 1;
        tvx::OutgoingFrame frame;
        switch (step % 5) {
          case 0: exchange.NextFrame(frame); break;
          case 1: exchange.Answer(offer, true); break;
          case 2: exchange.Answer(offer, false); break;
          case 3: exchange.Cancel(step & 0x10 ? tvx::TransferDirection::kSending : tvx::TransferDirection::kReceiving, offer); break;
          default: exchange.Offer({{"/s/b.bin", L"b.bin", 3}}, error); break;
        }
        continue;
      }
      if (!exchange.Receive(type, payload)) break;
      if (exchange.QueuedBytes() > (2u << 20)) std::abort();
      for (const tvx::TransferStatus& status : exchange.Statuses()) {
        if (status.doneBytes > status.totalBytes) std::abort();
      }
    }
    exchange.ConnectionLost();
    if (disk.partials != 0) std::abort();
  }
  if (disk.partials != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const ByteSpan payload(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0: Check<tvx::SessionExtras>(payload); break;
    case 1: Check<tvx::ChatSay>(payload); break;
    case 2: Check<tvx::ChatLineMessage>(payload); break;
    case 3: {
      Check<tvx::FileOffer>(payload);
      tvx::FileOffer offer;
      if (Decode(payload, offer)) (void)tvx::OfferLimitsHold(offer);
      break;
    }
    case 4: Check<tvx::FileAnswer>(payload); break;
    case 5: CheckChunk(payload); break;
    case 6: Check<tvx::FileEnd>(payload); break;
    case 7: Check<tvx::FileCancel>(payload); break;
    case 8: Check<tvx::FileProgress>(payload); break;
    case 9: Check<tvx::FileComplete>(payload); break;
    case 10: {
      tvx::FilesTicket ticket{};
      if (tvx::DecodeFilesTicket(payload, ticket) && payload.size() != ticket.size()) std::abort();
      break;
    }
    default: RunExchange(payload); break;
  }
  return 0;
}
