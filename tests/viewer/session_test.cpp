// The viewer engine against the real host engine over loopback, both in this process, with the
// platform's JPEG codec on a synthetic screen.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/text.h"
#include "host/server.h"
#include "media/synthetic_source.h"
#include "media/tone_source.h"
#include "net/dial.h"
#include "net/pointer_messages.h"
#include "running_relay.h"
#include "scripted_host.h"
#include "support/capture_proxy.h"
#include "foundation/com_apartment.h"
#include "viewer/viewer_client.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;

template <class Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = 15s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

SyntheticOptions Screen(std::uint32_t width, std::uint32_t height, SyntheticWorkload workload) {
  SyntheticOptions o;
  o.width = width;
  o.height = height;
  o.workload = workload;
  o.waitWhenIdle = true;
  return o;
}

// The picture a synthetic screen starts with (B, G, R, A rows).
std::vector<std::uint8_t> FirstPicture(const SyntheticOptions& options) {
  SyntheticSource source(options);
  std::wstring error;
  source.OpenDevice(source.Monitors().front(), error);
  CaptureMode mode;
  source.Duplicate(mode);
  return source.image();
}

// The half-resolution picture of a B, G, R, A screen of even size: each pixel the rounded mean of
// a 2 x 2 block.
std::vector<std::uint8_t> HalfOf(const std::vector<std::uint8_t>& image, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> half(std::size_t{width / 2} * (height / 2) * 4, 255);
  for (std::uint32_t y = 0; y < height / 2; ++y) {
    for (std::uint32_t x = 0; x < width / 2; ++x) {
      for (int k = 0; k < 3; ++k) {
        const auto at = [&](std::uint32_t px, std::uint32_t py) {
          return image[(std::size_t{py} * width + px) * 4 + k];
        };
        half[(std::size_t{y} * (width / 2) + x) * 4 + k] = static_cast<std::uint8_t>(
            (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4);
      }
    }
  }
  return half;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(a[i + c]) - b[i + c];
      sum += d * d;
      ++n;
    }
  }
  if (n == 0) return 0;
  const double mse = sum / static_cast<double>(n);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A synthetic screen that changes for `frames` frames and then stands still, so that every viewer
// can be checked against the picture it ends with.
class FreezingSource final : public CaptureSource {
 public:
  struct Final {
    std::mutex mutex;
    std::vector<std::uint8_t> image;  // set once the screen stood still
  };

  FreezingSource(const SyntheticOptions& options, std::uint32_t frames, std::shared_ptr<Final> final)
      : inner_(options), frames_(frames), final_(std::move(final)) {}

  const wchar_t* Name() const override { return inner_.Name(); }
  std::vector<MonitorInfo> Monitors() override { return inner_.Monitors(); }
  bool OpenDevice(const MonitorInfo& monitor, std::wstring& error) override {
    return inner_.OpenDevice(monitor, error);
  }
  std::uint32_t Duplicate(CaptureMode& mode) override { return inner_.Duplicate(mode); }
  std::uint32_t CreateStaging(std::uint32_t w, std::uint32_t h) override { return inner_.CreateStaging(w, h); }
  void ReleaseDuplication() override { inner_.ReleaseDuplication(); }
  std::uint32_t AcquireFrame(std::uint32_t timeoutMs, FrameInfo& info) override {
    if (taken_ >= frames_) {
      {
        std::lock_guard lock(final_->mutex);
        if (final_->image.empty()) final_->image = inner_.image();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return capture_code::kWaitTimeout;
    }
    ++taken_;
    return inner_.AcquireFrame(0, info);
  }
  bool MoveRects(std::vector<MoveRect>& out) override { return inner_.MoveRects(out); }
  bool DirtyRects(std::vector<Rect>& out) override { return inner_.DirtyRects(out); }
  bool CopyFrameToStaging() override { return inner_.CopyFrameToStaging(); }
  void ReleaseFrame() override { inner_.ReleaseFrame(); }
  bool DisplayConfigurationStale() override { return false; }
  std::uint32_t MapStaging(const std::uint8_t*& data, std::uint32_t& pitch) override {
    return inner_.MapStaging(data, pitch);
  }
  void UnmapStaging() override { inner_.UnmapStaging(); }
  void Close() override { inner_.Close(); }

 private:
  SyntheticSource inner_;
  std::uint32_t frames_;
  std::uint32_t taken_ = 0;
  std::shared_ptr<Final> final_;
};

class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& w : watchers_) w->client->Stop();
    if (server_) server_->Stop();
  }

  void StartHost(const ShareOptions& base, const SyntheticOptions& screen) {
    StartHostOn(base, [screen] { return std::make_unique<SyntheticSource>(screen); });
  }

  void StartHostOn(const ShareOptions& base, std::function<std::unique_ptr<CaptureSource>()> source) {
    ServerDependencies deps;
    deps.makeCapture = [source] { return std::make_unique<ScreenCapture>(source()); };
    deps.monitors = [] { return std::vector<MonitorInfo>{}; };
    deps.soundSource = [] { return std::make_unique<ToneSource>(); };
    deps.processorCount = 2;
    server_ = std::make_unique<Server>(std::move(deps));
    server_->SetEventHandler([this](ServerEvent e, const std::wstring& text) {
      std::lock_guard<std::mutex> lock(hostMutex_);
      hostEvents_.emplace_back(e, text);
    });
    ShareOptions options = base;
    options.port = 0;
    options.listenOn = ListenScope::kLoopback;
    std::wstring error;
    ASSERT_TRUE(server_->Start(options, error)) << WideToUtf8(error);
  }

  bool HostSaw(ServerEvent event, const std::wstring& text) {
    return Eventually([&] {
      std::lock_guard<std::mutex> lock(hostMutex_);
      for (const auto& [e, t] : hostEvents_) {
        if (e == event && t == text) return true;
      }
      return false;
    });
  }

  // A viewer engine with the platform decoder and the events it reported; the client is declared
  // after its log so it stops before the log goes.
  struct Watcher {
    EventLog log;
    std::unique_ptr<ViewerClient> client;
  };
  Watcher& AddViewer(const std::string& code = "", bool pictureForms = true) {
    ViewerClient::Options options;
    options.soundOutputs = CreateNullSoundOutput;
    options.pictureForms = pictureForms;
    watchers_.push_back(std::make_unique<Watcher>());
    Watcher& w = *watchers_.back();
    w.client = std::make_unique<ViewerClient>(options);
    w.client->SetEventHandler([&w](ClientEvent e, const std::wstring& t) { w.log.Add(e, t); });
    w.client->Connect(L"127.0.0.1", server_->port(), code, L"Tester", "");
    return w;
  }

  std::vector<std::uint8_t> Snapshot(ViewerClient& v) {
    auto lock = v.framebuffer().Lock();
    return v.framebuffer().pixels();
  }

  // The host engine makes its encoders on the thread that starts it, as the window thread does.
  ComApartment com_;
  std::unique_ptr<Server> server_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::mutex hostMutex_;
  std::vector<std::pair<ServerEvent, std::wstring>> hostEvents_;
};

TEST_F(SessionTest, TheViewerHoldsTheHostsPictureAndLaterChanges) {
  const SyntheticOptions still = Screen(320, 200, SyntheticWorkload::Static);
  StartHost(ShareOptions{}, still);
  Watcher& w = AddViewer();
  EventLog& log = w.log;
  ViewerClient& viewer = *w.client;
  ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
  const std::vector<std::uint8_t> expected = FirstPicture(still);
  double psnr = 0;
  Eventually([&] { return (psnr = Psnr(expected, Snapshot(viewer))) >= 30.0; });
  EXPECT_GE(psnr, 30.0) << "quality " << static_cast<int>(viewer.ScreenInfo().quality);
  EXPECT_EQ(viewer.ScreenInfo().quality, 62);

  // A typing screen keeps changing: later frames keep landing in the framebuffer.
  server_->Stop();
  viewer.Stop();
  log.Clear();
  StartHost(ShareOptions{}, Screen(320, 200, SyntheticWorkload::Typing));
  viewer.Connect(L"127.0.0.1", server_->port(), "", L"Tester", "");
  ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
  ASSERT_NE(log.WaitFor(ClientEvent::Frame, 3), L"<none>");
  const auto before = Snapshot(viewer);
  EXPECT_TRUE(Eventually([&] { return Snapshot(viewer) != before; }));
}

// Two Tavrix viewers use the extended picture, an older one the classic tiles, at the same time
// from the same host. Once the screen stands still the extended viewer's refinements have made
// its picture exact, and the classic one is within the JPEG floor.
TEST_F(SessionTest, ExtendedAndClassicViewersAtOnceBothEndWithTheHostsPicture) {
  struct Case {
    SyntheticWorkload workload;
    std::uint32_t frames;
    bool half = false;  // half resolution: the picture is the 2 x 2 means of the screen
  };
  for (const Case c : {Case{SyntheticWorkload::Typing, 40}, Case{SyntheticWorkload::Scroll, 40},
                       Case{SyntheticWorkload::Video, 12}, Case{SyntheticWorkload::Scroll, 20, true}}) {
    SCOPED_TRACE(std::string(SyntheticWorkloadName(c.workload)) + (c.half ? " at half resolution" : ""));
    auto final = std::make_shared<FreezingSource::Final>();
    const SyntheticOptions screen = Screen(640, 400, c.workload);
    ShareOptions share;
    share.maxViewers = 3;
    share.halfResolution = c.half;
    StartHostOn(share, [screen, c, final] { return std::make_unique<FreezingSource>(screen, c.frames, final); });
    Watcher& extended = AddViewer("", true);
    Watcher& classic = AddViewer("", false);
    ASSERT_EQ(extended.log.WaitFor(ClientEvent::Connected), L"Connected.");
    ASSERT_EQ(classic.log.WaitFor(ClientEvent::Connected), L"Connected.");
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(final->mutex);
      expected = final->image;
      return !expected.empty();
    }));
    if (c.half) expected = HalfOf(expected, 640, 400);
    EXPECT_TRUE(Eventually([&] { return Snapshot(*extended.client) == expected; }))
        << "PSNR " << Psnr(expected, Snapshot(*extended.client));
    double psnr = 0;
    Eventually([&] { return (psnr = Psnr(expected, Snapshot(*classic.client))) >= 30.0; });
    EXPECT_GE(psnr, 30.0);
    EXPECT_EQ(extended.log.WaitFor(ClientEvent::Ended, 1, 0ms), L"<none>");
    for (auto& w : watchers_) w->client->Stop();
    watchers_.clear();
    server_->Stop();
  }
}

TEST_F(SessionTest, RefusalsShowTheirTexts) {
  ShareOptions options;
  options.code = "ABC123";
  options.maxViewers = 1;
  StartHost(options, Screen(128, 128, SyntheticWorkload::Static));
  EventLog& wrong = AddViewer("nope").log;
  EXPECT_EQ(wrong.WaitFor(ClientEvent::Refused), L"That code is not right.");
  EventLog& first = AddViewer("ABC123").log;
  ASSERT_EQ(first.WaitFor(ClientEvent::Connected), L"Connected.");
  EventLog& second = AddViewer("ABC123").log;
  EXPECT_EQ(second.WaitFor(ClientEvent::Refused), L"The host already has as many viewers as it allows.");
}

TEST_F(SessionTest, HostStopEndsTheSessionByHost) {
  StartHost(ShareOptions{}, Screen(128, 128, SyntheticWorkload::Static));
  Watcher& w = AddViewer();
  EventLog& log = w.log;
  ViewerClient& viewer = *w.client;
  ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
  server_->Stop();
  EXPECT_EQ(log.WaitFor(ClientEvent::EndedByHost), L"The other side ended the session.");
  EXPECT_EQ(viewer.StatusText(), L"The other side ended the session.");
  viewer.Stop();
  EXPECT_EQ(log.EndCount(), 1u);
}

TEST_F(SessionTest, AViewerThatStopsReadingDoesNotHoldUpAnother) {
  ShareOptions clearTextToo;
  clearTextToo.allowPlaintext = true;  // the stalled viewer greets in clear text
  StartHost(clearTextToo, Screen(640, 360, SyntheticWorkload::Video));
  // A raw viewer that greets both channels and then never reads a byte.
  Connection stalledPicture;
  Connection stalledPointer;
  std::wstring error;
  ASSERT_TRUE(Dial(stalledPicture, L"127.0.0.1", server_->port(), 6000, error));
  Hello hello;
  hello.nonce = 0x1234;
  hello.name = "Stalled";
  testing::SendMessage(stalledPicture, msg::kHello, Encode(hello));
  ASSERT_TRUE(Dial(stalledPointer, L"127.0.0.1", server_->port(), 6000, error));
  hello.channel = kPointerChannel;
  testing::SendMessage(stalledPointer, msg::kHello, Encode(hello));
  ASSERT_TRUE(HostSaw(ServerEvent::ViewerJoined, L"Stalled"));

  EventLog& log = AddViewer().log;
  ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
  // Well past the point where the stalled viewer's socket buffers are full.
  EXPECT_NE(log.WaitFor(ClientEvent::Frame, 60, 30s), L"<none>");
  stalledPicture.Shutdown();
  stalledPointer.Shutdown();
}

TEST_F(SessionTest, APictureRequestChangesTheHostsSettings) {
  StartHost(ShareOptions{}, Screen(1600, 900, SyntheticWorkload::Static));
  Watcher& w = AddViewer();
  EventLog& log = w.log;
  ViewerClient& viewer = *w.client;
  ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
  EXPECT_EQ(viewer.ScreenInfo().width, 1600u);
  viewer.Send(msg::kPictureRequest, Encode(PictureRequest{45, 10, 960}));  // the Light preset
  ASSERT_TRUE(Eventually([&] {
    const ShareOptions o = server_->Options();
    return o.quality == 45 && o.frameRate == 10 && o.halfResolution;
  }));
  // Half resolution reaches the viewer as a new description.
  EXPECT_TRUE(Eventually([&] { return viewer.ScreenInfo().width == 800u; }));
  EXPECT_EQ(viewer.ScreenInfo().height, 450u);
}

TEST_F(SessionTest, ClipboardTravelsBothWaysOnlyWhenShared) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    ShareOptions options;
    options.shareClipboard = shared;
    StartHost(options, Screen(128, 128, SyntheticWorkload::Static));
    Watcher& w = AddViewer();
    EventLog& log = w.log;
    ViewerClient& viewer = *w.client;
    ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
    EXPECT_EQ((viewer.Permissions() & kPermitClipboard) != 0, shared);
    server_->SendClipboard("from the host \xe2\x9c\x93");
    EXPECT_EQ(viewer.SendClipboardText(L"from the viewer"), shared);
    if (shared) {
      EXPECT_EQ(log.WaitFor(ClientEvent::Clipboard), L"from the host \u2713");
      EXPECT_TRUE(HostSaw(ServerEvent::ClipboardReceived, L"from the viewer"));
    } else {
      EXPECT_EQ(log.WaitFor(ClientEvent::Clipboard, 1, 500ms), L"<none>");
    }
    viewer.Stop();
    server_->Stop();
  }
}

// What anyone on the path sees of a session: a capture of every loopback byte between the viewer
// and the host (or the relay) holds none of the clipboard texts or keys that crossed, unless the
// session ran in clear text, which shows the capture would find them.
TEST_F(SessionTest, OnTheWireAnEncryptedSessionShowsNoClipboardTextOrKeys) {
  struct Case {
    const char* what;
    bool clearText;
    bool viaRelay;
    const wchar_t* security;
  };
  const Case cases[] = {
      {"encrypted", false, false, L"encrypted"},
      {"encrypted by ID through the relay", false, true, L"encrypted"},
      {"clear text, allowed on both ends", true, false, L"not encrypted"},
  };
  const std::string fromViewer = "viewer secret Kx81-Lq";
  const std::string fromHost = "host secret Zr44-Pw";
  const std::u16string typed = u"hunter2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<testing::RunningRelay> relay;
    ShareOptions options;
    options.code = "K7PQ2X";
    options.shareClipboard = true;
    options.allowRemoteControl = true;
    options.allowPlaintext = c.clearText;
    if (c.viaRelay) {
      relay = std::make_unique<testing::RunningRelay>();
      ASSERT_TRUE(relay->started());
      options.relayServer = "127.0.0.1";
      options.relayPort = relay->port();
      options.id = "123456789";
    }
    {
      // What the host saw in an earlier case must not count for this one.
      std::lock_guard<std::mutex> lock(hostMutex_);
      hostEvents_.clear();
    }
    StartHost(options, Screen(128, 128, SyntheticWorkload::Static));
    if (c.viaRelay) {
      ASSERT_TRUE(Eventually([&] { return server_->RelayReady(); }));
    }
    testing::CaptureProxy proxy(c.viaRelay ? relay->port() : server_->port());
    ASSERT_TRUE(proxy.ok());

    ViewerClient::Options viewerOptions;
    viewerOptions.soundOutputs = CreateNullSoundOutput;
    viewerOptions.clearTextGreeting = c.clearText;
    EventLog log;
    ViewerClient viewer(viewerOptions);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", proxy.port(), "k7pq2x", L"Tester", c.viaRelay ? "123456789" : "");
    ASSERT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
    EXPECT_EQ(viewer.SecurityText(), c.security);

    // The keys go first on the pointer channel: once the clipboard text behind them has arrived,
    // they have crossed too.
    for (const char16_t ch : typed) viewer.SendKey(0x41, 0x1E, 1, 0, static_cast<std::uint16_t>(ch));
    ASSERT_TRUE(viewer.SendClipboardText(Utf8ToWide(fromViewer)));
    EXPECT_TRUE(HostSaw(ServerEvent::ClipboardReceived, Utf8ToWide(fromViewer)));
    server_->SendClipboard(fromHost);
    EXPECT_EQ(log.WaitFor(ClientEvent::Clipboard), Utf8ToWide(fromHost));
    viewer.Stop();

    const bool visible = c.clearText;
    EXPECT_EQ(proxy.Holds(std::vector<std::uint8_t>(fromViewer.begin(), fromViewer.end())), visible);
    EXPECT_EQ(proxy.Holds(std::vector<std::uint8_t>(fromHost.begin(), fromHost.end())), visible);
    for (const char16_t ch : typed) {
      const Bytes key = Encode(ControlKey{0x41, 0x1E, true, false, ch});
      EXPECT_EQ(proxy.Holds(key), visible) << static_cast<char>(ch);
    }
    // Nor the code, in any case but clear text.
    EXPECT_EQ(proxy.Holds(std::vector<std::uint8_t>{'k', '7', 'p', 'q', '2', 'x'}), visible);
    server_->Stop();
    server_.reset();
  }
}

}  // namespace
}  // namespace tvx
