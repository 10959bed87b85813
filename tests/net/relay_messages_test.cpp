#include "net/relay_messages.h"

#include <gtest/gtest.h>

#include "message_test_util.h"

namespace tvx {
namespace {

using testing::Prefix;
using testing::RoundTrip;
using testing::TextAt;
using testing::U32At;

Bytes Head(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

TEST(RelayMessagesTest, RegistrationLayoutKeepsATerminator) {
  const RelayRegistration registration{kRelayProtocolVersion, "123456789", "DESKTOP-\xC3\x85SA"};
  const Bytes bytes = Encode(registration);
  ASSERT_EQ(bytes.size(), kRelayRegistrationSize);
  EXPECT_EQ(U32At(bytes, 0), 1u);
  EXPECT_EQ(TextAt(bytes, 4, 10), std::string("123456789\0", 10));
  EXPECT_EQ(TextAt(bytes, 20, 12), "DESKTOP-\xC3\x85SA");
  EXPECT_EQ(RoundTrip(registration), registration);

  // Long fields keep room for the zero byte: 15 and 31 bytes at most.
  const RelayRegistration longer{1, std::string(20, '7'), std::string(40, 'N')};
  const Bytes cut = Encode(longer);
  ASSERT_EQ(cut.size(), kRelayRegistrationSize);
  EXPECT_EQ(cut[4 + 15], 0);
  EXPECT_EQ(cut[20 + 31], 0);
  const RelayRegistration back = RoundTrip(longer);
  EXPECT_EQ(back.relayId, std::string(15, '7'));
  EXPECT_EQ(back.computerName, std::string(31, 'N'));
  RelayRegistration out;
  EXPECT_FALSE(Decode(Prefix(bytes, 51), out));
}

TEST(RelayMessagesTest, TicketsAreExactlyEightBytes) {
  const Bytes bytes = Encode(RelayTicket{0x0102030405060708ull});
  EXPECT_EQ(bytes, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(RoundTrip(RelayTicket{~0ull}).ticket, ~0ull);
  Bytes longer = bytes;
  longer.push_back(0);
  RelayTicket out;
  EXPECT_FALSE(Decode(Prefix(bytes, 7), out));
  EXPECT_FALSE(Decode(ByteSpan(longer), out));
}

// The extension rides after the classic 52 bytes: a classic reader (which takes the first 52 of
// any registration at least that long) sees the same registration, and a registration of exactly
// 52 bytes reads as one without features.
TEST(RelayMessagesTest, RegistrationExtensionFollowsTheClassicBytes) {
  RelayRegistration extended{kRelayProtocolVersion, "123456789", "DESK"};
  extended.features = relay_feature::kOwnerSecret | relay_feature::kHeartbeat | relay_feature::kViewerSource;
  for (std::size_t i = 0; i < extended.ownerSecret.size(); ++i) extended.ownerSecret[i] = static_cast<std::uint8_t>(i + 1);
  const Bytes bytes = Encode(extended);
  ASSERT_EQ(bytes.size(), kRelayRegistrationSize + kRelayRegistrationExtensionSize);
  EXPECT_EQ(U32At(bytes, 52), 7u);
  EXPECT_EQ(bytes[56], 1);
  EXPECT_EQ(bytes[87], 32);
  EXPECT_EQ(RoundTrip(extended), extended);
  const RelayRegistration classic{kRelayProtocolVersion, "123456789", "DESK"};
  EXPECT_EQ(Head(bytes, kRelayRegistrationSize), Encode(classic)) << "the classic part is unchanged";

  RelayRegistration noSecret = extended;
  noSecret.features = relay_feature::kHeartbeat;
  const Bytes withoutSecret = Encode(noSecret);
  ASSERT_EQ(withoutSecret.size(), bytes.size());
  struct Case {
    const char* what;
    Bytes payload;
    bool decodes;
    std::uint32_t features;
    bool secret;
  } const cases[] = {
      {"classic", Encode(classic), true, 0, false},
      {"extended", bytes, true, 7, true},
      {"later versions may add more", [&] { Bytes b = bytes; b.resize(b.size() + 40, 0xEE); return b; }(), true, 7, true},
      {"a cut extension is ignored", Head(bytes, 70), true, 0, false},
      {"a secret without its bit is not one", [&] { Bytes b = withoutSecret; b[60] = 9; return b; }(), true, 2, false},
      {"too short", Head(bytes, 51), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayRegistration out;
    out.features = 99;
    out.ownerSecret.fill(5);
    ASSERT_EQ(Decode(ByteSpan(c.payload), out), c.decodes);
    if (!c.decodes) continue;
    EXPECT_EQ(out.relayId, "123456789");
    EXPECT_EQ(out.features, c.features);
    EXPECT_EQ(out.ownerSecret, c.secret ? extended.ownerSecret : RelayOwnerSecret{});
  }
}

TEST(RelayMessagesTest, OwnerSecretFromItsHexDigits) {
  const auto secret = RelayOwnerSecretFromText(std::string(62, '0') + "aF");
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ((*secret)[31], 0xAF);
  EXPECT_EQ((*secret)[0], 0);
  for (const std::string& bad : {std::string(), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                std::string(63, 'a') + " "}) {
    EXPECT_FALSE(RelayOwnerSecretFromText(bad).has_value()) << bad;
  }
}

// A ticket offer carries the viewer's source for hosts that asked; the classic 8 bytes still read,
// and anything that is not a short address text is refused whole.
TEST(RelayMessagesTest, TicketOfferMayCarryTheViewerSource) {
  const RelayTicketOffer offer{0x0102030405060708ull, "2001:db8::1"};
  const Bytes bytes = Encode(offer);
  ASSERT_EQ(bytes.size(), 8u + 1 + 11);
  EXPECT_EQ(Head(bytes, 8), Encode(RelayTicket{offer.ticket}));
  EXPECT_EQ(bytes[8], 11);
  EXPECT_EQ(RoundTrip(offer), offer);
  EXPECT_EQ(Encode(RelayTicketOffer{5, ""}), Encode(RelayTicket{5})) << "no source: the classic ticket";

  const auto With = [](std::uint8_t length, const std::string& text) {
    Bytes b = Encode(RelayTicket{9});
    b.push_back(length);
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  struct Case {
    const char* what;
    Bytes payload;
    bool decodes;
    std::string source;
  } const cases[] = {
      {"classic", Encode(RelayTicket{9}), true, ""},
      {"IPv4", With(9, "127.0.0.9"), true, "127.0.0.9"},
      {"IPv6 at the longest", With(45, std::string(45, 'f')), true, std::string(45, 'f')},
      {"too long", With(46, std::string(46, 'f')), false, ""},
      {"empty source", With(0, ""), false, ""},
      {"length past the end", With(10, "127.0.0.9"), false, ""},
      {"bytes after the source", With(3, "1.2.3"), false, ""},
      {"a newline", With(3, "1\n2"), false, ""},
      {"an escape", With(3, "\x1b[m"), false, ""},
      {"a zone", With(10, "fe80::1%e0"), false, ""},
      {"too short", Head(Encode(RelayTicket{9}), 7), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayTicketOffer out;
    ASSERT_EQ(Decode(ByteSpan(c.payload), out), c.decodes);
    if (!c.decodes) continue;
    EXPECT_EQ(out.ticket, 9u);
    EXPECT_EQ(out.viewerSource, c.source);
  }
}

TEST(RelayMessagesTest, StatusAnswerIsExactlySixteenBytes) {
  const RelayStatus status{0xDEAD, 3, 1234, 0xBEEF};
  const Bytes bytes = Encode(status);
  ASSERT_EQ(bytes.size(), kRelayStatusSize);
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_EQ(U32At(bytes, 8), 1234u);
  EXPECT_EQ(RoundTrip(status), status);
  RelayStatus out;
  EXPECT_FALSE(Decode(Prefix(bytes, 12), out));  // answered, but not as a relay
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(Decode(ByteSpan(longer), out));
}

TEST(RelayMessagesTest, RefusalIsThePlainText) {
  EXPECT_EQ(Encode(RelayRefusal{"ID taken"}), (Bytes{'I', 'D', ' ', 't', 'a', 'k', 'e', 'n'}));
  EXPECT_EQ(RoundTrip(RelayRefusal{"ID already registered"}).reason, "ID already registered");
  EXPECT_EQ(RoundTrip(RelayRefusal{""}).reason, "");
}

}  // namespace
}  // namespace tvx
