// What the home window's tests share: fakes for the window around the behaviour (shell, overlay,
// clipboard, the posted-message queue), a HomeController on a real engine with a synthetic screen,
// and viewer engines joining it over 127.0.0.1.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/com_apartment.h"
#include "foundation/settings_store.h"
#include "loopback.h"
#include "media/recording_input_sink.h"
#include "media/synthetic_source.h"
#include "media/tone_source.h"
#include "support/fake_clipboard.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "ui/home/home_controller.h"
#include "viewer/client_event.h"
#include "viewer/sound_output.h"
#include "viewer/viewer_client.h"

namespace tvx::testing {

// Each override only records what the controller asked for: counters for repaints, raises and
// flashes, the last tip, clipboard text and accent, and the calls log for effects with no other
// trace. Tests then assert on these fields instead of on a real window.
class FakeShell final : public HomeShell {
 public:
  void Repaint() override { ++repaints; }
  void BringToFront() override {
    // Raising the window also clears hidden, so IsHidden turns false and a later chat line is no
    // longer sent as a tray notification.
    ++fronts;
    hidden = false;
  }
  void Hide() override { hidden = true; }
  void Flash() override { ++flashes; }
  void Destroy() override { calls.push_back("Destroy"); }
  void SetKeepAwake(bool on) override {
    keepAwake = on;
    calls.push_back(on ? "KeepAwake" : "ReleaseAwake");
  }
  void SetTrayTip(const std::wstring& tip) override { trayTip = tip; }
  void RemoveTrayIcon() override { calls.push_back("RemoveTrayIcon"); }
  bool SetClipboardText(std::wstring_view text) override {
    clipboard = text;
    return true;
  }
  void RemoveClipboardListener() override { calls.push_back("RemoveClipboardListener"); }
  void ApplyAccent(std::uint32_t accent) override { this->accent = accent; }
  void ResetWindowSize() override { calls.push_back("ResetWindowSize"); }
  bool IsHidden() const override { return hidden; }
  void ShowTrayNotification(const std::wstring& title, const std::wstring& text) override {
    // Title and text are joined into one string so a test compares a single value: title "Tavrix"
    // with text "Vera: hello?" is stored as "Tavrix|Vera: hello?".
    notifications.push_back(title + L"|" + text);
  }
  // As the window's dialog: the files come back after the call (here at once).
  void PickFiles(std::function<void(std::vector<std::filesystem::path>)> done) override {
    // The request is logged before answering, so a test can see the dialog was asked for even when
    // picked is empty, which is how the tests model a cancelled dialog.
    calls.push_back("PickFiles");
    done(picked);
  }
  void ShowInFolder(const std::filesystem::path& path) override { shownFolders.push_back(path); }

  int repaints = 0;
  int fronts = 0;
  int flashes = 0;
  bool hidden = false;
  bool keepAwake = false;
  std::wstring trayTip;
  std::wstring clipboard;
  std::uint32_t accent = 0;
  std::vector<std::string> calls;
  std::vector<std::wstring> notifications;  // "title|text"
  std::vector<std::filesystem::path> picked;  // what the file dialog returns
  std::vector<std::filesystem::path> shownFolders;
};

// Keeps the last placement, the shown flag, render and clear counts, and how many drawings the
// last snapshot held. The timestamp passed to Render is ignored.
class FakeOverlay final : public HomeOverlay {
 public:
  void Place(const Rect& rect) override { placed = rect; }
  void Show() override { shown = true; }
  void Hide() override { shown = false; }
  bool Shown() const override { return shown; }
  void Render(const AnnotationSnapshot& snapshot, std::uint64_t) override {
    ++renders;
    lastDrawings = snapshot.drawings.size();
  }
  void Clear() override { ++clears; }
  void Teardown() override { tornDown = true; }

  Rect placed;
  bool shown = false;
  bool tornDown = false;
  int renders = 0;
  int clears = 0;
  std::size_t lastDrawings = 0;
};

// The window's message queue: events posted by engine threads, handled when the test pumps.
class QueuedPoster final : public EventPoster {
 public:
  bool Post(ServerEvent event, std::unique_ptr<std::wstring>& text) override {
    // Engine threads post while the test thread takes, so both sides lock the same mutex. The text
    // is moved out of the caller's pointer, and the post always reports success.
    std::lock_guard lock(mutex_);
    queue_.push_back({event, std::move(text)});
    return true;
  }
  std::vector<std::pair<ServerEvent, std::unique_ptr<std::wstring>>> Take() {
    std::lock_guard lock(mutex_);
    // Hands back everything posted so far, in posting order, moved out under the lock. A post from
    // another thread lands either in this batch or in a later one.
    return std::move(queue_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ServerEvent, std::unique_ptr<std::wstring>>> queue_;
};

// A viewer engine and the events it reported.
class TestWatcher {
 public:
  TestWatcher() {
    ViewerClient::Options options;
    options.soundOutputs = CreateNullSoundOutput;
    client = std::make_unique<ViewerClient>(options);
    // The handler runs on the client's threads, so events_ is guarded by the mutex that Saw and
    // TextOf also take.
    client->SetEventHandler([this](ClientEvent e, const std::wstring& t) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(e, t);
    });
  }
  // The client is stopped here because its handler captures this and must stop before the mutex
  // and events_ go away.
  ~TestWatcher() { client->Stop(); }
  bool Saw(ClientEvent event) {
    std::lock_guard lock(mutex_);
    for (const auto& [e, t] : events_) {
      if (e == event) return true;
    }
    return false;
  }
  std::wstring TextOf(ClientEvent event) {
    std::lock_guard lock(mutex_);
    for (const auto& [e, t] : events_) {
      if (e == event) return t;
    }
    return L"<none>";
  }
  std::unique_ptr<ViewerClient> client;

 private:
  std::mutex mutex_;
  std::vector<std::pair<ClientEvent, std::wstring>> events_;
};

class HomeTest : public ::testing::Test {
 protected:
  // Settings as the user left them, then the controller built over them.
  void SetUp() override { store_.Load((folder_.path() / "settings.json").wstring()); }
  void TearDown() override {
    // Viewer clients are stopped before the controller tears down the server they are connected
    // to.
    watchers_.clear();
    if (home_) home_->Teardown(std::nullopt);
  }

  // A port on 127.0.0.1 that nothing listens on just now.
  static std::uint16_t FreePort() {
    // The probe listener is bound, its port is read, and it closes on return, leaving the port
    // unbound.
    Listener probe;
    EXPECT_TRUE(ListenLoopback(probe, false));
    return probe.Port();
  }

  // extrasEngine_ and remoteWindow_ are read at call time, so a test that wants the scripted
  // engine sets extrasEngine_ before building.
  void MakeHome(std::size_t monitorCount = 1) {
    HomeDependencies deps;
    deps.listenOn = ListenScope::kLoopback;
    deps.server.makeCapture = [] {
      SyntheticOptions synthetic;
      synthetic.width = 320;
      synthetic.height = 200;
      synthetic.workload = SyntheticWorkload::Typing;
      return std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(synthetic));
    };
    std::vector<MonitorInfo> monitors;
    for (std::size_t i = 0; i < monitorCount; ++i) {
      // Monitor i is placed 320 pixels to the right of the one before it. With monitorCount 2 the
      // rectangles span x 0..320 and 320..640, both 200 high, and only index 0 gets true in the
      // boolean field.
      monitors.push_back({static_cast<std::uint32_t>(i), 0, static_cast<std::uint32_t>(i),
                          {static_cast<int>(i) * 320, 0, static_cast<int>(i) * 320 + 320, 200}, i == 0, 0,
                          L"DISPLAY"});
    }
    deps.monitors = [monitors] { return monitors; };
    deps.server.monitors = [] { return std::vector<MonitorInfo>{}; };
    deps.server.inputSink = inputSink_;
    deps.server.soundSource = [] { return std::make_unique<ToneSource>(); };
    deps.server.processorCount = 2;
    deps.server.timings = ServerTimings{1000, 12000, 15000};
    deps.addresses = [] { return std::vector<std::wstring>{L"127.0.0.1"}; };
    deps.codes = CodeGenerators{[] { return std::string("NEWC0D"); }, [] { return std::string("123456789"); }};
    // Time comes only from clockMicros_ and sleeping does nothing, so timed behaviour moves only
    // with Advance. For example, Advance(1500) adds 1,500,000 microseconds.
    deps.nowMicros = [this] { return clockMicros_; };
    deps.sleepMs = [](int) {};
    deps.postRepaint = [] {};
    deps.remoteWindow = remoteWindow_;
    deps.extras = extrasEngine_;
    home_ = std::make_unique<HomeController>(store_, shell_, &overlay_, clipboard_, &poster_, std::move(deps));
    home_->Start();
  }

  // Handles the posted events as the window thread would; returns how many.
  std::size_t Pump() {
    std::size_t n = 0;
    // Drains one batch only; events posted while these are handled wait for the next Pump. A null
    // text is handed on as an empty string.
    for (auto& [event, text] : poster_.Take()) {
      home_->HandleServerEvent(event, text ? *text : std::wstring());
      ++n;
    }
    return n;
  }

  void Advance(std::int64_t ms) { clockMicros_ += ms * 1000; }

  // Pumps events until `done` holds.
  template <class Predicate>
  bool PumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms. After the deadline it pumps and checks once more, so an event that
    // arrived during the last sleep still counts.
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    return done();
  }

  TestWatcher& Watch(const std::string& code, const std::wstring& name) {
    // The returned reference stays valid as more viewers join, because the vector holds
    // unique_ptrs and growing it never moves a watcher.
    watchers_.push_back(std::make_unique<TestWatcher>());
    watchers_.back()->client->Connect(L"127.0.0.1", home_->server().port(), code, name, "");
    return *watchers_.back();
  }

  // The engine makes its encoders on the thread that starts it, as the window thread does.
  ComApartment com_;
  LogCapture log_;
  TempFolder folder_{"tvx_home_"};
  SettingsStore store_;
  FakeShell shell_;
  FakeOverlay overlay_;
  FakeClipboard clipboard_;
  QueuedPoster poster_;
  std::shared_ptr<RecordingInputSink> inputSink_ = std::make_shared<RecordingInputSink>();
  // The fake clock starts at 1,000,000,000 microseconds rather than at zero.
  std::int64_t clockMicros_ = 1'000'000'000;
  RemoteWindowOpener* remoteWindow_ = nullptr;  // none, as in a build without the remote window
  ExtrasEngine* extrasEngine_ = nullptr;  // a scripted chat and files engine instead of the share's
  std::unique_ptr<HomeController> home_;
  std::vector<std::unique_ptr<TestWatcher>> watchers_;
};

}  // namespace tvx::testing
