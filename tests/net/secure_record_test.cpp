// The record layer: what it seals opens with the other end's opener, and anything changed,
// replayed, reordered, cut or left out is refused, for good.
#include "net/secure_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "net/message_types.h"

namespace tvx {
namespace {

// Builds a record key from kRecordKeySize counting bytes starting at seed, so equal seeds give the
// same key on both ends and KeyOf(1) differs from KeyOf(2).
RecordKey KeyOf(std::uint8_t seed) {
  std::array<std::uint8_t, kRecordKeySize> bytes{};
  std::iota(bytes.begin(), bytes.end(), seed);
  return RecordKey(std::span<const std::uint8_t, kRecordKeySize>(bytes));
}

// Gives a repeatable plaintext where byte i is seed + 7·i modulo 256; seed 1 gives 1, 8, 15 and so
// on, so different seeds give different records of the same size.
Bytes Plain(std::size_t size, std::uint8_t seed = 1) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

struct Sealed {
  FrameHeader header;
  Bytes payload;
};

// Seals plain under the given header type and flags, and records a test failure if sealing reports
// anything but kNone. It returns the header together with the sealed payload, which is the
// ciphertext plus its tag.
Sealed SealOne(RecordSealer& sealer, ByteSpan plain, std::uint16_t type = 0x82, std::uint16_t flags = 1) {
  Sealed s;
  EXPECT_EQ(sealer.Seal(type, flags, plain, s.payload, s.header), RecordError::kNone);
  return s;
}

// Takes the record by value because Open works in place: on success the payload has become the
// plaintext, and it is copied out when plain is given.
RecordError OpenOne(RecordOpener& opener, Sealed s, Bytes* plain = nullptr) {
  const RecordError error = opener.Open(s.header, s.payload);
  if (plain) *plain = s.payload;
  return error;
}

TEST(SecureRecordTest, RoundTripsEverySizeUpToTheCap) {
  RecordSealer sealer(KeyOf(1));
  RecordOpener opener(KeyOf(1));
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{4096},
                           std::size_t{kSealedPlainCap}}) {
    SCOPED_TRACE(size);
    const Bytes plain = Plain(size, static_cast<std::uint8_t>(size));
    const Sealed s = SealOne(sealer, plain, 0x30, 0);
    EXPECT_EQ(s.header.magic, kFrameMagic);
    EXPECT_EQ(s.header.type, 0x30);
    // The header length counts the tag, so a 4096-byte plaintext travels as 4096 + kRecordTagSize
    // bytes.
    EXPECT_EQ(s.header.length, size + kRecordTagSize);
    EXPECT_LE(s.header.length, kFrameCap);  // the wire cap holds for sealed frames too
    ASSERT_EQ(s.payload.size(), size + kRecordTagSize);
    // For plaintexts of 16 bytes or more, the first 16 plain bytes must not appear anywhere in the
    // payload, so the data does not travel in the clear.
    if (size >= 16) {
      EXPECT_EQ(std::search(s.payload.begin(), s.payload.end(), plain.begin(), plain.begin() + 16), s.payload.end());
    }
    Bytes back;
    ASSERT_EQ(OpenOne(opener, s, &back), RecordError::kNone);
    EXPECT_EQ(back, plain);
  }
  // Six sizes were sealed and opened, so both counters end at 6.
  EXPECT_EQ(sealer.sealed(), 6u);
  EXPECT_EQ(opener.opened(), 6u);
}

TEST(SecureRecordTest, RefusesAPayloadAboveTheSealedCap) {
  RecordSealer sealer(KeyOf(1));
  Sealed s;
  const Bytes plain(kSealedPlainCap + 1);
  EXPECT_EQ(sealer.Seal(0x82, 0, plain, s.payload, s.header), RecordError::kTooLarge);
  EXPECT_EQ(sealer.sealed(), 0u);  // the next record still opens as record 0
  RecordOpener opener(KeyOf(1));
  EXPECT_EQ(OpenOne(opener, SealOne(sealer, Plain(10))), RecordError::kNone);
}

TEST(SecureRecordTest, SameBytesSealDifferentlyEachTime) {
  RecordSealer sealer(KeyOf(1));
  const Bytes plain = Plain(64);
  // The two seals are records 0 and 1 of one sealer; their payloads must differ even though the
  // plaintext, type and flags are equal.
  EXPECT_NE(SealOne(sealer, plain).payload, SealOne(sealer, plain).payload);
}

TEST(SecureRecordTest, ChangedRecordsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Sealed&);
    RecordError expected;
  };
  // Each case changes one sealed 100-byte record. The header type and flags are covered by the
  // check just as the payload is. Cuts below the tag (15 bytes here) report kTooShort rather than
  // kForged.
  const Case cases[] = {
      {"payload byte", [](Sealed& s) { s.payload[3] ^= 1; }, RecordError::kForged},
      {"tag byte", [](Sealed& s) { s.payload.back() ^= 0x80; }, RecordError::kForged},
      {"type", [](Sealed& s) { s.header.type = 0x30; }, RecordError::kForged},
      {"flags", [](Sealed& s) { s.header.flags = 0; }, RecordError::kForged},
      {"cut by one byte", [](Sealed& s) { s.payload.pop_back(); s.header.length -= 1; }, RecordError::kForged},
      {"length disagreeing with the bytes", [](Sealed& s) { s.header.length += 1; }, RecordError::kForged},
      {"cut below the tag", [](Sealed& s) { s.payload.resize(15); s.header.length = 15; }, RecordError::kTooShort},
      {"empty", [](Sealed& s) { s.payload.clear(); s.header.length = 0; }, RecordError::kTooShort},
      {"extended", [](Sealed& s) { s.payload.push_back(0); s.header.length += 1; }, RecordError::kForged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh pair for each case, so each case starts at record 0 and a failure cannot carry into
    // the next case.
    RecordSealer sealer(KeyOf(1));
    RecordOpener opener(KeyOf(1));
    Sealed s = SealOne(sealer, Plain(100));
    c.change(s);
    EXPECT_EQ(OpenOne(opener, s), c.expected);
    // The opener stays failed: the intact next record is refused as well.
    EXPECT_EQ(OpenOne(opener, SealOne(sealer, Plain(100))), c.expected);
  }
}

TEST(SecureRecordTest, ReplayedReorderedAndMissingRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<int> order;  // indexes of sealed records 0, 1, 2 as they reach the opener
    std::size_t firstBad;    // position in `order` of the first refused record
  };
  // A firstBad equal to the order's length means every record opens. Once one record is refused,
  // all later ones are refused too. For example, {1, 0, 2} fails at position 0, and record 0
  // arriving next is still refused.
  const Case cases[] = {
      {"in order", {0, 1, 2}, 3},
      {"replayed", {0, 0, 1}, 1},
      {"replayed later", {0, 1, 0}, 2},
      {"reordered", {1, 0, 2}, 0},
      {"one left out", {0, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordSealer sealer(KeyOf(1));
    RecordOpener opener(KeyOf(1));
    std::vector<Sealed> sealed;
    // Seals records 0, 1 and 2 before any is opened, with different seeds so their plaintexts
    // differ.
    for (int i = 0; i < 3; ++i) sealed.push_back(SealOne(sealer, Plain(40, static_cast<std::uint8_t>(i))));
    for (std::size_t at = 0; at < c.order.size(); ++at) {
      EXPECT_EQ(OpenOne(opener, sealed[c.order[at]]), at < c.firstBad ? RecordError::kNone : RecordError::kForged)
          << "at " << at;
    }
  }
}

TEST(SecureRecordTest, AnotherKeyOpensNothing) {
  RecordSealer sealer(KeyOf(1));
  RecordOpener opener(KeyOf(2));
  EXPECT_EQ(OpenOne(opener, SealOne(sealer, Plain(10))), RecordError::kForged);
}

TEST(SecureRecordTest, CounterRunningOutEndsBothSides) {
  // Both sides are allowed only 2 records, so the third seal returns kExhausted and leaves the
  // count at 2.
  RecordSealer sealer(KeyOf(1), 2);
  RecordOpener opener(KeyOf(1), 2);
  EXPECT_EQ(OpenOne(opener, SealOne(sealer, Plain(5))), RecordError::kNone);
  EXPECT_EQ(OpenOne(opener, SealOne(sealer, Plain(5))), RecordError::kNone);
  Sealed s;
  EXPECT_EQ(sealer.Seal(0x82, 0, Plain(5), s.payload, s.header), RecordError::kExhausted);
  EXPECT_EQ(sealer.sealed(), 2u);

  // An opener at its limit refuses even a record that would check out.
  RecordSealer more(KeyOf(1), 3);
  RecordOpener limited(KeyOf(1), 2);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(OpenOne(limited, SealOne(more, Plain(5))), RecordError::kNone);
  EXPECT_EQ(OpenOne(limited, SealOne(more, Plain(5))), RecordError::kExhausted);
  // Exhaustion has its own text, distinct from the one for a forged record.
  EXPECT_STRNE(RecordErrorText(RecordError::kExhausted), RecordErrorText(RecordError::kForged));
}

}  // namespace
}  // namespace tvx
