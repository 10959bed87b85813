// Both ends of the key exchange against each other, with the message passing done by the test so
// that it can change, drop or replace what travels between them.
#include "net/secure_handshake.h"

#include <gtest/gtest.h>

#include <functional>

#include "secure_test_util.h"

namespace tvx {
namespace {

using testing::ToHex;

SecureContext Context() { return SecureContext{0x1122334455667788ull, kPictureChannel, "Ann", "123456789"}; }

// A message in flight, which a test may change.
using Tamper = std::function<void(std::uint16_t& type, Bytes& payload)>;

struct Outcome {
  SecureStatus host = SecureStatus::kBroken;
  SecureStatus viewer = SecureStatus::kBroken;
  std::uint32_t refusal = 0;
};

struct Pair {
  Pair(const SecureContext& hostContext, std::string_view hostCode, const SecureContext& viewerContext,
       std::string_view viewerCode)
      : host(hostContext, hostCode), viewer(viewerContext, viewerCode) {}

  // HELLO has gone; the host answers and the two talk until one of them stops.
  Outcome Talk(const Tamper& tamper = {}) {
    Outcome run;
    auto pass = [&](SecureStep& step) {
      if (tamper) tamper(step.sendType, step.send);
    };
    SecureStep offer = host.Start();
    EXPECT_EQ(offer.status, SecureStatus::kContinue);
    EXPECT_EQ(offer.sendType, msg::kKeyShare);
    pass(offer);
    SecureStep reply = viewer.Receive(offer.sendType, offer.send);
    run.viewer = reply.status;
    if (reply.status != SecureStatus::kContinue) return run;
    EXPECT_EQ(reply.sendType, msg::kKeyReply);
    pass(reply);
    SecureStep confirm = host.Receive(reply.sendType, reply.send);
    run.host = confirm.status;
    if (confirm.status == SecureStatus::kWrongCode) {
      // What the host sends then: refusal reason 1, in place of the confirmation.
      SecureStep refused = viewer.Receive(msg::kRefusal, Encode(Refusal{kRefusedWrongCode}));
      run.viewer = refused.status;
      run.refusal = refused.refusal;
      return run;
    }
    if (confirm.status != SecureStatus::kEstablished) return run;
    EXPECT_EQ(confirm.sendType, msg::kKeyConfirm);
    pass(confirm);
    SecureStep done = viewer.Receive(confirm.sendType, confirm.send);
    run.viewer = done.status;
    EXPECT_EQ(done.sendType, 0);
    return run;
  }

  HostHandshake host;
  ViewerHandshake viewer;
};

// Whether a frame sealed by `from` opens with `to`'s receiving key.
bool Opens(const RecordKey& send, const RecordKey& receive) {
  RecordSealer sealer(send);
  RecordOpener opener(receive);
  const Bytes plain{'k', 'e', 'y', 's'};
  Bytes payload;
  FrameHeader header;
  if (sealer.Seal(msg::kClipboardText, 0, plain, payload, header) != RecordError::kNone) return false;
  return opener.Open(header, payload) == RecordError::kNone && payload == plain;
}

TEST(SecureHandshakeTest, CodesAndContexts) {
  struct Case {
    const char* what;
    std::string hostCode;
    std::string viewerCode;
    void (*changeViewerContext)(SecureContext&);
    bool established;
    bool verified;
  };
  auto same = [](SecureContext&) {};
  const Case cases[] = {
      {"right code", "K7Q2ZP", "K7Q2ZP", same, true, true},
      {"typed in lower case", "K7Q2ZP", "k7q2zp", same, true, true},
      {"host's code in lower case", "k7q2zp", "K7Q2ZP", same, true, true},
      {"wrong code", "K7Q2ZP", "K7Q2ZQ", same, false, false},
      {"code cut short", "K7Q2ZP", "K7Q2Z", same, false, false},
      {"no code typed for a host that wants one", "K7Q2ZP", "", same, false, false},
      {"no code on either side", "", "", same, true, false},
      {"a code typed for a host that wants none", "", "K7Q2ZP", same, true, false},
      {"other session nonce", "K7Q2ZP", "K7Q2ZP", [](SecureContext& c) { c.nonce ^= 1; }, false, false},
      {"other channel", "K7Q2ZP", "K7Q2ZP", [](SecureContext& c) { c.channel = kPointerChannel; }, false, false},
      {"other viewer name", "K7Q2ZP", "K7Q2ZP", [](SecureContext& c) { c.viewerName = "Bob"; }, false, false},
      {"other relay ID", "K7Q2ZP", "K7Q2ZP", [](SecureContext& c) { c.relayId = "123456780"; }, false, false},
      {"direct on one side only", "K7Q2ZP", "K7Q2ZP", [](SecureContext& c) { c.relayId.clear(); }, false, false},
      {"context differs with no code", "", "", [](SecureContext& c) { c.viewerName = "Bob"; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SecureContext viewerContext = Context();
    c.changeViewerContext(viewerContext);
    Pair pair(Context(), c.hostCode, viewerContext, c.viewerCode);
    const Outcome run = pair.Talk();
    if (c.established) {
      ASSERT_EQ(run.host, SecureStatus::kEstablished);
      ASSERT_EQ(run.viewer, SecureStatus::kEstablished);
      EXPECT_EQ(pair.host.keys().verified, c.verified);
      EXPECT_EQ(pair.viewer.keys().verified, c.verified);
      EXPECT_TRUE(Opens(pair.host.keys().send, pair.viewer.keys().receive));
      EXPECT_TRUE(Opens(pair.viewer.keys().send, pair.host.keys().receive));
      // One key per direction: a record cannot be turned back to its sender.
      EXPECT_FALSE(Opens(pair.host.keys().send, pair.host.keys().receive));
    } else {
      EXPECT_EQ(run.host, SecureStatus::kWrongCode);
      EXPECT_EQ(run.viewer, SecureStatus::kRefused);
      EXPECT_EQ(run.refusal, kRefusedWrongCode);
    }
  }
}

TEST(SecureHandshakeTest, EverySessionGetsFreshKeys) {
  Pair first(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
  Pair second(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
  ASSERT_EQ(first.Talk().viewer, SecureStatus::kEstablished);
  ASSERT_EQ(second.Talk().viewer, SecureStatus::kEstablished);
  EXPECT_NE(ToHex(first.host.keys().send.span()), ToHex(second.host.keys().send.span()));
  EXPECT_FALSE(Opens(first.host.keys().send, second.viewer.keys().receive));
}

TEST(SecureHandshakeTest, ContextFollowsTheHelloAsItTravels) {
  Hello hello;
  hello.nonce = 42;
  hello.channel = 7;  // any non-zero byte is the pointer channel, but the byte itself is bound
  hello.name = std::string(40, 'N');  // cut to the 32 bytes of the field
  hello.relayId = "123456789";
  const SecureContext context = SecureContextOf(hello);
  EXPECT_EQ(context.nonce, 42u);
  EXPECT_EQ(context.channel, 7);
  EXPECT_EQ(context.viewerName, std::string(32, 'N'));
  EXPECT_EQ(context.relayId, "123456789");
  EXPECT_EQ(ToHex(SecureSessionId(context)), "2a00000000000000");
  EXPECT_EQ(CodeSecret("aBz9-\xC3\xA9"), "ABZ9-\xC3\xA9");  // only a..z change

  // The host, decoding what the viewer sent, agrees with the viewer.
  Hello received;
  ASSERT_TRUE(Decode(ByteSpan(Encode(hello)), received));
  Pair pair(SecureContextOf(received), "K7Q2ZP", SecureContextOf(hello), "K7Q2ZP");
  EXPECT_EQ(pair.Talk().viewer, SecureStatus::kEstablished);
}

TEST(SecureHandshakeTest, ChangesInFlightFail) {
  struct Case {
    const char* what;
    Tamper tamper;
    SecureStatus host;
    SecureStatus viewer;
  };
  auto onType = [](std::uint16_t wanted, std::function<void(Bytes&)> change) {
    return [wanted, change](std::uint16_t& type, Bytes& payload) {
      if (type == wanted) change(payload);
    };
  };
  // A share from another session: a valid element, but not the host's.
  Pair other(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
  const Bytes foreignShare = other.host.Start().send;
  const Case cases[] = {
      {"code-required flag cleared", onType(msg::kKeyShare, [](Bytes& p) { p[4] = 0; }), SecureStatus::kWrongCode,
       SecureStatus::kRefused},
      {"unknown flag set", onType(msg::kKeyShare, [](Bytes& p) { p[5] = 1; }), SecureStatus::kWrongCode,
       SecureStatus::kRefused},
      {"host share replaced", onType(msg::kKeyShare, [&](Bytes& p) { std::copy(foreignShare.begin() + 8, foreignShare.end(), p.begin() + 8); }),
       SecureStatus::kWrongCode, SecureStatus::kRefused},
      {"viewer share replaced", onType(msg::kKeyReply, [&](Bytes& p) { std::copy(foreignShare.begin() + 8, foreignShare.end(), p.begin() + 4); }),
       SecureStatus::kWrongCode, SecureStatus::kRefused},
      {"viewer tag changed", onType(msg::kKeyReply, [](Bytes& p) { p[50] ^= 1; }), SecureStatus::kWrongCode,
       SecureStatus::kRefused},
      {"host tag changed", onType(msg::kKeyConfirm, [](Bytes& p) { p[0] ^= 1; }), SecureStatus::kEstablished,
       SecureStatus::kWrongCode},
      {"host tag replaced by the viewer's", [](std::uint16_t& type, Bytes& p) {
         static Bytes viewerTag;
         if (type == msg::kKeyReply) viewerTag.assign(p.begin() + 36, p.end());
         if (type == msg::kKeyConfirm) p = viewerTag;
       }, SecureStatus::kEstablished, SecureStatus::kWrongCode},
      {"viewer share made the identity", onType(msg::kKeyReply, [](Bytes& p) { std::fill(p.begin() + 4, p.begin() + 36, 0); }),
       SecureStatus::kBroken, SecureStatus::kContinue},
      {"host share made the identity", onType(msg::kKeyShare, [](Bytes& p) { std::fill(p.begin() + 8, p.end(), 0); }),
       SecureStatus::kBroken, SecureStatus::kBroken},
      {"host share not an element", onType(msg::kKeyShare, [](Bytes& p) { std::fill(p.begin() + 8, p.end(), 0xFF); }),
       SecureStatus::kBroken, SecureStatus::kBroken},
      {"unknown suite offered", onType(msg::kKeyShare, [](Bytes& p) { p[0] = 2; }), SecureStatus::kBroken,
       SecureStatus::kBroken},
      {"suite changed in the reply", onType(msg::kKeyReply, [](Bytes& p) { p[0] = 2; }), SecureStatus::kBroken,
       SecureStatus::kContinue},
      {"reply cut", onType(msg::kKeyReply, [](Bytes& p) { p.pop_back(); }), SecureStatus::kBroken,
       SecureStatus::kContinue},
      {"share lengthened", onType(msg::kKeyShare, [](Bytes& p) { p.push_back(0); }), SecureStatus::kBroken,
       SecureStatus::kBroken},
      {"confirm cut", onType(msg::kKeyConfirm, [](Bytes& p) { p.resize(32); }), SecureStatus::kEstablished,
       SecureStatus::kBroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
    const Outcome run = pair.Talk(c.tamper);
    EXPECT_EQ(run.host, c.host);
    EXPECT_EQ(run.viewer, c.viewer);
    if (run.viewer != SecureStatus::kEstablished) {
      // A viewer that did not finish holds no keys that could open anything.
      EXPECT_EQ(ToHex(pair.viewer.keys().receive.span()), std::string(64, '0'));
    }
  }
}

TEST(SecureHandshakeTest, ViewerAnswersToWhatTheHostSendsFirst) {
  struct Case {
    const char* what;
    std::uint16_t type;
    Bytes payload;
    SecureStatus status;
    std::uint32_t refusal;
  };
  const Case cases[] = {
      {"refusal: not sharing", msg::kRefusal, Encode(Refusal{kRefusedNotSharing}), SecureStatus::kRefused,
       kRefusedNotSharing},
      {"refusal without a reason", msg::kRefusal, {}, SecureStatus::kRefused, 0},
      {"a clear host's welcome", msg::kScreenDescription, Bytes(48, 0), SecureStatus::kNotOffered, 0},
      {"a clear host's heartbeat echo", msg::kHeartbeatEcho, Bytes(16, 0), SecureStatus::kNotOffered, 0},
      {"key confirm out of turn", msg::kKeyConfirm, Bytes(64, 0), SecureStatus::kBroken, 0},
      {"key reply from the host", msg::kKeyReply, Bytes(100, 0), SecureStatus::kBroken, 0},
      {"empty key share", msg::kKeyShare, {}, SecureStatus::kBroken, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerHandshake viewer(Context(), "K7Q2ZP");
    const SecureStep step = viewer.Receive(c.type, c.payload);
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.refusal, c.refusal);
    EXPECT_EQ(step.sendType, 0);
    // Whatever ended the exchange, it stays ended.
    EXPECT_EQ(viewer.Receive(msg::kKeyShare, Bytes(kKeyShareSize, 0)).status, SecureStatus::kBroken);
  }
}

TEST(SecureHandshakeTest, OutOfTurnMessagesEndTheExchange) {
  {
    SCOPED_TRACE("reply before the host offered");
    HostHandshake host(Context(), "K7Q2ZP");
    EXPECT_EQ(host.Receive(msg::kKeyReply, Bytes(kKeyReplySize, 1)).status, SecureStatus::kBroken);
    EXPECT_EQ(host.Start().status, SecureStatus::kBroken);
  }
  {
    SCOPED_TRACE("host started twice, or fed another type");
    HostHandshake host(Context(), "K7Q2ZP");
    ASSERT_EQ(host.Start().status, SecureStatus::kContinue);
    EXPECT_EQ(host.Start().status, SecureStatus::kBroken);
    HostHandshake other(Context(), "K7Q2ZP");
    ASSERT_EQ(other.Start().status, SecureStatus::kContinue);
    EXPECT_EQ(other.Receive(msg::kHeartbeat, Bytes(12, 0)).status, SecureStatus::kBroken);
  }
  {
    SCOPED_TRACE("after the exchange");
    Pair pair(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
    ASSERT_EQ(pair.Talk().viewer, SecureStatus::kEstablished);
    EXPECT_EQ(pair.viewer.Receive(msg::kRefusal, Encode(Refusal{1})).status, SecureStatus::kBroken);
    EXPECT_EQ(pair.host.Receive(msg::kKeyReply, Bytes(kKeyReplySize, 1)).status, SecureStatus::kBroken);
  }
  {
    SCOPED_TRACE("viewer: something else in place of the confirmation");
    Pair pair(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
    const SecureStep offer = pair.host.Start();
    ASSERT_EQ(pair.viewer.Receive(offer.sendType, offer.send).status, SecureStatus::kContinue);
    EXPECT_EQ(pair.viewer.Receive(msg::kScreenDescription, Bytes(48, 0)).status, SecureStatus::kBroken);
  }
  {
    SCOPED_TRACE("viewer: refused after its reply, for another reason");
    Pair pair(Context(), "K7Q2ZP", Context(), "K7Q2ZP");
    const SecureStep offer = pair.host.Start();
    ASSERT_EQ(pair.viewer.Receive(offer.sendType, offer.send).status, SecureStatus::kContinue);
    const SecureStep step = pair.viewer.Receive(msg::kRefusal, Encode(Refusal{kRefusedFull}));
    EXPECT_EQ(step.status, SecureStatus::kRefused);
    EXPECT_EQ(step.refusal, kRefusedFull);
  }
}

}  // namespace
}  // namespace tvx
