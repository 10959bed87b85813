// The relay against peers that try to take what is not theirs: a host's ID, every slot, the code
// of a host's viewers, the relay's log, its memory. Clients speak from several 127.x.y.z addresses,
// each one a source of its own.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log_limited.h"
#include "relay_server_fixture.h"
#include "source_client.h"

namespace tvx::relay {
namespace {

using namespace std::chrono_literals;
using Got = SourceClient::Got;

RelayOwnerSecret Secret(std::uint8_t fill) {
  RelayOwnerSecret secret;
  secret.fill(fill);
  return secret;
}

Bytes Extended(const std::string& id, std::uint32_t features, const RelayOwnerSecret& secret = {}) {
  RelayRegistration registration;
  registration.relayId = id;
  registration.computerName = "DESK";
  registration.features = features;
  registration.ownerSecret = secret;
  return Encode(registration);
}

constexpr std::uint32_t kOwned = relay_feature::kOwnerSecret;

class RelayHostilePeersTest : public RelayServerTest {
 protected:
  // A clock the test moves by hand for the per-source rules and kept IDs; it starts now.
  void StartWithClock(RelayOptions options) {
    StopRelay();
    const auto start = std::chrono::steady_clock::now();
    auto offset = offset_;
    options.clock = [offset, start] { return start + std::chrono::steady_clock::duration(offset->load()); };
    StartRelay(options);
  }
  void Advance(std::chrono::steady_clock::duration by) { offset_->fetch_add(by.count()); }

  std::unique_ptr<SourceClient> From(const std::string& address) {
    auto client = std::make_unique<SourceClient>(address, server_->port());
    EXPECT_TRUE(client->connected()) << address;
    return client;
  }

  // Registers from `address`; the answer's type, or 0 when the relay closed, and its text.
  std::uint16_t Register(SourceClient& client, const Bytes& registration, std::string* reason = nullptr) {
    FrameHeader header;
    Bytes payload;
    EXPECT_TRUE(client.Send(msg::kRelayRegistration, registration));
    if (client.Receive(header, payload) != Got::kFrame) return 0;
    if (reason != nullptr) reason->assign(payload.begin(), payload.end());
    return header.type;
  }

  // A viewer greeting from `address` for `id`; the relay's answer within `limit`.
  Got Greet(SourceClient& viewer, const std::string& id, FrameHeader& header, Bytes& payload,
            std::chrono::milliseconds limit = 3000ms) {
    EXPECT_TRUE(viewer.Send(msg::kHello, Encode(ViewerHello(id, kPictureChannel))));
    return viewer.Receive(header, payload, limit);
  }

  std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> offset_ =
      std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
};

// The ID belongs to whoever holds its secret: a squatter with another secret, or none, never gets
// it, not while the owner is connected, not after its link dropped; the owner takes it back at
// once, from any address, even from a link of its own the relay still thinks alive. Only after the
// keeping time is it free for anybody.
TEST_F(RelayHostilePeersTest, OwnedIdStaysWithItsOwner) {
  RelayOptions options = TestOptions();
  options.ownership.keepFor = std::chrono::hours(24);
  StartWithClock(options);
  const std::string id = "123123123";
  const std::string inUse = "That ID is already in use on this relay.";

  auto owner = From("127.0.0.2");
  ASSERT_EQ(Register(*owner, Extended(id, kOwned, Secret(1))), msg::kRelayRegistered);

  struct Squatter {
    const char* what;
    Bytes registration;
  } const squatters[] = {
      {"another secret", Extended(id, kOwned, Secret(2))},
      {"no secret", Extended(id, 0)},
      {"a secret of zeros", Extended(id, kOwned, Secret(0))},
      {"the secret without its bit", Extended(id, relay_feature::kHeartbeat, Secret(1))},
  };
  const auto AllRefused = [&](const char* when) {
    for (const Squatter& s : squatters) {
      SCOPED_TRACE(std::string(when) + ": " + s.what);
      auto squatter = From("127.0.0.66");
      std::string reason;
      EXPECT_EQ(Register(*squatter, s.registration, &reason), msg::kRelayRefusal);
      EXPECT_EQ(reason, inUse);
    }
  };
  AllRefused("owner connected");

  // The owner's link drops (sleep, a network change): the ID waits for it.
  owner->Close();
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->hostsSharing() == 0 && server_->keptIds() == 1; }));
  AllRefused("owner away");
  Advance(23h);
  AllRefused("owner away for 23 hours");
  FrameHeader header;
  Bytes payload;
  auto viewer = From("127.0.0.9");
  EXPECT_EQ(Greet(*viewer, id, header, payload), Got::kFrame);
  EXPECT_EQ(header.type, msg::kRefusal) << "a kept ID has no host to offer tickets to";

  // Back from another address: at once.
  auto back = From("127.0.0.3");
  ASSERT_EQ(Register(*back, Extended(id, kOwned, Secret(1))), msg::kRelayRegistered);
  // Again while the relay still holds that link: the new one replaces it at once.
  auto again = From("127.0.0.4");
  ASSERT_EQ(Register(*again, Extended(id, kOwned, Secret(1))), msg::kRelayRegistered);
  EXPECT_EQ(back->Receive(header, payload), Got::kClosed) << "the replaced link is closed";
  EXPECT_TRUE(EventuallyOnRelay([&] { return server_->hostsSharing() == 1; }));

  // Viewers reach the link that holds the ID now.
  auto seeker = From("127.0.0.9");
  ASSERT_TRUE(seeker->Send(msg::kHello, Encode(ViewerHello(id, kPictureChannel))));
  ASSERT_EQ(again->Receive(header, payload), Got::kFrame);
  EXPECT_EQ(header.type, msg::kRelayTicket);

  // Gone for longer than the keeping time: the ID is free again.
  again->Close();
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->keptIds() == 1; }));
  Advance(24h);
  EXPECT_TRUE(EventuallyOnRelay([&] { return server_->keptIds() == 0; })) << "forgotten by the watch";
  auto newcomer = From("127.0.0.66");
  EXPECT_EQ(Register(*newcomer, Extended(id, kOwned, Secret(2))), msg::kRelayRegistered);
}

// Classic hosts and the extended registration side by side: a classic (52-byte) registration works
// as it always did and gets classic 8-byte tickets; a host that asked for it learns each viewer's
// source address with the ticket.
TEST_F(RelayHostilePeersTest, TicketsTellTheViewerSourceOnlyToHostsThatAsked) {
  auto classic = From("127.0.0.2");
  ASSERT_EQ(Register(*classic, Extended("100000001", 0)), msg::kRelayRegistered);
  auto modern = From("127.0.0.3");
  ASSERT_EQ(Register(*modern, Extended("200000002", relay_feature::kViewerSource)), msg::kRelayRegistered);

  struct Case {
    const char* viewerAddress;
    SourceClient* control;
    std::string id;
    std::string expectedSource;
  } const cases[] = {
      {"127.0.0.9", classic.get(), "100000001", ""},
      {"127.0.0.9", modern.get(), "200000002", "127.0.0.9"},
      {"127.1.2.3", modern.get(), "200000002", "127.1.2.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewerAddress + std::string(" to ") + c.id);
    auto viewer = From(c.viewerAddress);
    ASSERT_TRUE(viewer->Send(msg::kHello, Encode(ViewerHello(c.id, kPictureChannel))));
    FrameHeader header;
    Bytes payload;
    ASSERT_EQ(c.control->Receive(header, payload), Got::kFrame);
    ASSERT_EQ(header.type, msg::kRelayTicket);
    if (c.expectedSource.empty()) {
      EXPECT_EQ(payload.size(), 8u) << "a classic host gets exactly 8 bytes";
    }
    RelayTicketOffer offer;
    ASSERT_TRUE(Decode(payload, offer));
    EXPECT_EQ(offer.viewerSource, c.expectedSource);
    // The ticket is good for the claim as ever.
    auto dialBack = From("127.0.0.3");
    ASSERT_TRUE(dialBack->Send(msg::kRelayTicketClaim, Encode(RelayTicket{offer.ticket})));
    ASSERT_EQ(dialBack->Receive(header, payload), Got::kFrame);
    EXPECT_EQ(header.type, msg::kHello);
  }
}

// One source cannot take every slot: it holds at most its share of connections and registrations
// and starts them at a bounded rate, while other sources go on registering, greeting and probing.
TEST_F(RelayHostilePeersTest, OneSourceCannotFillTheRelay) {
  RelayOptions options = TestOptions();
  options.firstFrameTimeout = 5000ms;
  options.connectionsPerSource = {6, 100, 6000, 16384};
  options.registrationsPerSource = {3, 3, 1, 16384};
  StartWithClock(options);

  // Registrations: three held, then refused; after one goes, the rate (three at once, then one a
  // minute) still holds it back.
  std::vector<std::unique_ptr<SourceClient>> held;
  std::string reason;
  for (int i = 0; i < 3; ++i) {
    held.push_back(From("127.0.0.2"));
    ASSERT_EQ(Register(*held.back(), Extended("30000000" + std::to_string(i), 0)), msg::kRelayRegistered);
  }
  auto fourth = From("127.0.0.2");
  EXPECT_EQ(Register(*fourth, Extended("300000009", 0), &reason), msg::kRelayRefusal);
  EXPECT_EQ(reason, "Too many IDs are registered from your address on this relay.");
  held.back()->Close();
  held.pop_back();
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->hostsSharing() == 2; }));
  auto fifth = From("127.0.0.2");
  EXPECT_EQ(Register(*fifth, Extended("300000008", 0), &reason), msg::kRelayRefusal);
  EXPECT_EQ(reason, "Too many registrations from your address; try again in a minute.");
  Advance(61s);
  auto sixth = From("127.0.0.2");
  EXPECT_EQ(Register(*sixth, Extended("300000007", 0)), msg::kRelayRegistered);
  // Another source registers meanwhile as if nothing happened.
  auto other = From("127.0.0.3");
  EXPECT_EQ(Register(*other, Extended("400000004", 0)), msg::kRelayRegistered);

  // Connections: the source holds 3 already (two hosts and `sixth`); three silent ones make six,
  // and the next is closed at once, while another source is served.
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->openConnections() == 4; })) << "the refused ones are gone";
  std::vector<std::unique_ptr<SourceClient>> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(From("127.0.0.2"));
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->openConnections() == 7; }))
      << OnRelay([&] { return server_->openConnections(); }) << " open";
  auto seventh = From("127.0.0.2");
  FrameHeader header;
  Bytes payload;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(seventh->Receive(header, payload), Got::kClosed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  auto probe = From("127.0.0.4");
  ASSERT_TRUE(probe->Send(msg::kRelayStatus, {}));
  ASSERT_EQ(probe->Receive(header, payload), Got::kFrame);
  EXPECT_EQ(header.type, msg::kRelayStatus);
}

// Once most of the connection limit is in use, a source that already holds a few gets no more: the
// rest is kept for sources that hold few, so newcomers always find room.
TEST_F(RelayHostilePeersTest, CrowdedRelayKeepsRoomForSourcesThatHoldFew) {
  RelayOptions options = TestOptions();
  options.firstFrameTimeout = 5000ms;
  options.maxConnections = 20;
  options.crowdedPercent = 50;
  options.fewConnections = 2;
  options.connectionsPerSource = {100, 100, 6000, 16384};
  StartWithClock(options);

  std::vector<std::unique_ptr<SourceClient>> hog;
  for (int i = 0; i < 10; ++i) hog.push_back(From("127.0.0.2"));
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->openConnections() == 10; }));
  FrameHeader header;
  Bytes payload;
  auto more = From("127.0.0.2");
  EXPECT_EQ(more->Receive(header, payload, 1000ms), Got::kClosed) << "the hog gets nothing past half";
  std::vector<std::unique_ptr<SourceClient>> newcomers;
  for (int i = 0; i < 4; ++i) {
    newcomers.push_back(From("127.0.1." + std::to_string(i + 1)));
    newcomers.push_back(From("127.0.1." + std::to_string(i + 1)));
  }
  ASSERT_TRUE(EventuallyOnRelay([&] { return server_->openConnections() == 18; }));
  auto third = From("127.0.1.1");
  EXPECT_EQ(third->Receive(header, payload, 1000ms), Got::kClosed) << "past two, a crowded relay says no";
  auto probe = From("127.0.2.1");
  ASSERT_TRUE(probe->Send(msg::kRelayStatus, {}));
  ASSERT_EQ(probe->Receive(header, payload), Got::kFrame);
  EXPECT_EQ(header.type, msg::kRelayStatus);
}

// A host that announced heartbeats must keep sending them; a control link carries nothing else. A
// classic host, which sends nothing, stays as long as its connection does.
TEST_F(RelayHostilePeersTest, ControlLinksMustShowLifeAndCarryNothingElse) {
  StopRelay();
  RelayOptions options = TestOptions();
  options.heartbeatTimeout = 300ms;
  StartRelay(options);
  LogSuppressedSummaries(true);  // the limited lines of earlier tests start over

  auto alive = From("127.0.0.2");
  ASSERT_EQ(Register(*alive, Extended("100000001", relay_feature::kHeartbeat)), msg::kRelayRegistered);
  auto classic = From("127.0.0.3");
  ASSERT_EQ(Register(*classic, Extended("200000002", 0)), msg::kRelayRegistered);
  auto dead = From("127.0.0.4");
  ASSERT_EQ(Register(*dead, Extended("300000003", relay_feature::kHeartbeat)), msg::kRelayRegistered);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(alive->Send(msg::kRelayHeartbeat, {}));
    std::this_thread::sleep_for(100ms);
  }
  FrameHeader header;
  Bytes payload;
  EXPECT_EQ(dead->Receive(header, payload, 100ms), Got::kClosed) << "silent past its time-out";
  EXPECT_TRUE(log_.Contains(L"Dropping host 300000003 from 127.0.0.4: no heartbeat for 300 ms"));
  EXPECT_TRUE(EventuallyOnRelay([&] { return server_->hostsSharing() == 2; }));
  EXPECT_EQ(alive->Receive(header, payload, 50ms), Got::kTimedOut) << "the beating host stays";
  EXPECT_EQ(classic->Receive(header, payload, 50ms), Got::kTimedOut) << "the classic host stays";
  alive->Close();

  // Anything but an empty heartbeat ends a control link.
  struct Junk {
    const char* what;
    std::uint32_t features;
    Bytes bytes;
  };
  Bytes heartbeatWithPayload(kFrameHeaderSize);
  WriteFrameHeader(FrameHeader{kFrameMagic, msg::kRelayHeartbeat, 0, 4}, heartbeatWithPayload.data());
  heartbeatWithPayload.resize(kFrameHeaderSize + 4);
  Bytes status(kFrameHeaderSize);
  WriteFrameHeader(FrameHeader{kFrameMagic, msg::kRelayStatus, 0, 0}, status.data());
  Bytes beat(kFrameHeaderSize);
  WriteFrameHeader(FrameHeader{kFrameMagic, msg::kRelayHeartbeat, 0, 0}, beat.data());
  const Junk junk[] = {
      {"one byte from a classic host", 0, Bytes{0x41}},
      {"a heartbeat from a host that never announced it", 0, beat},
      {"a heartbeat with a payload", relay_feature::kHeartbeat, heartbeatWithPayload},
      {"another message", relay_feature::kHeartbeat, status},
      {"a megabyte of zeros", relay_feature::kHeartbeat, Bytes(1 << 20, 0)},
  };
  int n = 0;
  for (const Junk& j : junk) {
    SCOPED_TRACE(j.what);
    const std::string id = "70000000" + std::to_string(n++);
    auto host = From("127.0.0.5");
    ASSERT_EQ(Register(*host, Extended(id, j.features)), msg::kRelayRegistered);
    host->SendRaw(j.bytes);
    EXPECT_EQ(host->Receive(header, payload, 2000ms), Got::kClosed);
  }
  EXPECT_TRUE(EventuallyOnRelay([&] { return server_->hostsSharing() == 1; })) << "the classic host alone";
  EXPECT_TRUE(log_.Contains(L"it sent what its control link may not carry"));
}

// Whether an ID is registered cannot be read off the relay's answer: a known ID whose host does not
// dial back and an unknown one get the same bytes after the same time. And a source looks up only
// a few IDs a minute; past them it gets that same answer, while others are served.
TEST_F(RelayHostilePeersTest, KnownAndUnknownIdsLookTheSame) {
  RelayOptions options = TestOptions();
  options.lookupsPerSource = {0, 3, 1, 16384};
  StartWithClock(options);
  auto host = From("127.0.0.2");
  ASSERT_EQ(Register(*host, Extended("111111111", 0)), msg::kRelayRegistered);

  struct Answer {
    Got got;
    FrameHeader header;
    Bytes payload;
    std::chrono::steady_clock::duration took;
  };
  const auto Ask = [&](const std::string& from, const std::string& id) {
    Answer a;
    auto viewer = From(from);
    const auto start = std::chrono::steady_clock::now();
    a.got = Greet(*viewer, id, a.header, a.payload);
    a.took = std::chrono::steady_clock::now() - start;
    return a;
  };
  const Answer known = Ask("127.0.0.7", "111111111");
  const Answer unknown = Ask("127.0.0.7", "222222222");
  FrameHeader header;
  Bytes payload;
  ASSERT_EQ(host->Receive(header, payload), Got::kFrame) << "the known ID's host was offered a ticket";
  ASSERT_EQ(known.got, Got::kFrame);
  ASSERT_EQ(unknown.got, Got::kFrame);
  EXPECT_EQ(known.header.type, unknown.header.type);
  EXPECT_EQ(known.payload, unknown.payload);
  EXPECT_EQ(known.payload, Encode(Refusal{kRefusedNotSharing}));
  const auto gap = known.took > unknown.took ? known.took - unknown.took : unknown.took - known.took;
  EXPECT_LT(gap, 200ms);
  EXPECT_GE(unknown.took, 350ms) << "not refused at once";

  // The third lookup of this source still reaches the host; the fourth is answered like an
  // unknown ID and the host never hears of it. Another source is served.
  const Answer third = Ask("127.0.0.7", "111111111");
  ASSERT_EQ(host->Receive(header, payload), Got::kFrame);
  const Answer fourth = Ask("127.0.0.7", "111111111");
  EXPECT_EQ(fourth.payload, Encode(Refusal{kRefusedNotSharing}));
  EXPECT_EQ(host->Receive(header, payload, 200ms), Got::kTimedOut) << "no ticket for a source past its rate";
  auto elsewhere = From("127.0.0.8");
  ASSERT_TRUE(elsewhere->Send(msg::kHello, Encode(ViewerHello("111111111", kPictureChannel))));
  EXPECT_EQ(host->Receive(header, payload), Got::kFrame);
  (void)third;
}

// Peer text in the log is escaped, and a flood of bad connections costs a few lines, not one each.
TEST_F(RelayHostilePeersTest, LogLinesAreEscapedAndFloodsAreSummarised) {
  LogSuppressedSummaries(true);
  auto viewer = From("127.0.0.2");
  FrameHeader header;
  Bytes payload;
  ASSERT_EQ(Greet(*viewer, "12\n3\x1b[31mX", header, payload), Got::kFrame);
  ASSERT_TRUE(log_.Contains(L"asked for 12\\x0A3\\x1B[31mX, which is not here"));
  for (const auto& entry : log_.Entries()) {
    for (const wchar_t c : entry.message) EXPECT_FALSE(c < 0x20 || c == 0x7F) << WideToUtf8(entry.message);
  }

  const std::size_t before = log_.Entries().size();
  for (int i = 0; i < 200; ++i) {
    auto junk = From("127.0." + std::to_string(i / 100 + 3) + "." + std::to_string(i % 100 + 1));
    junk->Send(msg::kTileFrame, Bytes(8));
    junk->Receive(header, payload, 1000ms);
  }
  const std::size_t lines = log_.Entries().size() - before;
  EXPECT_LE(lines, 2 * kLimitedLinesPerWindow) << "200 bad connections";
  EXPECT_GE(log_.Count(L"is not for a relay"), 1u);
}

// A carried session that moves nothing either way for the idle time-out is let go; one that talks
// stays.
TEST_F(RelayHostilePeersTest, IdleCarriedSessionsAreLetGo) {
  StopRelay();
  RelayOptions options = TestOptions();
  options.idleSessionTimeout = 400ms;
  StartRelay(options);
  auto control = RegisterHost("500000005");
  Session idle = OpenSession(*control, "500000005");
  Session busy = OpenSession(*control, "500000005");
  FrameHeader header;
  Bytes payload;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 1200ms) {
    ASSERT_TRUE(Send(*busy.viewer, msg::kHeartbeat, Bytes(4, 1)));
    ASSERT_TRUE(busy.host->ReceiveFrame(header, payload));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(idle.viewer->ReceiveFrame(header, payload));
  EXPECT_FALSE(idle.host->ReceiveFrame(header, payload));
  ASSERT_TRUE(Send(*busy.host, msg::kHeartbeat, Bytes(4, 2)));
  ASSERT_TRUE(busy.viewer->ReceiveFrame(header, payload));
  EXPECT_EQ(payload, Bytes(4, 2));
}

}  // namespace
}  // namespace tvx::relay
