/*
 * Tests the encoders and decoders of the session-extras, files-ticket, chat and file-transfer
 * messages. Most tests build a value, check its bytes at fixed offsets, round-trip it and check
 * that every shorter prefix is refused. Further cases probe the limits on text, name, chunk and
 * offer sizes. They check that readers refuse what writers would not send, that oversized counts
 * allocate nothing, and that OfferLimitsHold is apart from the layout. The last test pins the
 * user-facing text for each transfer reason code.
 */
#include "net/transfer_messages.h"

#include <gtest/gtest.h>

#include "message_test_util.h"

namespace tvx {
namespace {

using testing::Prefix;
using testing::RoundTrip;
using testing::TextAt;
using testing::U16At;
using testing::U32At;

// Reads a 64-bit field as two 32-bit halves, the low half at `at` and the high half at at + 4.
std::uint64_t U64At(const Bytes& bytes, std::size_t at) {
  return U32At(bytes, at) | static_cast<std::uint64_t>(U32At(bytes, at + 4)) << 32;
}

// Every strict prefix of a valid payload is refused: no decoder reads a field that is not there.
template <class Record>
void ExpectEveryPrefixRefused(const Bytes& bytes) {
  // Tries sizes 0 through size − 1; the full payload is covered by the round trip.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    Record out{};
    EXPECT_FALSE(Decode(Prefix(bytes, size), out)) << "prefix of " << size << " of " << bytes.size();
  }
}

TEST(SessionExtrasTest, LayoutRoundTripAndNameBound) {
  // The layout is 32-bit flags (3 here), a one-byte name length, and the name bytes (6, since é
  // takes two UTF-8 bytes). The 16-byte ticket follows at offset 11.
  SessionExtras extras{kExtrasChat | kExtrasFiles, "Z\xC3\xA9lie"};
  for (std::size_t i = 0; i < extras.ticket.size(); ++i) extras.ticket[i] = static_cast<std::uint8_t>(0xA0 + i);
  const Bytes bytes = Encode(extras);
  ASSERT_EQ(bytes.size(), 4u + 1 + 6 + 16);
  EXPECT_EQ(U32At(bytes, 0), 3u);
  EXPECT_EQ(bytes[11], 0xA0);
  EXPECT_EQ(bytes.back(), 0xAF);
  EXPECT_EQ(bytes[4], 6);
  EXPECT_EQ(TextAt(bytes, 5, 6), "Z\xC3\xA9lie");
  EXPECT_EQ(RoundTrip(extras), extras);
  ExpectEveryPrefixRefused<SessionExtras>(bytes);

  // A longer name is cut to 64 bytes on the way out and refused on the way in.
  const SessionExtras longName{1, std::string(100, 'n')};
  EXPECT_EQ(RoundTrip(longName).name, std::string(64, 'n'));
  // Builds an 86-byte payload by hand with a name length of 65. That is exactly enough bytes for a
  // 65-byte name and the ticket, so only the name limit can refuse it.
  Bytes tooLong = Encode(SessionExtras{1, ""});
  tooLong[4] = 65;
  tooLong.resize(tooLong.size() + 65, 'x');
  SessionExtras out;
  EXPECT_FALSE(Decode(ByteSpan(tooLong), out));
}

// The files channel's first frame: exactly the ticket, compared whole.
TEST(FilesTicketTest, ExactlySixteenBytesComparedWhole) {
  FilesTicket ticket{};
  ticket[0] = 1;
  ticket[15] = 0xFF;
  const Bytes bytes = EncodeFilesTicket(ticket);
  ASSERT_EQ(bytes.size(), 16u);
  FilesTicket out{};
  ASSERT_TRUE(DecodeFilesTicket(ByteSpan(bytes), out));
  EXPECT_TRUE(SameFilesTicket(out, ticket));
  // Zero, one byte short and one byte long are all refused, since the ticket frame carries nothing
  // else.
  for (const std::size_t size : {std::size_t{0}, std::size_t{15}, std::size_t{17}}) {
    Bytes other(size, 0);
    EXPECT_FALSE(DecodeFilesTicket(ByteSpan(other), out)) << size;
  }
  // A change in the first, a middle or the last byte makes the tickets differ, so the comparison
  // covers the whole ticket.
  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{15}}) {
    FilesTicket changed = ticket;
    changed[at] ^= 0x40;
    EXPECT_FALSE(SameFilesTicket(changed, ticket)) << at;
  }
}

TEST(ChatMessagesTest, SayAndLineLayouts) {
  const ChatSay say{"click the blue button"};
  const Bytes sayBytes = Encode(say);
  // A 32-bit length comes first, then the text: 21 bytes for this 21-character line.
  ASSERT_EQ(sayBytes.size(), 4u + 21);
  EXPECT_EQ(U32At(sayBytes, 0), 21u);
  EXPECT_EQ(RoundTrip(say), say);
  ExpectEveryPrefixRefused<ChatSay>(sayBytes);

  // The layout is a 32-bit 7, a 64-bit time at 4, a 32-bit 42 at 12, and a one-byte name length at
  // 16 followed by the name. A 32-bit text length follows at 20, with the text at 24.
  const ChatLineMessage line{7, 1'765'000'000'123'456, 42, "Ana", "then wait"};
  const Bytes lineBytes = Encode(line);
  ASSERT_EQ(lineBytes.size(), 4u + 8 + 4 + 1 + 3 + 4 + 9);
  EXPECT_EQ(U32At(lineBytes, 0), 7u);
  EXPECT_EQ(U64At(lineBytes, 4), 1'765'000'000'123'456u);
  EXPECT_EQ(U32At(lineBytes, 12), 42u);
  EXPECT_EQ(lineBytes[16], 3);
  EXPECT_EQ(TextAt(lineBytes, 17, 3), "Ana");
  EXPECT_EQ(U32At(lineBytes, 20), 9u);
  EXPECT_EQ(TextAt(lineBytes, 24, 9), "then wait");
  EXPECT_EQ(RoundTrip(line), line);
  ExpectEveryPrefixRefused<ChatLineMessage>(lineBytes);
}

TEST(ChatMessagesTest, TextLengthBounds) {
  struct Case {
    std::size_t length;
    bool sendable;
  };
  // Empty text and text above kChatMaxBytes are refused both ways, while 1 and kChatMaxBytes bytes
  // pass.
  const Case cases[] = {{0, false}, {1, true}, {kChatMaxBytes, true}, {kChatMaxBytes + 1, false}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'a');
    EXPECT_EQ(Encode(ChatSay{text}).empty(), !c.sendable) << c.length;
    EXPECT_EQ(Encode(ChatLineMessage{1, 0, 0, "h", text}).empty(), !c.sendable) << c.length;
    // The same lengths written by hand: a reader refuses what a writer would not send.
    Bytes raw;
    // Writes the length as four bytes, lowest first, leaving the top byte 0, so these hand-written
    // lengths stay below 2^24.
    raw.resize(4 + c.length, 'a');
    raw[0] = static_cast<std::uint8_t>(c.length);
    raw[1] = static_cast<std::uint8_t>(c.length >> 8);
    raw[2] = static_cast<std::uint8_t>(c.length >> 16);
    raw[3] = 0;
    ChatSay out;
    EXPECT_EQ(Decode(ByteSpan(raw), out), c.sendable) << c.length;
  }
  // A length far beyond the payload allocates nothing and fails.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
  ChatSay out;
  EXPECT_FALSE(Decode(ByteSpan(huge), out));
}

FileOffer TwoFiles() {
  FileOffer offer;
  offer.offer = 3;
  offer.sender = "Ben";
  // Two files of 5 and 0 bytes, so the declared total of 5 equals the sum of the sizes.
  offer.files = {{5, "a.txt"}, {0, "empty"}};
  offer.totalBytes = 5;
  return offer;
}

TEST(FileOfferTest, LayoutAndRoundTrip) {
  const FileOffer offer = TwoFiles();
  const Bytes bytes = Encode(offer);
  // The layout is the offer id, a file count, a 64-bit total, and a one-byte sender length with
  // the sender. Each file follows as a 64-bit size, a 16-bit name length and the name. For
  // example, the second file's size starts at 20 + 8 + 2 + 5 = 35 and its name at 45.
  ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 1 + 3 + (8 + 2 + 5) + (8 + 2 + 5));
  EXPECT_EQ(U32At(bytes, 0), 3u);
  EXPECT_EQ(U32At(bytes, 4), 2u);
  EXPECT_EQ(U64At(bytes, 8), 5u);
  EXPECT_EQ(bytes[16], 3);
  EXPECT_EQ(TextAt(bytes, 17, 3), "Ben");
  EXPECT_EQ(U64At(bytes, 20), 5u);
  EXPECT_EQ(U16At(bytes, 28), 5);
  EXPECT_EQ(TextAt(bytes, 30, 5), "a.txt");
  EXPECT_EQ(U64At(bytes, 35), 0u);
  EXPECT_EQ(TextAt(bytes, 45, 5), "empty");
  EXPECT_EQ(RoundTrip(offer), offer);
  ExpectEveryPrefixRefused<FileOffer>(bytes);
}

TEST(FileOfferTest, ACountBeyondThePayloadAllocatesNothing) {
  Bytes bytes = Encode(TwoFiles());
  // The payload is far too short for that count, so decoding must fail and the files vector must
  // be left with no reserved space.
  bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;  // four thousand million files
  FileOffer out;
  EXPECT_FALSE(Decode(ByteSpan(bytes), out));
  EXPECT_EQ(out.files.capacity(), 0u);
}

TEST(FileOfferTest, Limits) {
  struct Case {
    const char* what;
    void (*change)(FileOffer&);
    bool holds;
  };
  // The limits shown are at least one file, a total exactly equal to the sum, names of 1 to 1024
  // bytes, at most 1000 files, and at most kOfferMaxBytes in all. The wrap case sums 2^64 − 1 + 6,
  // which is 5 modulo 2^64.
  const Case cases[] = {
      {"as offered", [](FileOffer&) {}, true},
      {"no files", [](FileOffer& o) { o.files.clear(); o.totalBytes = 0; }, false},
      {"total above the sum", [](FileOffer& o) { o.totalBytes = 6; }, false},
      {"total below the sum", [](FileOffer& o) { o.totalBytes = 4; }, false},
      {"an empty name", [](FileOffer& o) { o.files[1].name.clear(); }, false},
      {"a 1,024-byte name", [](FileOffer& o) { o.files[1].name.assign(1024, 'n'); }, true},
      {"a 1,025-byte name", [](FileOffer& o) { o.files[1].name.assign(1025, 'n'); }, false},
      {"1,000 files", [](FileOffer& o) { o.files.assign(1000, {1, "f"}); o.totalBytes = 1000; }, true},
      {"1,001 files", [](FileOffer& o) { o.files.assign(1001, {1, "f"}); o.totalBytes = 1001; }, false},
      {"64 GiB", [](FileOffer& o) { o.files = {{kOfferMaxBytes, "big"}}; o.totalBytes = kOfferMaxBytes; }, true},
      {"64 GiB and a byte",
       [](FileOffer& o) { o.files = {{kOfferMaxBytes, "big"}, {1, "b"}}; o.totalBytes = kOfferMaxBytes + 1; }, false},
      // Sizes that wrap around to the declared total must not pass.
      {"sizes that wrap",
       [](FileOffer& o) { o.files = {{~0ull, "a"}, {6, "b"}}; o.totalBytes = 5; }, false},
  };
  for (const Case& c : cases) {
    FileOffer offer = TwoFiles();
    c.change(offer);
    EXPECT_EQ(OfferLimitsHold(offer), c.holds) << c.what;
    // Layout and limits are apart: whatever the limits say, the offer survives a trip.
    EXPECT_EQ(RoundTrip(offer), offer) << c.what;
  }
}

TEST(FileMessagesTest, SmallLayouts) {
  // The layout is a 32-bit id then a one-byte flag, and a flag byte of 2 is refused.
  const Bytes answer = Encode(FileAnswer{9, true});
  ASSERT_EQ(answer.size(), 5u);
  EXPECT_EQ(U32At(answer, 0), 9u);
  EXPECT_EQ(answer[4], 1);
  EXPECT_EQ(RoundTrip(FileAnswer{9, false}), (FileAnswer{9, false}));
  ExpectEveryPrefixRefused<FileAnswer>(answer);
  Bytes badAnswer = answer;
  badAnswer[4] = 2;
  FileAnswer answerOut;
  EXPECT_FALSE(Decode(ByteSpan(badAnswer), answerOut));

  // FileEnd is two 32-bit values then a 32-byte hash from offset 8, 40 bytes in all; the last hash
  // byte is 31 · 7 = 217.
  FileEnd end{4, 2, {}};
  for (std::size_t i = 0; i < end.hash.size(); ++i) end.hash[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes endBytes = Encode(end);
  ASSERT_EQ(endBytes.size(), 40u);
  EXPECT_EQ(U32At(endBytes, 4), 2u);
  EXPECT_EQ(endBytes[8 + 31], 31 * 7);
  EXPECT_EQ(RoundTrip(end), end);
  ExpectEveryPrefixRefused<FileEnd>(endBytes);

  // FileCancel puts its one-byte flag at 4 and a 32-bit value at 5, 9 bytes in all; a flag of 2 is
  // refused here too.
  const Bytes cancel = Encode(FileCancel{6, true, kTransferDamaged});
  ASSERT_EQ(cancel.size(), 9u);
  EXPECT_EQ(cancel[4], 1);
  EXPECT_EQ(U32At(cancel, 5), 6u);
  EXPECT_EQ(RoundTrip(FileCancel{6, false, 1}), (FileCancel{6, false, 1}));
  ExpectEveryPrefixRefused<FileCancel>(cancel);
  Bytes badCancel = cancel;
  badCancel[4] = 2;
  FileCancel cancelOut;
  EXPECT_FALSE(Decode(ByteSpan(badCancel), cancelOut));

  // 0x1'0000'0001 sets a bit in each 32-bit half, so losing either half would fail the check.
  const Bytes progress = Encode(FileProgress{2, 0x1'0000'0001ull});
  ASSERT_EQ(progress.size(), 12u);
  EXPECT_EQ(U64At(progress, 4), 0x1'0000'0001ull);
  EXPECT_EQ(RoundTrip(FileProgress{2, 77}), (FileProgress{2, 77}));
  ExpectEveryPrefixRefused<FileProgress>(progress);

  const Bytes complete = Encode(FileComplete{12});
  ASSERT_EQ(complete.size(), 4u);
  EXPECT_EQ(RoundTrip(FileComplete{12}), FileComplete{12});
  ExpectEveryPrefixRefused<FileComplete>(complete);
}

TEST(FileMessagesTest, ChunkDataBounds) {
  struct Case {
    std::size_t length;
    bool valid;
  };
  // Empty chunks and chunks above kChunkMaxBytes are refused, and Encode returns an empty buffer
  // for them.
  const Case cases[] = {{0, false}, {1, true}, {kChunkMaxBytes, true}, {kChunkMaxBytes + 1, false}};
  for (const Case& c : cases) {
    const Bytes data(c.length, 0x5A);
    const Bytes encoded = Encode(FileChunk{1, 2, 0x1'0000'0000ull, ByteSpan(data)});
    EXPECT_EQ(encoded.empty(), !c.valid) << c.length;
    // By hand too, as a hostile peer would write it.
    const auto header = EncodeChunkHeader(1, 2, 0x1'0000'0000ull);
    Bytes raw;
    raw.reserve(header.size() + data.size());
    raw.insert(raw.end(), header.begin(), header.end());
    raw.insert(raw.end(), data.begin(), data.end());
    if (c.valid) {
      EXPECT_EQ(raw, encoded);
    }
    FileChunk out;
    ASSERT_EQ(Decode(ByteSpan(raw), out), c.valid) << c.length;
    if (!c.valid) continue;
    EXPECT_EQ(out.offer, 1u);
    EXPECT_EQ(out.file, 2u);
    EXPECT_EQ(out.offset, 0x1'0000'0000ull);
    ASSERT_EQ(out.data.size(), c.length);
    EXPECT_EQ(out.data.data(), raw.data() + kFileChunkHeaderSize);  // in place, not copied
  }
}

TEST(FileMessagesTest, ReasonTexts) {
  // Codes 1 to 10 each have their own text; 0 and 11 fall back to the cancellation text.
  const std::pair<std::uint32_t, const wchar_t*> cases[] = {
      {1, L"The transfer was cancelled."},
      {2, L"The files were declined."},
      {3, L"The sender sent more than it announced."},
      {4, L"The transfer broke off: data came out of order."},
      {5, L"A file name was not acceptable."},
      {6, L"A file arrived damaged (its check did not match)."},
      {7, L"The files could not be written: the disk is full or not writable."},
      {8, L"A file could not be read on the sending side."},
      {9, L"The offer was not valid."},
      {10, L"The connection was lost."},
      {0, L"The transfer was cancelled."},
      {11, L"The transfer was cancelled."},
  };
  for (const auto& [reason, text] : cases) EXPECT_STREQ(TransferReasonText(reason), text) << reason;
}

}  // namespace
}  // namespace tvx
