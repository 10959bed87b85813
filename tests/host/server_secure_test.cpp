// Encrypted admission over real loopback connections: the key exchange in place of the code
// check, wrong codes and their throttle, the clear-text policy, records that fail to open, and the
// same through a relay.
#include <functional>
#include <string>

#include "foundation/text.h"
#include "host/admission_guard.h"
#include "net/pointer_messages.h"
#include "net/secure_record.h"
#include "running_relay.h"
#include "secure_test_viewer.h"
#include "server_fixture.h"

namespace tvx::testing {
namespace {

class ServerSecure : public ServerTest {
 protected:
  ShareOptions SecureOptions(const std::string& code) const {
    ShareOptions options = Options();
    options.allowPlaintext = false;
    options.code = code;
    return options;
  }
};

struct SecureViewer {
  TestChannel picture;
  TestChannel pointer;
  SecureGreeting pictureGreeting;
  SecureGreeting pointerGreeting;

  bool Join(std::uint16_t port, std::uint64_t nonce, const std::string& name, const std::string& code) {
    pictureGreeting = OpenSecure(picture, port, MakeHello(kPictureChannel, nonce, name), code);
    if (pictureGreeting.status != SecureStatus::kEstablished) return false;
    pointerGreeting = OpenSecure(pointer, port, MakeHello(kPointerChannel, nonce, name), code);
    return pointerGreeting.status == SecureStatus::kEstablished;
  }
};

TEST_F(ServerSecure, TheExchangeTakesThePlaceOfTheCodeAndSealsBothChannels) {
  struct Case {
    const char* what;
    std::string hostCode;
    std::string viewerCode;
    bool verified;
  };
  const Case cases[] = {
      {"code as typed", "K7PQ2X", "K7PQ2X", true},
      {"code in lower case", "K7PQ2X", "k7pq2x", true},
      {"no code required", "", "anything", false},
  };
  std::uint64_t nonce = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartEngine(SecureOptions(c.hostCode));
    SecureViewer viewer;
    const std::string name = "viewer" + std::to_string(++nonce);
    ASSERT_TRUE(viewer.Join(port_, nonce, name, c.viewerCode));
    EXPECT_EQ(viewer.pictureGreeting.keys.verified, c.verified);
    EXPECT_EQ(viewer.pointerGreeting.keys.verified, c.verified);
    // The welcome comes sealed; the sealed channel opens it.
    Bytes payload;
    ASSERT_TRUE(viewer.picture.WaitFor(msg::kScreenDescription, payload));
    ScreenDescription description;
    EXPECT_TRUE(Decode(payload, description));
    EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, Utf8ToWide(name)));
    // The pointer channel is sealed too: a heartbeat is echoed.
    ASSERT_TRUE(viewer.pointer.Send(msg::kHeartbeat, Encode(Heartbeat{42, 0})));
    EXPECT_TRUE(viewer.pointer.WaitFor(msg::kHeartbeatEcho, payload));
    server_->Stop();
    server_.reset();
  }
}

TEST_F(ServerSecure, AFailedConfirmationIsAWrongCodeAndCountsTowardsTheBlock) {
  StartEngine(SecureOptions("K7PQ2X"));
  for (int i = 0; i < static_cast<int>(AdmissionGuard::kFreeWrongCodes) + 1; ++i) {
    TestChannel channel;
    const SecureGreeting greeting = OpenSecure(channel, port_, MakeHello(kPictureChannel, 7 + i), "K7PQ2Y");
    EXPECT_EQ(greeting.status, SecureStatus::kRefused) << i;
    EXPECT_EQ(greeting.refusal, kRefusedWrongCode) << i;
    EXPECT_TRUE(channel.ClosedWithoutReply()) << i;
  }
  EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Blocking 127.0.0.1 for 10 s"); }));
  EXPECT_EQ(log_.Count(L"Rejecting 127.0.0.1: wrong code"), 5u);
  // Blocked now: even the right code is closed on unread, before any key share.
  TestChannel blocked;
  ASSERT_TRUE(blocked.Dial(port_));
  // The host may close before the HELLO is even out.
  blocked.Send(msg::kHello, Encode(MakeHello(kPictureChannel, 99)), msg::kHelloSecure);
  EXPECT_TRUE(blocked.ClosedWithoutReply());
  EXPECT_TRUE(server_->Viewers().empty());
}

TEST_F(ServerSecure, AClearTextGreetingIsAdmittedOnlyWhenAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "default");
    log_.Clear();
    ShareOptions options = SecureOptions("K7PQ2X");
    options.allowPlaintext = allowed;
    StartEngine(options);
    TestChannel channel;
    ASSERT_TRUE(channel.Open(port_, MakeHello(kPictureChannel, 5, "", "K7PQ2X")));
    if (allowed) {
      Bytes payload;
      EXPECT_TRUE(channel.WaitFor(msg::kScreenDescription, payload));
      EXPECT_FALSE(channel.connection().IsSealed());
    } else {
      EXPECT_EQ(channel.RefusalReason(), kRefusedClearText);
      EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Rejecting 127.0.0.1: not encrypted"); }));
    }
    server_->Stop();
    server_.reset();
  }
}

TEST_F(ServerSecure, ARecordThatFailsToOpenEndsOnlyThatViewer) {
  StartEngine(SecureOptions("K7PQ2X"));
  SecureViewer ben;
  ASSERT_TRUE(ben.Join(port_, 2, "ben", "K7PQ2X"));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"ben"));

  const Bytes heartbeat = Encode(Heartbeat{7, 0});
  struct Case {
    const char* what;
    // The bytes that go on the wire past the seal, given the viewer's sending key.
    std::function<std::vector<Bytes>(const RecordKey&)> frames;
  };
  const Case cases[] = {
      {"changed", [&](const RecordKey& key) {
         Bytes frame = SealedFrame(key, 0, msg::kHeartbeat, heartbeat);
         frame[kFrameHeaderSize + 2] ^= 0x01;
         return std::vector<Bytes>{frame};
       }},
      {"replayed", [&](const RecordKey& key) {
         const Bytes frame = SealedFrame(key, 0, msg::kHeartbeat, heartbeat);
         return std::vector<Bytes>{frame, frame};
       }},
      {"left out",
       [&](const RecordKey& key) { return std::vector<Bytes>{SealedFrame(key, 1, msg::kHeartbeat, heartbeat)}; }},
      {"cut short", [&](const RecordKey& key) {
         Bytes frame = SealedFrame(key, 0, msg::kHeartbeat, heartbeat);
         frame.pop_back();
         FrameHeader header = ReadFrameHeader(frame.data());
         header.length -= 1;
         WriteFrameHeader(header, frame.data());
         return std::vector<Bytes>{frame};
       }},
      {"shorter than a tag", [&](const RecordKey&) {
         Bytes frame(kFrameHeaderSize + 4, 0);
         WriteFrameHeader(FrameHeader{kFrameMagic, msg::kHeartbeat, 0, 4}, frame.data());
         return std::vector<Bytes>{frame};
       }},
      {"sent in clear", [&](const RecordKey&) {
         Bytes frame(kFrameHeaderSize);
         WriteFrameHeader(FrameHeader{kFrameMagic, msg::kHeartbeat, 0, static_cast<std::uint32_t>(heartbeat.size())},
                          frame.data());
         frame.insert(frame.end(), heartbeat.begin(), heartbeat.end());
         return std::vector<Bytes>{frame};
       }},
  };
  std::uint64_t nonce = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    SecureViewer anna;
    const std::string name = "anna" + std::to_string(++nonce);
    ASSERT_TRUE(anna.Join(port_, nonce, name, "K7PQ2X"));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, Utf8ToWide(name)));
    const std::vector<Bytes> frames = c.frames(anna.pointerGreeting.keys.send);
    for (const Bytes& frame : frames) ASSERT_TRUE(SendRawBytes(anna.pointer, frame));
    EXPECT_TRUE(anna.picture.ClosedEventually());
    EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Dropping a connection: sealed frame"); }));
    EXPECT_TRUE(Eventually([&] { return server_->Viewers().size() == 1; }));
    // Ben is still served.
    ASSERT_TRUE(ben.pointer.Send(msg::kHeartbeat, heartbeat));
    Bytes echo;
    EXPECT_TRUE(ben.pointer.WaitFor(msg::kHeartbeatEcho, echo));
  }
}

TEST_F(ServerSecure, ThroughARelayTheExchangeRunsEndToEndAndWrongCodesCountPerAddress) {
  RunningRelay relay;
  ASSERT_TRUE(relay.started());
  StartEngineAtRelay(SecureOptions("K7PQ2X"), relay.port());
  auto hello = [](std::uint8_t channel, std::uint64_t nonce, const char* name) {
    Hello h = MakeHello(channel, nonce, name);
    h.relayId = "123456789";
    return h;
  };

  for (int i = 0; i < 5; ++i) {
    TestChannel channel;
    const SecureGreeting greeting =
        OpenSecure(channel, relay.port(), hello(kPictureChannel, 77 + i, ""), "WRONG1", 5000, L"127.0.0.9");
    EXPECT_EQ(greeting.status, SecureStatus::kRefused) << i;
    EXPECT_EQ(greeting.refusal, kRefusedWrongCode) << i;
  }
  EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Blocking relay viewer from 127.0.0.9 for 10 s"); }));

  // A viewer from elsewhere through the same relay gets in.
  TestChannel picture;
  TestChannel pointer;
  ASSERT_EQ(OpenSecure(picture, relay.port(), hello(kPictureChannel, 78, "remote"), "k7pq2x", 5000, L"127.0.0.10").status,
            SecureStatus::kEstablished);
  ASSERT_EQ(OpenSecure(pointer, relay.port(), hello(kPointerChannel, 78, "remote"), "k7pq2x", 5000, L"127.0.0.10").status,
            SecureStatus::kEstablished);
  EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"remote"));
  Bytes payload;
  EXPECT_TRUE(picture.WaitFor(msg::kScreenDescription, payload));
}

}  // namespace
}  // namespace tvx::testing
