// Admission under attack over real loopback connections: greetings that never finish, one source
// filling the admission slots, code guessing from many addresses, and peer text meant to break the
// log. Addresses 127.x.y.z stand in for different sources; every run is bounded in count and time.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/format.h"
#include "host/admission_guard.h"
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
  };
  const Case cases[] = {
      {"announces 16 MiB", msg::kHello, kFrameCap, 300},
      {"another type", msg::kHeartbeat, 80, 300},
      {"drips a HELLO", msg::kHello, 80, 1000 + 500},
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
      // 64 peers announcing 16 MiB each must not cost anything near that.
      EXPECT_LT(peak.rssKiB - before.rssKiB, 16 * 1024) << "KiB";
    }
    for (auto& peer : peers) peer->Close();
    // An honest viewer gets in afterwards.
    TestViewer viewer;
    const std::string name = std::string("after ") + c.what;
    ASSERT_TRUE(viewer.Join(port_, 0x5000 + (&c - cases), name));
    EXPECT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, std::wstring(name.begin(), name.end())));
  }
}

}  // namespace
}  // namespace tvx::testing
