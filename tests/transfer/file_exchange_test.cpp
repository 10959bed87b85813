/*
 * Drives two FileExchange objects, one sending and one receiving, against in-memory fake disks,
 * and checks what each side reports and what ends up on the receiving disk. ExchangePair owns both
 * sides and their stores. Offer puts generated file contents on the sender's disk before offering
 * them. Pump hands frames across in both directions, after an optional tamper hook that can alter
 * or drop sender frames. It also counts frame types and chunk bytes, which the tests use as
 * evidence. Statuses are read back by offer number, so every test works through public calls and
 * the counters alone.
 */
#include "transfer/file_exchange.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_file_store.h"
#include "transfer/stream_hash.h"

namespace tvx {
namespace {

using testing::FakeDisk;
using testing::FakeFileStore;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  // The i >> 11 term shifts the pattern by one every 2048 bytes. Without it the bytes would repeat
  // every 256 positions, because 31 * 256 is 0 modulo 256, and a chunk written at the wrong offset
  // could still match by chance.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 11));
  return bytes;
}

// A sender and a receiver wired back to back, each with a disk in memory. Frames from the sender
// pass `tamper` on their way, which may change them or drop them (false).
struct ExchangePair {
  // Each side has its own disk, so `placed` and `partials` on receiverDisk show only what the
  // receiver did.
  FakeDisk senderDisk;
  FakeDisk receiverDisk;
  FakeFileStore senderStore{senderDisk};
  FakeFileStore receiverStore{receiverDisk};
  FileExchange sender{senderStore, L"Ana", "/home/ana"};
  FileExchange receiver{receiverStore, L"Ben", "/downloads"};
  // Runs before Receive and sees every sender frame. Returning false drops the frame, but it has
  // already been counted in sentTypes and chunkBytes.
  std::function<bool(OutgoingFrame&)> tamper;
  std::map<std::uint16_t, int> sentTypes;   // by the sender, as it sent them
  std::map<std::uint16_t, int> replyTypes;  // by the receiver
  // Counted before tamper, so dropped or lengthened chunks still add their original data size.
  std::uint64_t chunkBytes = 0;             // chunk data the sender sent

  // Each file gets the next seed (1, 2, ...), so files of equal size still differ. The wide name
  // is made by widening each char, which is exact only for ASCII names. On refusal this returns 0,
  // and the failure message shows only the error's length.
  std::uint32_t Offer(const std::vector<std::pair<std::string, std::size_t>>& files) {
    std::vector<OfferedFile> offered;
    std::uint8_t seed = 1;
    for (const auto& [name, size] : files) {
      const std::filesystem::path path = std::filesystem::path("/home/ana") / name;
      senderDisk.sources[path] = Pattern(size, seed++);
      offered.push_back({path, std::wstring(name.begin(), name.end()), size});
    }
    std::wstring error;
    const std::uint32_t offer = sender.Offer(std::move(offered), error);
    EXPECT_NE(offer, 0u) << error.size();
    return offer;
  }

  // Moves frames both ways until both are quiet or `limit` frames of the sender's have passed.
  // Without `replies` the receiver's frames are held back (never delivered).
  void Pump(int limit = 1 << 30, bool replies = true) {
    // Stops after a round in which neither side produced a frame, or once `limit` sender frames
    // have been taken. Receiver frames never count against the limit.
    for (bool moved = true; moved && limit > 0;) {
      moved = false;
      OutgoingFrame frame;
      while (limit > 0 && sender.NextFrame(frame)) {
        moved = true;
        --limit;
        ++sentTypes[frame.type];
        // Payload size minus the fixed header is the file data carried by the chunk.
        if (frame.type == kFileChunk) chunkBytes += frame.payload.size() - kFileChunkHeaderSize;
        if (tamper && !tamper(frame)) continue;
        // ASSERT_TRUE only leaves Pump, not the test, when Receive reports that the connection
        // must end.
        ASSERT_TRUE(receiver.Receive(frame.type, ByteSpan(frame.payload)));
      }
      // Returns after a single sender round: the sender stops when NextFrame has nothing more to
      // give, for example when its window is full.
      if (!replies) return;
      while (receiver.NextFrame(frame)) {
        moved = true;
        ++replyTypes[frame.type];
        ASSERT_TRUE(sender.Receive(frame.type, ByteSpan(frame.payload)));
      }
    }
  }

  // The offer goes over and the receiver's person accepts it; nothing else moves.
  void OfferAccepted(std::uint32_t offer) {
    // Assumes the sender's first queued frame is the offer. No chunk is pulled here, so the caller
    // decides how chunks move afterwards.
    OutgoingFrame frame;
    ASSERT_TRUE(sender.NextFrame(frame));
    ASSERT_TRUE(receiver.Receive(frame.type, ByteSpan(frame.payload)));
    ASSERT_TRUE(receiver.Answer(offer, true));
    ASSERT_TRUE(receiver.NextFrame(frame));
    ASSERT_TRUE(sender.Receive(frame.type, ByteSpan(frame.payload)));
  }

  // Returns the first status with that offer number. A missing one records a failure and returns a
  // default status, so the test keeps running and reports the mismatches that follow.
  static TransferStatus Only(const FileExchange& exchange, std::uint32_t offer) {
    for (const TransferStatus& status : exchange.Statuses()) {
      if (status.offer == offer) return status;
    }
    ADD_FAILURE() << "no transfer " << offer;
    return {};
  }
  TransferStatus Sent(std::uint32_t offer) const { return Only(sender, offer); }
  TransferStatus Received(std::uint32_t offer) const { return Only(receiver, offer); }
};

TEST(FileExchangeTest, AcceptedFilesArriveWholeAndInPlace) {
  ExchangePair pair;
  // Empty, one byte, two chunks and a bit, and a name that is taken already.
  pair.receiverDisk.placed["/downloads/taken.txt"] = Bytes{'o', 'l', 'd'};
  // The total is 0 + 1 + 140000 + 5 = 140006. 140000 bytes need three 64 KiB chunks, because two
  // cover only 131072.
  const std::uint32_t offer = pair.Offer({{"empty.dat", 0}, {"one.bin", 1}, {"big.bin", 140000}, {"taken.txt", 5}});
  pair.Pump();
  TransferStatus received = pair.Received(offer);
  ASSERT_EQ(received.state, TransferState::kWaitingForDecision);
  EXPECT_EQ(received.peerName, L"Ana");
  EXPECT_EQ(received.totalBytes, 140006u);
  ASSERT_EQ(received.files.size(), 4u);
  EXPECT_EQ(received.files[2].name, L"big.bin");
  EXPECT_EQ(pair.Sent(offer).state, TransferState::kWaitingForAnswer);
  // The first Pump leaves the offer waiting, so no file data may have left the sender yet.
  EXPECT_EQ(pair.sentTypes[kFileChunk], 0) << "nothing before the answer";

  ASSERT_TRUE(pair.receiver.Answer(offer, true));
  // The second Answer on an offer already decided returns false and changes nothing.
  EXPECT_FALSE(pair.receiver.Answer(offer, true)) << "decided once";
  pair.Pump();

  const TransferStatus sent = pair.Sent(offer);
  received = pair.Received(offer);
  EXPECT_EQ(sent.state, TransferState::kComplete);
  EXPECT_EQ(received.state, TransferState::kComplete);
  EXPECT_EQ(sent.doneBytes, 140006u);
  EXPECT_EQ(received.doneBytes, 140006u);
  EXPECT_EQ(received.folder, "/downloads");
  const std::vector<std::filesystem::path> saved = {"/downloads/empty.dat", "/downloads/one.bin", "/downloads/big.bin",
                                                    "/downloads/taken (2).txt"};
  EXPECT_EQ(received.saved, saved);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // Compares by index, which relies on received.files and received.saved keeping the order of
    // the offer.
    EXPECT_EQ(pair.receiverDisk.placed[saved[i]], pair.senderDisk.sources[std::filesystem::path("/home/ana") /
                                                                          received.files[i].name])
        << i;
  }
  // The file that already had the name is left untouched, and the newcomer was saved under the
  // numbered name "taken (2).txt".
  EXPECT_EQ(pair.receiverDisk.placed["/downloads/taken.txt"], (Bytes{'o', 'l', 'd'}));
  // No temporary file outlives a finished transfer.
  EXPECT_EQ(pair.receiverDisk.partials, 0);
  // Files of no bytes have no chunks; every file has its end.
  EXPECT_EQ(pair.sentTypes[kFileChunk], 0 + 1 + 3 + 1);
  EXPECT_EQ(pair.sentTypes[kFileEnd], 4);
  // A single completion reply covers the whole four-file offer.
  EXPECT_EQ(pair.replyTypes[kFileComplete], 1);
}

TEST(FileExchangeTest, DeclinedOffersSendNothing) {
  for (const bool cancelInstead : {false, true}) {
    ExchangePair pair;
    const std::uint32_t offer = pair.Offer({{"a.bin", 100000}});
    pair.Pump();
    if (cancelInstead) {
      // Cancelling before any decision is reported to both sides like a decline, with the same
      // message.
      pair.receiver.Cancel(TransferDirection::kReceiving, offer);
    } else {
      ASSERT_TRUE(pair.receiver.Answer(offer, false));
    }
    pair.Pump();
    EXPECT_EQ(pair.Sent(offer).state, TransferState::kDeclined);
    EXPECT_EQ(pair.Sent(offer).message, L"The files were declined.");
    EXPECT_EQ(pair.Received(offer).state, TransferState::kDeclined);
    EXPECT_EQ(pair.sentTypes[kFileChunk], 0);
    EXPECT_EQ(pair.sentTypes[kFileEnd], 0);
    EXPECT_EQ(pair.receiverDisk.partials, 0);
    EXPECT_TRUE(pair.receiverDisk.placed.empty());
  }
}

TEST(FileExchangeTest, AnswersGivenInAdvance) {
  for (const bool accept : {true, false}) {
    ExchangePair pair;
    // Set before the offer arrives, so the decision is made on receipt without an Answer call.
    pair.receiver.SetAutoAnswer(accept);
    const std::uint32_t offer = pair.Offer({{"a.bin", 10}});
    pair.Pump();
    EXPECT_EQ(pair.Sent(offer).state, accept ? TransferState::kComplete : TransferState::kDeclined);
    EXPECT_EQ(pair.receiverDisk.placed.size(), accept ? 1u : 0u);
  }
}

// Each way a sender can break the rules ends only that transfer: both sides show the reason, the
// partial file is gone, and the next offer on the same exchange goes through.
TEST(FileExchangeTest, BrokenRulesEndOnlyThatTransfer) {
  using Change = std::function<bool(OutgoingFrame&, int& chunks)>;
  // Touches only offer frames. It decodes the offer, lets the case change it, and encodes it
  // again, so the frame stays well formed while its content breaks a rule.
  const auto rewriteOffer = [](auto change) {
    return [change](OutgoingFrame& frame, int&) {
      if (frame.type != kFileOffer) return true;
      FileOffer offer;
      EXPECT_TRUE(Decode(ByteSpan(frame.payload), offer));
      change(offer);
      frame.payload = Encode(offer);
      return true;
    };
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> files;
    Change change;
    std::uint32_t reason;
  };
  const Case cases[] = {
      {"more data than announced", {{"a.bin", 5}},
       [](OutgoingFrame& f, int&) {
         // A 5-byte file fits in one chunk, and the added byte makes it 6.
         if (f.type == kFileChunk) f.payload.push_back(0);
         return true;
       },
       kTransferTooMuchData},
      {"more data than announced, in a later chunk", {{"a.bin", 65537}},
       [](OutgoingFrame& f, int& chunks) {
         // 65537 bytes are sent as 65536 + 1. The extra byte goes on the second chunk, so the
         // excess shows only against the running total.
         if (f.type == kFileChunk && ++chunks == 2) f.payload.push_back(0);
         return true;
       },
       kTransferTooMuchData},
      {"a chunk missing", {{"a.bin", 140000}},
       [](OutgoingFrame& f, int& chunks) { return f.type != kFileChunk || ++chunks != 1; }, kTransferOutOfOrder},
      {"the last chunk missing before the end", {{"a.bin", 70000}},
       [](OutgoingFrame& f, int& chunks) { return f.type != kFileChunk || ++chunks != 2; }, kTransferOutOfOrder},
      {"a chunk for a later file", {{"a.bin", 10}, {"b.bin", 10}},
       [](OutgoingFrame& f, int&) {
         // The byte at payload offset 4 is set to 1, which in this case moves the chunk to the
         // second file while the first is still open.
         if (f.type == kFileChunk) f.payload[4] = 1;
         return true;
       },
       kTransferOutOfOrder},
      {"an end for a later file", {{"a.bin", 0}, {"b.bin", 10}},
       [](OutgoingFrame& f, int&) {
         // The first file has no data, so its end is the first file frame sent. Pointing it at the
         // second file is out of order.
         if (f.type == kFileEnd) f.payload[4] = 1;
         return true;
       },
       kTransferOutOfOrder},
      {"a damaged byte", {{"a.bin", 70000}},
       [](OutgoingFrame& f, int& chunks) {
         // Flips one bit in byte 100 of the second chunk's data. The length stays right, so only
         // the content check can catch it.
         if (f.type == kFileChunk && ++chunks == 2) f.payload[kFileChunkHeaderSize + 100] ^= 0x40;
         return true;
       },
       kTransferDamaged},
      {"a name that climbs out of the folder", {{"a.bin", 10}},
       rewriteOffer([](FileOffer& o) { o.files[0].name = "..\\..\\x.exe"; }), kTransferBadName},
      {"a name from the root", {{"a.bin", 10}},
       rewriteOffer([](FileOffer& o) { o.files[0].name = "/etc/cron.d/job"; }), kTransferBadName},
      {"a name that is no name", {{"a.bin", 10}, {"b.bin", 10}},
       rewriteOffer([](FileOffer& o) { o.files[1].name = ".."; }), kTransferBadName},
      {"a total that is not the sum", {{"a.bin", 10}},
       rewriteOffer([](FileOffer& o) { o.totalBytes = 11; }), kTransferBadOffer},
      {"more than a thousand files", {{"a.bin", 0}},
       rewriteOffer([](FileOffer& o) { o.files.assign(1001, FileOfferEntry{0, "f"}); }), kTransferBadOffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExchangePair pair;
    pair.receiver.SetAutoAnswer(true);
    int chunks = 0;
    // `chunks` starts at 0 for each case, so the counting lambdas see chunk numbers within that
    // case only.
    pair.tamper = [&](OutgoingFrame& frame) { return c.change(frame, chunks); };
    const std::uint32_t offer = pair.Offer(c.files);
    pair.Pump();
    const TransferStatus sent = pair.Sent(offer);
    const TransferStatus received = pair.Received(offer);
    EXPECT_EQ(sent.state, TransferState::kFailed);
    EXPECT_EQ(received.state, TransferState::kFailed);
    EXPECT_EQ(sent.message, TransferReasonText(c.reason));
    EXPECT_EQ(received.message, TransferReasonText(c.reason));
    EXPECT_EQ(pair.receiverDisk.partials, 0);
    EXPECT_TRUE(pair.receiverDisk.placed.empty());
    // Exactly one cancel from the receiver: the side that finds the fault tells the other.
    EXPECT_EQ(pair.replyTypes[kFileCancel], 1);

    // The same pair is reused with tampering off, so the failure must not have left either
    // exchange stuck.
    pair.tamper = nullptr;
    const std::uint32_t next = pair.Offer({{"next.bin", 1000}});
    pair.Pump();
    EXPECT_EQ(pair.Sent(next).state, TransferState::kComplete);
    EXPECT_EQ(pair.Received(next).state, TransferState::kComplete);
  }
}

// The disk fails on either side: the transfer ends with the side's reason shown on both.
TEST(FileExchangeTest, DiskFailuresEndTheTransfer) {
  struct Case {
    const char* what;
    std::function<void(ExchangePair&)> arrange;
    std::uint32_t reason;
  };
  const Case cases[] = {
      {"the disk fills up", [](ExchangePair& p) { p.receiverDisk.spaceLeft = 100000; }, kTransferNotWritable},
      {"no file can be made", [](ExchangePair& p) { p.receiverDisk.createFails = true; }, kTransferNotWritable},
      {"the file cannot be put in place", [](ExchangePair& p) { p.receiverDisk.commitFails = true; },
       kTransferNotWritable},
      {"the file shrank while sent", [](ExchangePair& p) { p.senderDisk.readableUpTo["/home/ana/a.bin"] = 70000; },
       kTransferNotReadable},
      {"the file went away", [](ExchangePair& p) { p.senderDisk.sources.erase("/home/ana/a.bin"); },
       kTransferNotReadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExchangePair pair;
    pair.receiver.SetAutoAnswer(true);
    const std::uint32_t offer = pair.Offer({{"a.bin", 200000}});
    // Applied after Offer, so the offer itself is accepted with the full size and the fault
    // appears only while sending.
    c.arrange(pair);
    pair.Pump();
    EXPECT_EQ(pair.Sent(offer).state, TransferState::kFailed);
    EXPECT_EQ(pair.Received(offer).state, TransferState::kFailed);
    EXPECT_EQ(pair.Sent(offer).message, TransferReasonText(c.reason));
    EXPECT_EQ(pair.Received(offer).message, TransferReasonText(c.reason));
    EXPECT_EQ(pair.receiverDisk.partials, 0);
    EXPECT_TRUE(pair.receiverDisk.placed.empty());
  }
}

TEST(FileExchangeTest, EitherSideCancelsMidway) {
  for (const TransferDirection side : {TransferDirection::kSending, TransferDirection::kReceiving}) {
    ExchangePair pair;
    pair.receiver.SetAutoAnswer(true);
    const std::uint32_t offer = pair.Offer({{"a.bin", 1 << 20}});
    // With auto-answer, the first sender frame is the offer. The answer comes back in that round,
    // and the next round lets five chunks through, leaving a partial file on the receiver.
    pair.Pump(6);
    ASSERT_EQ(pair.Received(offer).state, TransferState::kRunning);
    EXPECT_EQ(pair.receiverDisk.partials, 1);
    if (side == TransferDirection::kSending) {
      pair.sender.Cancel(TransferDirection::kSending, offer);
    } else {
      pair.receiver.Cancel(TransferDirection::kReceiving, offer);
      // The sender's chunks already on their way arrive after the cancel and are let go quietly.
      OutgoingFrame frame;
      // Up to three chunks still queued on the sender are delivered after the cancel, and Receive
      // must accept them rather than end the connection.
      for (int i = 0; i < 3 && pair.sender.NextFrame(frame); ++i) {
        EXPECT_TRUE(pair.receiver.Receive(frame.type, ByteSpan(frame.payload)));
      }
    }
    pair.Pump();
    for (const TransferStatus& status : {pair.Sent(offer), pair.Received(offer)}) {
      EXPECT_EQ(status.state, TransferState::kCancelled);
      EXPECT_EQ(status.message, L"The transfer was cancelled.");
    }
    EXPECT_EQ(pair.receiverDisk.partials, 0);
    EXPECT_TRUE(pair.receiverDisk.placed.empty());
    // A cancel started by the sender travels to the receiver, so the receiver sends no cancel of
    // its own in that case.
    EXPECT_EQ(pair.replyTypes[kFileCancel], side == TransferDirection::kReceiving ? 1 : 0);
  }
}

TEST(FileExchangeTest, TheSenderKeepsAtMostItsWindowUnacknowledged) {
  ExchangePair pair;
  const std::size_t size = 10u << 20;
  const std::uint32_t offer = pair.Offer({{"a.bin", size}});
  pair.OfferAccepted(offer);
  // Replies are held back, so no progress reaches the sender and it stops once the window is used.
  // Equality here requires the window to be a whole number of chunks.
  pair.Pump(1 << 30, false);
  EXPECT_EQ(pair.chunkBytes, kSendWindowBytes) << "stops at the window while nothing is acknowledged";
  // The sender's doneBytes grows only from acknowledgements, not from what it has sent.
  EXPECT_EQ(pair.Sent(offer).doneBytes, 0u);
  // The receiver reports at least every 256 KiB, so the window opens as the data is written.
  pair.Pump();
  EXPECT_EQ(pair.Sent(offer).state, TransferState::kComplete);
  // For 10 MiB this asks for at least size / kProgressStepBytes progress replies.
  EXPECT_GE(pair.replyTypes[kFileProgress], static_cast<int>(size / kProgressStepBytes));
  EXPECT_EQ(pair.chunkBytes, size);
}

TEST(FileExchangeTest, TheSendersProgressAndSpeed) {
  ExchangePair pair;
  const std::uint32_t offer = pair.Offer({{"a.bin", 4u << 20}});
  pair.OfferAccepted(offer);
  // 20 chunks of 64 KiB are 1.25 MiB. This first Tick at time 0 is the baseline for the speed.
  pair.Pump(20);  // 1.25 MiB of chunks
  std::int64_t now = 0;
  pair.sender.Tick(now);
  pair.receiver.Tick(now);
  pair.Pump(16);  // 1 MiB more in the next second
  // Tick times are in microseconds, so this is one second later, and the 1 MiB between the ticks
  // gives 1 MiB/s.
  now += 1'000'000;
  pair.sender.Tick(now);
  pair.receiver.Tick(now);
  const TransferStatus received = pair.Received(offer);
  EXPECT_EQ(received.state, TransferState::kRunning);
  EXPECT_EQ(received.bytesPerSecond, 1u << 20);
  // 4 MiB - 2.25 MiB = 1.75 MiB left. At 1 MiB/s that is 1.75 seconds, reported as 2.
  EXPECT_EQ(received.secondsLeft, 2u);  // 1.75 MiB left at 1 MiB/s, rounded up
  EXPECT_GT(pair.Sent(offer).doneBytes, 0u);
  // The sender learns progress only from the receiver's reports, so its count can trail but never
  // pass the receiver's.
  EXPECT_LE(pair.Sent(offer).doneBytes, received.doneBytes);
}

TEST(FileExchangeTest, FramesThatCannotBeReadEndTheConnection) {
  ExchangePair pair;
  const Bytes shortOffer = {1, 0, 0};
  // Encoded FileProgress has the length of a chunk header but no data after it, and a chunk
  // without data is rejected.
  const Bytes emptyChunk = Encode(FileProgress{1, 1});  // 12 bytes: a chunk header without data
  const Bytes badAnswer = {1, 0, 0, 0, 7};
  // A false return from Receive means the frame could not be read, and the connection is to be
  // ended.
  EXPECT_FALSE(pair.receiver.Receive(kFileOffer, ByteSpan(shortOffer)));
  EXPECT_FALSE(pair.receiver.Receive(kFileChunk, ByteSpan(emptyChunk)));
  EXPECT_FALSE(pair.sender.Receive(kFileAnswer, ByteSpan(badAnswer)));
  EXPECT_FALSE(pair.sender.Receive(kFileCancel, ByteSpan()));
  // A message of a later version is not ours to judge; messages about unknown offers change nothing.
  EXPECT_TRUE(pair.receiver.Receive(0xCF, ByteSpan(shortOffer)));
  const Bytes data(10, 1);
  // Offer 77 was never made, so its chunk and completion are accepted and ignored without creating
  // a status or a reply.
  EXPECT_TRUE(pair.receiver.Receive(kFileChunk, ByteSpan(Encode(FileChunk{77, 0, 0, ByteSpan(data)}))));
  EXPECT_TRUE(pair.sender.Receive(kFileComplete, ByteSpan(Encode(FileComplete{77}))));
  EXPECT_TRUE(pair.receiver.Statuses().empty());
  OutgoingFrame frame;
  EXPECT_FALSE(pair.receiver.NextFrame(frame));
}

TEST(FileExchangeTest, AChunkBeforeTheAnswerIsOutOfOrder) {
  ExchangePair pair;
  const std::uint32_t offer = pair.Offer({{"a.bin", 10}});
  OutgoingFrame frame;
  ASSERT_TRUE(pair.sender.NextFrame(frame));
  ASSERT_TRUE(pair.receiver.Receive(frame.type, ByteSpan(frame.payload)));
  const Bytes data(10, 1);
  // The chunk arrives while the offer still waits for a decision, which fails the transfer and
  // queues a cancel giving the reason.
  ASSERT_TRUE(pair.receiver.Receive(kFileChunk, ByteSpan(Encode(FileChunk{offer, 0, 0, ByteSpan(data)}))));
  EXPECT_EQ(pair.Received(offer).state, TransferState::kFailed);
  EXPECT_EQ(pair.Received(offer).message, TransferReasonText(kTransferOutOfOrder));
  ASSERT_TRUE(pair.receiver.NextFrame(frame));
  FileCancel cancel;
  ASSERT_TRUE(Decode(ByteSpan(frame.payload), cancel));
  EXPECT_EQ(cancel, (FileCancel{offer, true, kTransferOutOfOrder}));
}

TEST(FileExchangeTest, TheConnectionLostEndsEverythingUnfinished) {
  ExchangePair pair;
  pair.receiver.SetAutoAnswer(true);
  const std::uint32_t done = pair.Offer({{"done.bin", 10}});
  pair.Pump();
  const std::uint32_t running = pair.Offer({{"a.bin", 1 << 20}});
  // Leaves the second transfer running, with its partial file on the receiver.
  pair.Pump(5);
  ASSERT_EQ(pair.receiverDisk.partials, 1);
  // Both sides are told, and each removes its own unfinished work. Neither has a frame left to
  // send.
  pair.receiver.ConnectionLost();
  pair.sender.ConnectionLost();
  EXPECT_EQ(pair.receiverDisk.partials, 0);
  EXPECT_EQ(pair.Received(done).state, TransferState::kComplete) << "a finished transfer stays finished";
  EXPECT_EQ(pair.Received(running).state, TransferState::kFailed);
  EXPECT_EQ(pair.Received(running).message, L"The connection was lost.");
  EXPECT_EQ(pair.Sent(running).message, L"The connection was lost.");
  OutgoingFrame frame;
  EXPECT_FALSE(pair.receiver.NextFrame(frame));
  EXPECT_FALSE(pair.sender.NextFrame(frame));
}

TEST(FileExchangeTest, OffersBeyondWhatIsOpenAtOnceAreDeclined) {
  ExchangePair pair;
  std::vector<std::uint32_t> offers;
  // Makes one offer more than the receiver keeps open. The extra one is declined by the receiver
  // without anyone deciding.
  for (std::size_t i = 0; i <= kMaxOpenIncomingOffers; ++i) offers.push_back(pair.Offer({{"a.bin", 1}}));
  pair.Pump();
  for (std::size_t i = 0; i < kMaxOpenIncomingOffers; ++i) {
    EXPECT_EQ(pair.Received(offers[i]).state, TransferState::kWaitingForDecision);
  }
  EXPECT_EQ(pair.Sent(offers.back()).state, TransferState::kDeclined);
  // The same number again is not a second offer.
  FileOffer again;
  again.offer = offers[0];
  again.files = {{1, "other.bin"}};
  again.totalBytes = 1;
  // An offer reusing an open number is accepted as a frame but does not replace the first: the
  // file name stays "a.bin".
  EXPECT_TRUE(pair.receiver.Receive(kFileOffer, ByteSpan(Encode(again))));
  EXPECT_EQ(pair.Received(offers[0]).files[0].name, L"a.bin");
}

TEST(FileExchangeTest, OfferLimitsOnTheSendingSide) {
  FakeDisk disk;
  FakeFileStore store(disk);
  FileExchange exchange(store, L"Ana", "/d");
  std::wstring error;
  EXPECT_EQ(exchange.Offer({}, error), 0u);
  EXPECT_EQ(error, L"Choose at least one file to send.");
  // 1001 files are refused.
  EXPECT_EQ(exchange.Offer(std::vector<OfferedFile>(1001, OfferedFile{"/x", L"x", 1}), error), 0u);
  EXPECT_EQ(error, L"At most 1,000 files can be sent at once.");
  // kOfferMaxBytes plus 1 byte is just over the total limit, while kOfferMaxBytes alone is allowed
  // below.
  EXPECT_EQ(exchange.Offer({{"/x", L"x", kOfferMaxBytes}, {"/y", L"y", 1}}, error), 0u);
  EXPECT_EQ(error, L"At most 64 GB can be sent at once.");
  // Refused offers leave no status behind.
  EXPECT_TRUE(exchange.Statuses().empty());
  // Offer numbers start at 1 and grow by one. Refused offers do not use a number, and a single
  // empty file is a valid offer.
  EXPECT_EQ(exchange.Offer({{"/x", L"x", kOfferMaxBytes}}, error), 1u);
  EXPECT_EQ(exchange.Offer({{"/y", L"y", 0}}, error), 2u);
}

}  // namespace
}  // namespace tvx
