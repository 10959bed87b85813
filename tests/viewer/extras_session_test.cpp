// Chat and files between the real engines over loopback, both in this process: every line reaches
// everyone in one order, files go both ways (directly and through the relay) and arrive identical,
// and a session's end takes its unfinished transfers and their partial files with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/text.h"
#include "host/server.h"
#include "media/synthetic_source.h"
#include "media/tone_source.h"
#include "running_relay.h"
#include "scripted_host.h"
#include "support/temp_folder.h"
#include "foundation/com_apartment.h"
#include "viewer/viewer_client.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
namespace fs = std::filesystem;

template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = 20s) {
  // Polls every 5 ms until the predicate holds or the timeout passes. It then checks once more, so
  // a condition that turns true right at the deadline still counts.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// `size` bytes that differ from file to file (`seed`), written in pieces.
void WriteFile(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  // The seed is scaled and offset by one, so seed 0 starts from 1 and each seed gives its own byte
  // sequence.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    // Each step of x yields four bytes, low byte first. Because x carries across blocks, the
    // content does not depend on the block size.
    for (std::size_t i = 0; i < n; i += 4) {
      x = x * 1664525u + 1013904223u;
      // The k<4 and i+k<n test handles a tail shorter than four bytes. 1,000,003 bytes fit in one
      // block: 250,000 full groups and a 3-byte tail.
      for (std::size_t k = 0; k < 4 && i + k < n; ++k) block[i + k] = static_cast<char>(x >> (8 * k));
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte of the file. A file that cannot be opened reads as an empty string, so a
  // comparison with a real file then fails.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the files in `folder`.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload turns a missing folder into an empty listing instead of an exception.
  // Sorting keeps the result independent of directory order.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool AllIn(const std::vector<TransferStatus>& statuses, TransferState state, std::size_t count) {
  // Needs exactly count entries, all in the given state. With a count of 0, an empty list passes.
  if (statuses.size() != count) return false;
  return std::all_of(statuses.begin(), statuses.end(), [&](const TransferStatus& s) { return s.state == state; });
}

class ExtrasSessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Viewers are stopped before the host they are connected to.
    for (auto& w : watchers_) w->client->Stop();
    if (server_) server_->Stop();
  }

  void StartHost(ShareOptions options, std::uint32_t width = 256, std::uint32_t height = 160) {
    ServerDependencies deps;
    SyntheticOptions screen;
    screen.width = width;
    screen.height = height;
    screen.workload = SyntheticWorkload::Static;
    screen.waitWhenIdle = true;
    // A static synthetic screen that waits when idle, so the session carries no steady picture
    // traffic.
    deps.makeCapture = [screen] { return std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(screen)); };
    deps.monitors = [] { return std::vector<MonitorInfo>{}; };
    deps.soundSource = [] { return std::make_unique<ToneSource>(); };
    deps.processorCount = 2;
    server_ = std::make_unique<Server>(std::move(deps));
    // This name is how viewers see the host, both as the sender of its chat lines and as the peer
    // of its transfers.
    server_->SetHostDisplayName(L"Helper");
    // Port 0 lets the system pick a free port, which tests read back through port(). Listening is
    // restricted to loopback.
    options.port = 0;
    options.listenOn = ListenScope::kLoopback;
    std::wstring error;
    ASSERT_TRUE(server_->Start(options, error)) << WideToUtf8(error);
  }

  struct Watcher {
    EventLog log;
    std::unique_ptr<ViewerClient> client;
  };
  // A viewer engine that connected and heard of the extras.
  Watcher& AddViewer(const std::wstring& name, std::uint16_t port, const std::string& relayId = "") {
    ViewerClient::Options options;
    options.soundOutputs = CreateNullSoundOutput;
    // Each watcher lives behind its own pointer, so the w captured by the event handler stays
    // valid as watchers_ grows.
    watchers_.push_back(std::make_unique<Watcher>());
    Watcher& w = *watchers_.back();
    w.client = std::make_unique<ViewerClient>(options);
    w.client->SetEventHandler([&w](ClientEvent e, const std::wstring& t) { w.log.Add(e, t); });
    w.client->Connect(L"127.0.0.1", port, "", name, relayId);
    EXPECT_EQ(w.log.WaitFor(ClientEvent::Connected), L"Connected.");
    // Chat and files are used only after the client reports the extras as on.
    EXPECT_TRUE(Eventually([&] { return w.client->ExtrasOn(); }));
    return w;
  }

  // Declared first, so it is constructed before and destroyed after the server and the viewers.
  ComApartment com_;
  std::unique_ptr<Server> server_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
};

TEST_F(ExtrasSessionTest, ALineFromEachSideReachesEveryoneInOneOrder) {
  StartHost(ShareOptions{});
  Watcher& ann = AddViewer(L"Ann", server_->port());
  Watcher& bob = AddViewer(L"Bob", server_->port());
  EXPECT_EQ(ann.client->HostDisplayName(), L"Helper");

  ASSERT_TRUE(ann.client->SendChat(L"from Ann \u2713"));
  ASSERT_TRUE(bob.client->SendChat(L"from Bob"));
  ASSERT_TRUE(server_->SendChat(L"from the host"));
  // An empty line is refused.
  EXPECT_FALSE(ann.client->SendChat(L""));

  // Lines travel on different connections, so the test waits until every side holds all three.
  ASSERT_TRUE(Eventually([&] {
    return server_->ChatLines().size() == 3 && ann.client->ChatLines().size() == 3 && bob.client->ChatLines().size() == 3;
  }));
  const std::vector<ChatLine> host = server_->ChatLines();
  // One order, one stamp, one sender for every line on every side; each side's own lines are its own.
  struct Side {
    const char* what;
    std::vector<ChatLine> lines;
    std::wstring own;
  };
  const Side sides[] = {{"host", host, L"Helper"},
                        {"Ann", ann.client->ChatLines(), L"Ann"},
                        {"Bob", bob.client->ChatLines(), L"Bob"}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.what);
    for (std::size_t i = 0; i < 3; ++i) {
      // The host's list sets the reference. Every side must hold the same sequence number, time
      // stamp and sender at each position.
      EXPECT_EQ(side.lines[i].sequence, host[i].sequence);
      EXPECT_EQ(side.lines[i].timeMicros, host[i].timeMicros);
      EXPECT_EQ(side.lines[i].senderId, host[i].senderId);
      EXPECT_EQ(side.lines[i].sender, host[i].sender);
      EXPECT_EQ(side.lines[i].text, host[i].text);
      // mine is true exactly for the lines whose sender is that side's own name.
      EXPECT_EQ(side.lines[i].mine, side.lines[i].sender == side.own) << i;
    }
  }
  std::vector<std::wstring> texts;
  for (const ChatLine& line : host) texts.push_back(line.sender + L": " + line.text);
  // Sorting removes the arrival order, which is not fixed between the three senders.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Ann: from Ann \u2713", L"Bob: from Bob", L"Helper: from the host"}));
  // The third Chat event carries the text of the last line in the agreed order.
  EXPECT_EQ(ann.log.WaitFor(ClientEvent::Chat, 3), host.back().text);
}

TEST_F(ExtrasSessionTest, FilesGoBothWaysAndArriveIdentical) {
  // Each pass builds its own folders, relay, host and viewer, and takes them all down at the end,
  // so the relay pass starts from nothing.
  for (const bool viaRelay : {false, true}) {
    SCOPED_TRACE(viaRelay ? "through the relay" : "direct");
    testing::TempFolder sent("tvx-extras-sent-");
    testing::TempFolder atHost("tvx-extras-host-");
    testing::TempFolder atViewer("tvx-extras-viewer-");
    std::unique_ptr<testing::RunningRelay> relay;
    ShareOptions options;
    if (viaRelay) {
      relay = std::make_unique<testing::RunningRelay>();
      ASSERT_TRUE(relay->started());
      options.relayServer = "127.0.0.1";
      options.relayPort = relay->port();
      // The viewer connects to the relay's port with this same id to reach the host.
      options.id = "123456789";
    }
    StartHost(options);
    // The host must be registered at the relay before the viewer connects through it.
    if (viaRelay) ASSERT_TRUE(Eventually([&] { return server_->RelayReady(); }));
    server_->SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
    server_->SetDownloadFolder(atHost.path());
    Watcher& w = AddViewer(L"Ann", viaRelay ? relay->port() : server_->port(), viaRelay ? "123456789" : "");
    ViewerClient& viewer = *w.client;
    viewer.SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
    viewer.SetDownloadFolder(atViewer.path());

    // Viewer to host: an empty file, one byte and a few chunks' worth.
    const std::vector<std::pair<std::string, std::uint64_t>> up = {{"empty.txt", 0}, {"one.bin", 1}, {"log.txt", 1'000'003}};
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < up.size(); ++i) {
      paths.push_back(sent.path() / up[i].first);
      WriteFile(paths.back(), up[i].second, static_cast<std::uint32_t>(i));
    }
    std::wstring error;
    ASSERT_NE(viewer.OfferFiles(paths, error), 0u) << WideToUtf8(error);
    // All three files travel as one transfer, which must finish complete.
    ASSERT_TRUE(Eventually([&] { return AllIn(viewer.Transfers(), TransferState::kComplete, 1); }));
    for (const fs::path& path : paths) {
      // Byte-for-byte equality, including the empty file and the 3-byte tail of the large one.
      EXPECT_EQ(ReadAll(atHost.path() / path.filename()), ReadAll(path)) << path.filename();
    }
    // The host sees the same single transfer, as receiving from Ann.
    const std::vector<ViewerTransfer> atHostSide = server_->Transfers();
    ASSERT_EQ(atHostSide.size(), 1u);
    EXPECT_EQ(atHostSide[0].viewerName, L"Ann");
    EXPECT_EQ(atHostSide[0].status.direction, TransferDirection::kReceiving);
    EXPECT_EQ(atHostSide[0].status.peerName, L"Ann");

    // Host to viewer, over the channel the viewer opened.
    const fs::path fix = sent.path() / "fix.exe";
    WriteFile(fix, 300'001, 9);
    ASSERT_EQ(server_->OfferFiles({fix}, error), 1u) << WideToUtf8(error);
    ASSERT_TRUE(Eventually([&] {
      const auto statuses = viewer.Transfers();
      // The host's offer is appended after the viewer's finished one, so the last status is the
      // new transfer.
      return statuses.size() == 2 && statuses.back().state == TransferState::kComplete;
    }));
    EXPECT_EQ(ReadAll(atViewer.path() / "fix.exe"), ReadAll(fix));
    EXPECT_EQ(viewer.Transfers().back().peerName, L"Helper");
    EXPECT_GE(w.log.Count(ClientEvent::Transfers), 2u);

    // Takes everything down in order, viewer first, so the next pass and TearDown find nothing
    // left running.
    viewer.Stop();
    watchers_.clear();
    server_->Stop();
    server_.reset();
  }
}

TEST_F(ExtrasSessionTest, TheHostAsksForTheFilesChannelWhenItOffersFirst) {
  testing::TempFolder sent("tvx-extras-sent-");
  testing::TempFolder atViewer("tvx-extras-viewer-");
  StartHost(ShareOptions{});
  Watcher& w = AddViewer(L"Ann", server_->port());
  w.client->SetDownloadFolder(atViewer.path());
  const fs::path note = sent.path() / "note.txt";
  WriteFile(note, 4096, 3);
  std::wstring error;
  // The viewer set no file answer here, so the offer must wait for a person's decision instead of
  // completing.
  ASSERT_EQ(server_->OfferFiles({note}, error), 1u) << WideToUtf8(error);
  // The viewer's person decides: the offer waits for that.
  ASSERT_TRUE(Eventually([&] { return AllIn(w.client->Transfers(), TransferState::kWaitingForDecision, 1); }));
  const TransferStatus offer = w.client->Transfers().front();
  // 4096 bytes show as 4.0 KB.
  EXPECT_EQ(OfferPrompt(offer), L"Helper wants to send you 1 file (4.0 KB)");
  w.client->AnswerOffer(offer.offer, true);
  ASSERT_TRUE(Eventually([&] { return AllIn(w.client->Transfers(), TransferState::kComplete, 1); }));
  EXPECT_EQ(ReadAll(atViewer.path() / "note.txt"), ReadAll(note));
}

TEST_F(ExtrasSessionTest, ASessionsEndCancelsItsTransfersAndRemovesPartialFiles) {
  for (const bool hostStops : {false, true}) {
    SCOPED_TRACE(hostStops ? "the host stops sharing" : "the viewer disconnects");
    testing::TempFolder sent("tvx-extras-sent-");
    testing::TempFolder atHost("tvx-extras-host-");
    StartHost(ShareOptions{});
    server_->SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
    server_->SetDownloadFolder(atHost.path());
    Watcher& w = AddViewer(L"Ann", server_->port());
    const fs::path big = sent.path() / "big.bin";
    // 512 MiB, so the transfer is still running when the session ends.
    WriteFile(big, 512ull << 20, 4);
    std::wstring error;
    ASSERT_NE(w.client->OfferFiles({big}, error), 0u) << WideToUtf8(error);
    ASSERT_TRUE(Eventually([&] {
      const auto statuses = w.client->Transfers();
      return !statuses.empty() && statuses[0].doneBytes > 0;
    }));
    if (hostStops) {
      server_->Stop();
    } else {
      w.client->Stop();
    }
    // Whichever side ends the session, the host's partial file is removed.
    EXPECT_TRUE(Eventually([&] { return Listing(atHost.path()).empty(); })) << Listing(atHost.path()).size();
    EXPECT_TRUE(Eventually([&] {
      const auto statuses = w.client->Transfers();
      // The viewer's transfer must end in a finished state other than complete.
      return statuses.size() == 1 && TransferFinished(statuses[0].state) &&
             statuses[0].state != TransferState::kComplete;
    }));
    w.client->Stop();
    watchers_.clear();
    server_->Stop();
    server_.reset();
  }
}

}  // namespace
}  // namespace tvx
