// Admission over real loopback connections: greetings, refusals, pairing of the two channels,
// names and colours, departures, stop, and the protections against floods and code guessing.
#include <cstring>
#include <thread>

#include "foundation/format.h"

#include "host/admission_guard.h"
#include "host/viewer_admission.h"
#include "running_relay.h"
#include "server_fixture.h"

namespace tvx::testing {
namespace {

// The tests below use the fixture's port_, log_, events_ and server_, and each starts its own
// engine over loopback.
class ServerAdmission : public ServerTest {};

// Each case uses a fresh connection, and the log is cleared before it, so the expected line
// belongs to that case alone.
TEST_F(ServerAdmission, RefusesBadGreetingsWithTheRightReasonOrNothing) {
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngine(options);

  struct Case {
    const char* what;
    std::uint16_t type;
    Bytes payload;
    std::uint32_t reason;  // 0: nothing is sent, the connection just closes
    std::wstring logged;
  };
  Hello oldVersion = MakeHello(kPictureChannel, 1, "", "K7PQ2X");
  // A HELLO at version 6 is refused with a reason, and the log names 7 as the version needed.
  oldVersion.version = 6;
  // The next four lines make greetings one byte short and one byte long of a true HELLO. A wrong
  // size is closed silently, unlike a wrong version or code.
  Bytes shortHello = Encode(MakeHello(kPictureChannel, 2, "", "K7PQ2X"));
  shortHello.pop_back();
  Bytes longHello = Encode(MakeHello(kPictureChannel, 3, "", "K7PQ2X"));
  longHello.push_back(0);
  const Case cases[] = {
      {"old version", msg::kHello, Encode(oldVersion), kRefusedVersion, L"Rejecting 127.0.0.1: protocol 6 (need 7)"},
      {"wrong code", msg::kHello, Encode(MakeHello(kPictureChannel, 4, "", "K7PQ2Y")), kRefusedWrongCode,
       L"Rejecting 127.0.0.1: wrong code"},
      {"no code", msg::kHello, Encode(MakeHello(kPictureChannel, 5)), kRefusedWrongCode,
       L"Rejecting 127.0.0.1: wrong code"},
      {"79 bytes", msg::kHello, shortHello, 0, L"Rejecting 127.0.0.1: no valid HELLO"},
      {"81 bytes", msg::kHello, longHello, 0, L"Rejecting 127.0.0.1: no valid HELLO"},
      {"not a HELLO", msg::kHeartbeat, Encode(MakeHello(kPictureChannel, 6, "", "K7PQ2X")), 0,
       L"Rejecting 127.0.0.1: no valid HELLO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    TestChannel channel;
    ASSERT_TRUE(channel.Dial(port_));
    ASSERT_TRUE(channel.Send(c.type, c.payload));
    // A reason of 0 means the host must close the connection without sending anything back.
    if (c.reason == 0) {
      EXPECT_TRUE(channel.ClosedWithoutReply());
    } else {
      EXPECT_EQ(channel.RefusalReason(), c.reason);
    }
    // The log line can be written after the peer has seen the close, hence the wait.
    EXPECT_TRUE(Eventually([&] { return log_.Contains(c.logged); }));
  }
  // No case, including the silently closed ones, may leave a viewer behind or raise a join.
  EXPECT_TRUE(server_->Viewers().empty());
  EXPECT_EQ(events_.Count(ServerEvent::ViewerJoined), 0u);
}

// A code differing only in case is accepted. With the code cleared, both an empty code and an
// arbitrary one get in.
TEST_F(ServerAdmission, CodesCompareWithoutCaseAndAnEmptyCodeAcceptsAny) {
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngine(options);
  TestViewer lower;
  ASSERT_TRUE(lower.Join(port_, 11, "lower", "k7pq2x"));
  EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"lower"));
  // The engine is stopped before StartEngine runs again with the code removed.
  server_->Stop();

  options.code.clear();
  StartEngine(options);
  for (const char* code : {"", "whatever"}) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Join(port_, code[0] == 0 ? 21 : 22, code[0] == 0 ? "empty" : "any", code));
    EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, code[0] == 0 ? L"empty" : L"any")) << code;
  }
}

TEST_F(ServerAdmission, PairsTheTwoChannelsInEitherOrder) {
  StartEngine(Options());
  for (bool pointerFirst : {false, true}) {
    const std::string name = pointerFirst ? "pointer-first" : "picture-first";
    const std::wstring wide(name.begin(), name.end());
    TestViewer viewer;
    // The two channels pair by their shared nonce. Each round uses its own nonce, so the second
    // round cannot pair with the first.
    const std::uint64_t nonce = pointerFirst ? 0x1111 : 0x2222;
    TestChannel& first = pointerFirst ? viewer.pointer : viewer.picture;
    ASSERT_TRUE(first.Open(port_, MakeHello(pointerFirst ? kPointerChannel : kPictureChannel, nonce, name)));
    // This pause gives the host time to handle the lone first channel; no join may come from it
    // alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(events_.Count(ServerEvent::ViewerJoined, wide), 0u) << "joined with one channel";
    TestChannel& second = pointerFirst ? viewer.picture : viewer.pointer;
    ASSERT_TRUE(second.Open(port_, MakeHello(pointerFirst ? kPictureChannel : kPointerChannel, nonce, name)));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, wide));
    EXPECT_TRUE(log_.Contains(wide + L" joined from 127.0.0.1"));

    // The welcome: description, monitor list and permissions, in that order.
    FrameHeader header;
    Bytes payload;
    // The welcome arrives on the picture channel only, as three frames in a fixed order.
    ASSERT_TRUE(viewer.picture.Receive(header, payload));
    EXPECT_EQ(header.type, msg::kScreenDescription);
    ScreenDescription description;
    ASSERT_TRUE(Decode(payload, description));
    EXPECT_TRUE(description.IsValid());
    EXPECT_EQ(description.width, 512u);
    EXPECT_EQ(description.columns, 4);
    EXPECT_EQ(description.rows, 2);
    ASSERT_TRUE(viewer.picture.Receive(header, payload));
    EXPECT_EQ(header.type, msg::kMonitorList);
    ASSERT_TRUE(viewer.picture.Receive(header, payload));
    EXPECT_EQ(header.type, msg::kPermissions);
  }
  // There is one join per round, whichever channel came first.
  EXPECT_EQ(events_.Count(ServerEvent::ViewerJoined), 2u);
}

TEST_F(ServerAdmission, ASecondGreetingForATakenChannelIsRefused) {
  StartEngine(Options());
  TestViewer viewer;
  ASSERT_TRUE(viewer.Join(port_, 77, "taken"));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"taken"));
  // Channel 9 is neither picture nor pointer, yet it too is refused as full, not as a malformed
  // greeting.
  for (std::uint8_t channel : {kPictureChannel, kPointerChannel, std::uint8_t{9}}) {
    TestChannel again;
    ASSERT_TRUE(again.Open(port_, MakeHello(channel, 77, "taken")));
    EXPECT_EQ(again.RefusalReason(), kRefusedFull) << int(channel);
  }
  // Exactly three lines, one per refused greeting, with no extra line from the joined viewer.
  EXPECT_EQ(log_.Count(L"Rejecting 127.0.0.1: channel already taken"), 3u);
  EXPECT_EQ(server_->Viewers().size(), 1u);
}

// A configured 0 or -3 admits 1 viewer and 20 admits 8. In each case the next greeting is refused
// as full, and the log quotes the clamped count.
TEST_F(ServerAdmission, TheViewerLimitIsClampedToOneToEight) {
  struct Case {
    std::int32_t configured;
    std::size_t admitted;
  };
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{20, 8}}) {
    SCOPED_TRACE(c.configured);
    ShareOptions options = Options();
    options.maxViewers = c.configured;
    StartEngine(options);
    log_.Clear();
    std::vector<std::unique_ptr<TestChannel>> channels;
    for (std::size_t i = 0; i < c.admitted; ++i) {
      channels.push_back(std::make_unique<TestChannel>());
      // Only picture channels are opened. Viewers() counts these one-channel viewers, so they
      // alone fill the limit.
      ASSERT_TRUE(channels.back()->Open(port_, MakeHello(kPictureChannel, 1000 + i)));
    }
    ASSERT_TRUE(Eventually([&] { return server_->Viewers().size() == c.admitted; }));
    TestChannel refused;
    ASSERT_TRUE(refused.Open(port_, MakeHello(kPictureChannel, 5000)));
    EXPECT_EQ(refused.RefusalReason(), kRefusedFull);
    EXPECT_TRUE(log_.Contains(FormatText(L"Refusing 127.0.0.1: already showing this screen to %d",
                                         static_cast<int>(c.admitted))));
    // Stop before the next case, which starts an engine with a different limit.
    server_->Stop();
  }
}

TEST_F(ServerAdmission, NamesAndColoursFollowTheViewerNumber) {
  StartEngine(Options());
  const std::uint32_t palette[8] = {0xFF25E07A, 0xFF3FA9FF, 0xFFFFC533, 0xFFFF5C7A,
                                    0xFFB98CFF, 0xFF4FE3D2, 0xFFFF9A4D, 0xFFE8E36B};
  // Ids run to 9 so the palette wraps: id 9 takes index (9 - 1) % 8 = 0, the same colour as id 1.
  for (std::uint32_t id = 1; id <= 9; ++id) {
    SCOPED_TRACE(id);
    TestViewer viewer;
    // An empty name makes the host use "Viewer <id>"; id 2 sends a name of its own instead.
    const std::string name = id == 2 ? "Bea" : "";
    ASSERT_TRUE(viewer.Join(port_, 300 + id, name));
    const std::wstring expected = id == 2 ? L"Bea" : FormatText(L"Viewer %u", id);
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, expected));
    const auto viewers = server_->Viewers();
    ASSERT_EQ(viewers.size(), 1u);
    // Ids keep counting although each earlier viewer has left, so the n-th viewer gets id n.
    EXPECT_EQ(viewers[0].id, id);
    EXPECT_EQ(viewers[0].name, expected);
    EXPECT_EQ(viewers[0].colour, palette[(id - 1) % 8]);
    EXPECT_EQ(viewers[0].address, L"127.0.0.1");
    ASSERT_TRUE(viewer.pointer.Send(msg::kViewerGoodbye, {}));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerLeft, expected));
    // Waiting until the list is empty keeps exactly one viewer in the list each round.
    ASSERT_TRUE(Eventually([&] { return server_->Viewers().empty(); }));
  }
}

// A peer that dials and never greets is closed without a reply once the 300 ms admission time-out
// passes. The default time-out is also checked.
TEST_F(ServerAdmission, ASilentPeerIsLetGoAfterTheAdmissionTimeOut) {
  EngineSetup setup;
  setup.timings.admissionTimeoutMs = 300;
  StartEngine(Options(), setup);
  TestChannel silent;
  ASSERT_TRUE(silent.Dial(port_));
  EXPECT_TRUE(silent.ClosedWithoutReply(3000));
  EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Rejecting 127.0.0.1: no valid HELLO"); }));
  EXPECT_EQ(ServerTimings{}.admissionTimeoutMs, 5000u);
}

TEST_F(ServerAdmission, AViewerWhoseSecondChannelNeverComesIsDroppedQuietly) {
  EngineSetup setup;
  setup.timings.secondChannelMs = 400;
  StartEngine(Options(), setup);
  TestChannel picture;
  ASSERT_TRUE(picture.Open(port_, MakeHello(kPictureChannel, 42, "lonely")));
  EXPECT_TRUE(picture.ClosedEventually(5000));
  EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Dropping lonely: only one channel arrived"); }));
  EXPECT_TRUE(Eventually([&] { return server_->Viewers().empty(); }));
  // This pause gives a late join or leave event time to show up before the counts are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(events_.Count(ServerEvent::ViewerJoined), 0u);
  EXPECT_EQ(events_.Count(ServerEvent::ViewerLeft), 0u);
  EXPECT_FALSE(log_.Contains(L"lonely left"));
  // These lines check the engine's default timings, not the shortened one used above.
  EXPECT_EQ(ServerTimings{}.secondChannelMs, 12000u);
  EXPECT_EQ(ServerTimings{}.sendTimeoutMs, 15000u);
}

// Leaving is announced exactly once, whether the viewer says goodbye first or just closes both
// channels.
TEST_F(ServerAdmission, LeavingIsAnnouncedOnceWhicheverWayItHappens) {
  StartEngine(Options());
  struct Case {
    const char* name;
    bool goodbye;
  };
  for (const Case c : {Case{"polite", true}, Case{"abrupt", false}}) {
    const std::wstring wide(c.name, c.name + std::strlen(c.name));
    TestViewer viewer;
    ASSERT_TRUE(viewer.Join(port_, c.goodbye ? 501 : 502, c.name));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, wide));
    if (c.goodbye) {
      ASSERT_TRUE(viewer.pointer.Send(msg::kViewerGoodbye, {}));
    }
    // Both channels then break; each thread that notices must not announce again.
    viewer.pointer.Close();
    viewer.picture.Close();
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerLeft, wide));
    ASSERT_TRUE(Eventually([&] { return server_->Viewers().empty(); }));
    // A second announcement from the other channel's thread would have this long to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(events_.Count(ServerEvent::ViewerLeft, wide), 1u) << c.name;
    EXPECT_EQ(log_.Count(wide + L" left"), 1u) << c.name;
  }
}

// Two joined viewers and one peer still greeting are all closed by Stop, and only the two viewers
// produce leave events.
TEST_F(ServerAdmission, StopSaysGoodbyeBeforeClosing) {
  StartEngine(Options());
  TestViewer a;
  TestViewer b;
  ASSERT_TRUE(a.Join(port_, 601, "a"));
  ASSERT_TRUE(b.Join(port_, 602, "b"));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"a"));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"b"));
  // A peer still greeting does not hold the stop up.
  TestChannel silent;
  ASSERT_TRUE(silent.Dial(port_));
  server_->Stop();
  EXPECT_TRUE(events_.WaitFor(ServerEvent::Stopped, L""));
  EXPECT_EQ(events_.Count(ServerEvent::ViewerLeft), 2u);
  for (TestViewer* viewer : {&a, &b}) {
    Bytes payload;
    // The goodbye goes out on the picture channel with a 4-byte payload whose first byte is 1.
    ASSERT_TRUE(viewer->picture.WaitFor(msg::kHostGoodbye, payload, 2000));
    ASSERT_EQ(payload.size(), 4u);
    EXPECT_EQ(payload[0], 1);
    // Nothing follows the goodbye on the picture channel; the pointer channel just closes.
    EXPECT_TRUE(viewer->picture.ClosedWithoutReply(2000));
    EXPECT_TRUE(viewer->pointer.ClosedEventually(2000));
  }
  EXPECT_TRUE(silent.ClosedWithoutReply(2000));
  EXPECT_TRUE(log_.Contains(L"Sharing stopped"));
  EXPECT_FALSE(server_->running());
}

TEST_F(ServerAdmission, RepeatedWrongCodesBlockTheAddressButNotOthers) {
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngine(options);
  auto attempt = [&](const char* code, const std::wstring& host = L"127.0.0.1") {
    TestChannel channel;
    // A blocked address may be closed before the greeting is even written.
    channel.Open(port_, MakeHello(kPictureChannel, 900, "", code), host);
    return channel.RefusalReason(3000);
  };

  // Four wrong codes, then a right one, clear the record: four more do not block.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("WRONG1"), kRefusedWrongCode);
  {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Join(port_, 901, "right", "K7PQ2X"));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"right"));
    ASSERT_TRUE(viewer.pointer.Send(msg::kViewerGoodbye, {}));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerLeft, L"right"));
  }
  // A right code resets the count, so four more wrong codes after it still stay short of the
  // block.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("WRONG2"), kRefusedWrongCode);
  EXPECT_FALSE(log_.Contains(L"Blocking 127.0.0.1"));

  // The fifth in a row blocks the address: its next connection is closed before any HELLO is read,
  // even with the right code.
  EXPECT_EQ(attempt("WRONG3"), kRefusedWrongCode);
  EXPECT_TRUE(Eventually([&] { return log_.Count(L"Blocking 127.0.0.1 for 10 s") == 1; }));
  TestChannel blocked;
  ASSERT_TRUE(blocked.Dial(port_));
  EXPECT_TRUE(blocked.ClosedWithoutReply(3000));
  // Even the right code gets no reason at all while the address is blocked.
  EXPECT_EQ(attempt("K7PQ2X"), 0u);
}

// Through a relay everybody comes from the relay's one address, but the relay tells each viewer's
// own: one address's wrong codes must not lock viewers from elsewhere out.
TEST_F(ServerAdmission, WrongCodesThroughTheRelayBlockOnlyThatViewersAddress) {
  // The relay runs on its own threads. The engine connects through it, and each viewer dials the
  // relay from its own loopback address.
  RunningRelay relay;
  ASSERT_TRUE(relay.started());
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngineAtRelay(options, relay.port());

  auto viaRelay = [&](const wchar_t* source, std::uint8_t channel, std::uint64_t nonce, const char* name,
                      const char* code) {
    Hello hello = MakeHello(channel, nonce, name, code);
    hello.relayId = "123456789";
    auto c = std::make_unique<TestChannel>();
    EXPECT_TRUE(c->DialFrom(relay.port(), source) && c->Send(msg::kHello, Encode(hello)));
    return c;
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(viaRelay(L"127.0.0.9", kPictureChannel, 77 + i, "", "WRONG1")->RefusalReason(5000), kRefusedWrongCode)
        << i;
  }
  EXPECT_TRUE(Eventually([&] { return log_.Contains(L"Blocking relay viewer from 127.0.0.9 for 10 s"); }));
  // Rejection lines say only "relay", while the block line names the viewer's own address.
  EXPECT_EQ(log_.Count(L"Rejecting relay: wrong code"), 5u);
  // That address is turned away even with the right code and a new session now...
  EXPECT_TRUE(viaRelay(L"127.0.0.9", kPictureChannel, 90, "", "K7PQ2X")->ClosedWithoutReply(5000));

  // ...while a viewer from elsewhere through the same relay joins.
  auto picture = viaRelay(L"127.0.0.10", kPictureChannel, 78, "remote", "K7PQ2X");
  auto pointer = viaRelay(L"127.0.0.10", kPointerChannel, 78, "remote", "K7PQ2X");
  EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"remote"));
  EXPECT_TRUE(log_.Contains(L"remote joined from relay"));
}

// The slots are filled with silent connections, each source holding no more than its per-source
// share. Two more connections are then closed unanswered, and a closed slot admits again.
TEST_F(ServerAdmission, AtMost64AdmissionsRunAtOnce) {
  EngineSetup setup;
  setup.timings.admissionTimeoutMs = 4000;
  StartEngine(Options(), setup);
  std::vector<std::unique_ptr<TestChannel>> silent;
  // From several sources, as one source may only hold a few of the slots.
  for (std::uint32_t i = 0; i < AdmissionGuard::kMaxInProgress; ++i) {
    silent.push_back(std::make_unique<TestChannel>());
    // With P = kMaxAdmissionsPerSource, connection i dials from 127.0.2.(1 + i / P): connections 0
    // to P - 1 use .1, connection P uses .2, and so on.
    const std::uint32_t source = 1 + i / ViewerAdmission::kMaxAdmissionsPerSource;
    ASSERT_TRUE(silent.back()->DialFrom(port_, FormatText(L"127.0.2.%u", source)));
    // One at a time, so the listen queue never overflows.
    ASSERT_TRUE(Eventually([&] { return server_->admissionsInProgress() == i + 1; })) << i;
  }
  TestChannel extra;
  ASSERT_TRUE(extra.Dial(port_));
  EXPECT_TRUE(extra.ClosedWithoutReply(3000));
  TestChannel another;
  // A greeting sent on a connection turned away at the limit gets no answer either.
  another.Open(port_, MakeHello(kPictureChannel, 1));  // may be closed before the greeting is written
  EXPECT_TRUE(another.ClosedWithoutReply(3000));
  // Two connections were turned away, but the log has only one line for them.
  EXPECT_EQ(log_.Count(L"connections are already being admitted"), 1u);

  // A freed slot admits again.
  silent.front()->Close();
  EXPECT_TRUE(Eventually([&] {
    TestChannel probe;
    if (!probe.Open(port_, MakeHello(kPictureChannel, 7000, "late"))) return false;
    FrameHeader header;
    Bytes payload;
    return probe.Receive(header, payload, 1000) && header.type == msg::kScreenDescription;
  }));
}

}  // namespace
}  // namespace tvx::testing
