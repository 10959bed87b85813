/*
 * Checks the wire layout of the three key-exchange records, KeyShare, KeyReply and KeyConfirm.
 * Each one encodes to a fixed size with its fields at fixed offsets and decodes back to an equal
 * value. Decoding refuses any input whose length is not exactly that record's size. A last test
 * keeps their message type numbers apart from the clear-text catalogue.
 */
#include "net/secure_messages.h"

#include <gtest/gtest.h>

#include <numeric>

#include "message_test_util.h"

namespace tvx {
namespace {

using testing::Prefix;
using testing::RoundTrip;
using testing::U32At;

// Fills an N-byte array with first, first + 1 and so on, so the first and last bytes of each field
// show where that field lands; values wrap modulo 256.
template <std::size_t N>
std::array<std::uint8_t, N> Counting(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  std::iota(out.begin(), out.end(), first);
  return out;
}

TEST(SecureMessagesTest, LayoutsAndRoundTrips) {
  const KeyShare share{kSecureSuite, kKeyShareCodeRequired, Counting<32>(1)};
  const Bytes shareBytes = Encode(share);
  ASSERT_EQ(shareBytes.size(), kKeyShareSize);
  // The first two 32-bit words both read 1 here, and the 32 counting bytes follow from offset 8,
  // so offset 39 holds 1 + 31 = 32.
  EXPECT_EQ(U32At(shareBytes, 0), 1u);
  EXPECT_EQ(U32At(shareBytes, 4), 1u);
  EXPECT_EQ(shareBytes[8], 1);
  EXPECT_EQ(shareBytes[39], 32);
  EXPECT_EQ(RoundTrip(share), share);

  const KeyReply reply{7, Counting<32>(100), Counting<64>(150)};
  const Bytes replyBytes = Encode(reply);
  ASSERT_EQ(replyBytes.size(), kKeyReplySize);
  // The reply is one 32-bit word, then 32 bytes at 4..35 and 64 bytes at 36..99, so its last byte
  // is 150 + 63 = 213.
  EXPECT_EQ(U32At(replyBytes, 0), 7u);
  EXPECT_EQ(replyBytes[4], 100);
  EXPECT_EQ(replyBytes[36], 150);
  EXPECT_EQ(replyBytes[99], 150 + 63);
  EXPECT_EQ(RoundTrip(reply), reply);

  const KeyConfirm confirm{Counting<64>(9)};
  const Bytes confirmBytes = Encode(confirm);
  ASSERT_EQ(confirmBytes.size(), kKeyConfirmSize);
  EXPECT_EQ(confirmBytes[0], 9);
  EXPECT_EQ(RoundTrip(confirm), confirm);
}

TEST(SecureMessagesTest, EveryOtherSizeIsRefused) {
  const Bytes big(200, 0x5A);
  // Each decoder must accept exactly its own size and refuse every other length from 0 to 200,
  // whatever the bytes hold (all 0x5A here).
  for (std::size_t size = 0; size <= big.size(); ++size) {
    SCOPED_TRACE(size);
    KeyShare share;
    KeyReply reply;
    KeyConfirm confirm;
    EXPECT_EQ(Decode(Prefix(big, size), share), size == kKeyShareSize);
    EXPECT_EQ(Decode(Prefix(big, size), reply), size == kKeyReplySize);
    EXPECT_EQ(Decode(Prefix(big, size), confirm), size == kKeyConfirmSize);
  }
}

TEST(SecureMessagesTest, TypesLieOutsideTheClearCatalogue) {
  // The clear-text host's pointer-channel reader takes 0x02..0x42 and the viewer's picture reader
  // 0x30..0x88, so these must not collide with anything either end handles today.
  for (std::uint16_t type : {msg::kKeyShare, msg::kKeyReply, msg::kKeyConfirm}) {
    // Every key-exchange type is compared with every one of the twelve known clear-text types, 36
    // checks in all.
    for (std::uint16_t known : {msg::kHello, msg::kHeartbeat, msg::kViewerGoodbye, msg::kClipboardText,
                                msg::kSoundFormat, msg::kSoundData, msg::kSoundRequest, msg::kScreenDescription,
                                msg::kRefusal, msg::kTileFrame, msg::kHostGoodbye, msg::kPointerBusy}) {
      EXPECT_NE(type, known);
    }
  }
}

}  // namespace
}  // namespace tvx
