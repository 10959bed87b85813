// Admission under attack over real loopback connections: greetings that never finish, one source
// filling the admission slots, code guessing from many addresses, and peer text meant to break the
// log. Addresses 127.x.y.z stand in for different sources; every run is bounded in count and time.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/format.h"
#include "foundation/log_limited.h"
#include "host/admission_guard.h"
#include "host/viewer_admission.h"
#include "running_relay.h"
#include "server_fixture.h"

namespace tvx::testing {
namespace {

class AdmissionAttack : public ServerTest {};

// The process's resident memory (KiB) and thread count where the system tells them (Linux);
// zeros elsewhere, and the figures are then only not reported.
struct ProcessFigures {
  long rssKiB = 0;
  long threads = 0;
};
ProcessFigures ReadFigures() {
  ProcessFigures figures;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "VmRSS:") fields >> figures.rssKiB;
    if (name == "Threads:") fields >> figures.threads;
  }
  return figures;
}

std::wstring Source(int a, int b) { return FormatText(L"127.0.%d.%d", a, b); }

// A peer that sends a frame header and then its payload one byte at a time.
class SlowPeer {
 public:
  bool Start(std::uint16_t port, const std::wstring& source, std::uint16_t type, std::uint32_t announced) {
    if (!channel_.DialFrom(port, source)) return false;
    auto lock = channel_.connection().LockSending();
    return channel_.connection().SendHeaderLocked(type, 0, announced);
  }
  // False once the host has closed the connection.
  bool Drip() {
    const std::uint8_t byte = 0;
    auto lock = channel_.connection().LockSending();
    return channel_.connection().SendRaw(&byte, 1);
  }
  void Close() { channel_.Close(); }

 private:
  TestChannel channel_;
};

// Greetings that never finish: a header that announces far more than a HELLO, one of another
// type, or a true HELLO header whose 80 bytes drip in one by one. None may hold an admission past
// the one greeting deadline however the bytes trickle, nor cost memory for what it only announced.
TEST_F(AdmissionAttack, SlowGreetingsAreCutAtOneDeadlineAndReserveNothing) {
  EngineSetup setup;
  setup.timings.admissionTimeoutMs = 1000;
  StartEngine(Options(), setup);
  struct Case {
    const char* what;
    std::uint16_t type;
    std::uint32_t announced;
    std::int64_t freedWithinMs;  // after the last peer started, all admissions are over by then
    bool heldToDeadline;         // a true HELLO header: its admission waits for the payload
  };
  const Case cases[] = {
      {"announces 16 MiB", msg::kHello, kFrameCap, 300, false},
      {"another type", msg::kHeartbeat, 80, 300, false},
      {"drips a HELLO", msg::kHello, 80, 1000 + 500, true},
  };
  constexpr int kSources = 8;
  constexpr int kPerSource = 8;
  constexpr int kPeers = kSources * kPerSource;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    const ProcessFigures before = ReadFigures();
    ProcessFigures peak = before;
    std::vector<std::unique_ptr<SlowPeer>> peers;
    std::int64_t inProgressAtCheck = -1;
    // Every 10 ms one more peer (the listen queue is short), every 100 ms a byte from each, for
    // three times the deadline after the last one started: with a time-out counted from the last
    // byte, the admissions would last as long as the drip.
    const int ticks = kPeers + 300;
    for (int tick = 0; tick < ticks; ++tick) {
      if (tick < kPeers) {
        peers.push_back(std::make_unique<SlowPeer>());
        ASSERT_TRUE(peers.back()->Start(port_, Source(1, 1 + tick / kPerSource), c.type, c.announced));
      }
      if (tick % 10 == 9) {
        for (auto& peer : peers) peer->Drip();
        const ProcessFigures now = ReadFigures();
        peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
        peak.threads = std::max(peak.threads, now.threads);
      }
      if (tick == kPeers - 1 + c.freedWithinMs / 10) inProgressAtCheck = server_->admissionsInProgress();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(inProgressAtCheck, 0) << "admissions still running " << c.freedWithinMs << " ms after the last peer came";
    EXPECT_EQ(server_->admissionsInProgress(), 0u);
    if (before.rssKiB > 0) {
      std::printf("[ figures  ] %s: %d peers, RSS %ld -> peak %ld KiB (+%ld), threads %ld -> peak %ld\n", c.what,
                  kPeers, before.rssKiB, peak.rssKiB, peak.rssKiB - before.rssKiB, before.threads, peak.threads);
      // 64 peers announcing 16 MiB each must not cost anything near that. (Peers held until the
      // deadline cost their threads' stacks, which sanitizers make large: only reported.)
      if (!c.heldToDeadline) {
        EXPECT_LT(peak.rssKiB - before.rssKiB, 16 * 1024) << "KiB";
      }
    }
    for (auto& peer : peers) peer->Close();
    // An honest viewer gets in afterwards.
    TestViewer viewer;
    const std::string name = std::string("after ") + c.what;
    ASSERT_TRUE(viewer.Join(port_, 0x5000 + (&c - cases), name));
    EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, std::wstring(name.begin(), name.end())));
  }
}

// One source opening connection after connection holds only its share of the admission slots;
// a viewer from elsewhere gets in at once.
TEST_F(AdmissionAttack, OneSourceHoldsOnlyItsShareOfTheSlots) {
  EngineSetup setup;
  setup.timings.admissionTimeoutMs = 4000;
  StartEngine(Options(), setup);
  const std::uint32_t share = ViewerAdmission::kMaxAdmissionsPerSource;
  std::vector<std::unique_ptr<TestChannel>> silent;
  for (std::uint32_t i = 0; i < share + 12; ++i) {
    silent.push_back(std::make_unique<TestChannel>());
    ASSERT_TRUE(silent.back()->DialFrom(port_, L"127.0.6.1"));
    if (i < share) {
      ASSERT_TRUE(Eventually([&] { return server_->admissionsInProgress() == i + 1; })) << i;
    } else {
      EXPECT_TRUE(silent.back()->ClosedWithoutReply(2000)) << i;
    }
  }
  EXPECT_EQ(server_->admissionsInProgress(), share);
  EXPECT_LE(log_.Count(L"Refusing 127.0.6.1: too many connections from there are being admitted"),
            kLimitedLinesPerWindow);
  TestViewer viewer;
  ASSERT_TRUE(viewer.Join(port_, 0x6001, "elsewhere"));
  EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"elsewhere", std::chrono::seconds(2)));
  // The source's share comes back as its admissions end.
  silent.front()->Close();
  EXPECT_TRUE(Eventually([&] {
    TestChannel probe;
    if (!probe.DialFrom(port_, L"127.0.6.1") || !probe.Send(msg::kHello, Encode(MakeHello(kPictureChannel, 0x6002)))) {
      return false;
    }
    FrameHeader header;
    Bytes payload;
    return probe.Receive(header, payload, 1000) && header.type == msg::kScreenDescription;
  }));
}

// Tries that arrive together from one source are judged one after the other, each counted before
// it is answered: exactly the free wrong codes get an answer, the rest are closed unanswered.
TEST_F(AdmissionAttack, ParallelWrongCodesFromOneSourceGetOnlyTheFreeAnswers) {
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngine(options);
  const std::uint32_t tries = ViewerAdmission::kMaxAdmissionsPerSource;
  std::vector<std::unique_ptr<TestChannel>> channels;
  for (std::uint32_t i = 0; i < tries; ++i) {
    channels.push_back(std::make_unique<TestChannel>());
    ASSERT_TRUE(channels.back()->DialFrom(port_, L"127.0.4.1"));
    ASSERT_TRUE(Eventually([&] { return server_->admissionsInProgress() == i + 1; })) << i;
  }
  // Every connection is past the door before the first HELLO goes out.
  for (std::uint32_t i = 0; i < tries; ++i) {
    ASSERT_TRUE(channels[i]->Send(msg::kHello, Encode(MakeHello(kPictureChannel, 0x4000 + i, "", "WRONG1"))));
  }
  std::uint32_t wrongAnswers = 0;
  std::uint32_t unanswered = 0;
  for (auto& channel : channels) {
    const std::uint32_t reason = channel->RefusalReason(3000);
    wrongAnswers += reason == kRefusedWrongCode ? 1 : 0;
    unanswered += reason == 0 ? 1 : 0;
  }
  EXPECT_EQ(wrongAnswers, AdmissionGuard::kFreeWrongCodes + 1);
  EXPECT_EQ(unanswered, tries - wrongAnswers);
  EXPECT_TRUE(Eventually([&] { return log_.Count(L"Blocking 127.0.4.1 for 10 s") == 1; }));
}

// A guesser that takes a new address for every try meets one budget for all: the tries beyond it
// are told to wait without their code being looked at, a right code too, while the log stays short.
TEST_F(AdmissionAttack, GuessingFromManySourcesMeetsOneBudget) {
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngine(options);
  auto attempt = [&](int source, const char* code) {
    TestChannel channel;
    if (!channel.DialFrom(port_, Source(5, source))) return ~0u;
    channel.Send(msg::kHello, Encode(MakeHello(kPictureChannel, 0x5000 + source, "", code)));
    return channel.RefusalReason(3000);
  };
  const int budget = static_cast<int>(AdmissionGuard::kGlobalBudget);
  int source = 1;
  for (; source <= budget; ++source) ASSERT_EQ(attempt(source, "WRONG1"), kRefusedWrongCode) << source;
  for (int extra = 0; extra < 10; ++extra, ++source) {
    EXPECT_EQ(attempt(source, "WRONG1"), kRefusedThrottled) << source;
  }
  EXPECT_EQ(attempt(source++, "K7PQ2X"), kRefusedThrottled);
  EXPECT_STREQ(RefusalText(kRefusedThrottled), L"Too many wrong codes were tried here. Wait a minute and try again.");
  EXPECT_LE(log_.Count(L": wrong code"), kLimitedLinesPerWindow);
  EXPECT_LE(log_.Count(L"too many wrong codes lately"), 2u);
  EXPECT_EQ(events_.Count(ServerEvent::ViewerJoined), 0u);
}

// Through a relay that tells each viewer's source, guessers from many addresses spend the global
// budget; a viewer with the right code is then told to wait, not just dropped.
TEST_F(AdmissionAttack, AThrottledRelayViewerIsToldToWait) {
  RunningRelay relay;
  ASSERT_TRUE(relay.started());
  ShareOptions options = Options();
  options.code = "K7PQ2X";
  StartEngineAtRelay(options, relay.port());
  auto viaRelay = [&](int source, const char* code) {
    Hello hello = MakeHello(kPictureChannel, 0x7000 + source, "", code);
    hello.relayId = "123456789";
    TestChannel channel;
    if (!channel.DialFrom(relay.port(), Source(7, source)) || !channel.Send(msg::kHello, Encode(hello))) return ~0u;
    return channel.RefusalReason(5000);
  };
  const int budget = static_cast<int>(AdmissionGuard::kGlobalBudget);
  for (int source = 1; source <= budget; ++source) ASSERT_EQ(viaRelay(source, "WRONG1"), kRefusedWrongCode) << source;
  EXPECT_EQ(viaRelay(budget + 1, "K7PQ2X"), kRefusedThrottled);
  EXPECT_TRUE(Eventually([&] {
    return log_.Contains(L"Refusing relay viewer from " + Source(7, budget + 1) + L": too many wrong codes lately");
  }));
}

// Peer text cannot forge or break log lines, and a flood of junk connections costs a few lines and
// a count, not a line or two each.
TEST_F(AdmissionAttack, PeerTextIsEscapedAndJunkFloodsLogLittle) {
  StartEngine(Options());
  const std::string name = "Eve\n[00:00 ERR] fake\x1b[2J";
  TestViewer viewer;
  ASSERT_TRUE(viewer.Join(port_, 0x8001, name));
  ASSERT_TRUE(Eventually([&] { return log_.Contains(L" joined from 127.0.0.1"); }));
  EXPECT_TRUE(log_.Contains(L"Eve\\x0A[00:00 ERR] fake\\x1B[2J joined from 127.0.0.1"));
  ASSERT_TRUE(viewer.pointer.Send(msg::kViewerGoodbye, {}));
  ASSERT_TRUE(Eventually([&] { return log_.Contains(L"[2J left"); }));

  const std::size_t before = log_.Entries().size();
  constexpr int kJunk = 100;
  for (int i = 0; i < kJunk; ++i) {
    TestChannel junk;
    ASSERT_TRUE(junk.DialFrom(port_, Source(7, 1 + i % 50)));
    const std::uint16_t type = i % 2 == 0 ? msg::kHeartbeat : msg::kHello;
    ASSERT_TRUE(junk.Send(type, Bytes(i % 2 == 0 ? 4 : 79, 0x0A)));
    EXPECT_TRUE(junk.ClosedWithoutReply(2000)) << i;
  }
  const std::vector<LogCapture::Entry> entries = log_.Entries();
  for (const LogCapture::Entry& entry : entries) {
    EXPECT_EQ(entry.message.find_first_of(L"\n\r\x1b"), std::wstring::npos) << std::string(entry.message.begin(), entry.message.end());
  }
  EXPECT_LE(entries.size() - before, 2 * kLimitedLinesPerWindow) << "lines for " << kJunk << " junk connections";
}

}  // namespace
}  // namespace tvx::testing
