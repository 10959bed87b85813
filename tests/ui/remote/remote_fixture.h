// What the remote window's tests share: a fake window around the behaviour (shell and the posted
// events), a RemoteController with a fake clock and its own settings file, a real host engine on a
// synthetic screen and a scripted host, both on 127.0.0.1.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_tile_decoder.h"
#include "foundation/com_apartment.h"
#include "foundation/text.h"
#include "host/server.h"
#include "media/synthetic_source.h"
#include "media/tone_source.h"
#include "net/pointer_messages.h"
#include "scripted_host.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "ui/clipboard/clipboard_watcher.h"
#include "ui/remote/remote_controller.h"
#include "viewer/sound_output.h"

namespace tvx::testing {

using namespace std::chrono_literals;

class FakeRemoteShell final : public RemoteShell {
 public:
  void Repaint() override { ++repaints; }
  bool IsFullScreen() const override { return fullScreen; }
  void SetFullScreen(bool on) override {
    fullScreen = on;
    calls.push_back(on ? "EnterFullScreen" : "LeaveFullScreen");
  }
  void RequestClose() override { calls.push_back("RequestClose"); }
  void Destroy() override { calls.push_back("Destroy"); }
  bool InstallKeyboardHook() override {
    calls.push_back("InstallKeyboardHook");
    hooked = true;
    return true;
  }
  void RemoveKeyboardHook() override {
    calls.push_back("RemoveKeyboardHook");
    hooked = false;
  }
  // As the window does: through the home window's clipboard watcher when there is one.
  void PutClipboardText(std::wstring_view text) override {
    clipboard = text;
    if (watcher != nullptr) watcher->PutText(text);
  }
  void ReleasePicture() override {
    calls.push_back("ReleasePicture");
    if (onRelease) onRelease();
  }
  void NotifyHomeClosed() override { calls.push_back("NotifyHomeClosed"); }
  // As the window's dialog: the files come back after the call (here at once).
  void PickFiles(std::function<void(std::vector<std::filesystem::path>)> done) override {
    calls.push_back("PickFiles");
    done(picked);
  }
  void ShowInFolder(const std::filesystem::path& path) override { shownFolders.push_back(path); }

  int repaints = 0;
  bool fullScreen = false;
  bool hooked = false;
  std::wstring clipboard;
  ClipboardWatcher* watcher = nullptr;
  std::vector<std::string> calls;
  std::function<void()> onRelease;
  std::vector<std::filesystem::path> picked;  // what the file dialog returns
  std::vector<std::filesystem::path> shownFolders;
};

// The window's message queue: events posted by engine threads, handled when the test pumps.
class QueuedRemotePoster final : public RemoteEventPoster {
 public:
  bool Post(ClientEvent event, std::unique_ptr<std::wstring>& text) override {
    std::lock_guard lock(mutex_);
    queue_.push_back({event, std::move(text)});
    return true;
  }
  std::vector<std::pair<ClientEvent, std::unique_ptr<std::wstring>>> Take() {
    std::lock_guard lock(mutex_);
    return std::move(queue_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ClientEvent, std::unique_ptr<std::wstring>>> queue_;
};

inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RemoteTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (remote_) remote_->viewer().Stop();
    if (server_) server_->Stop();
  }

  std::filesystem::path SettingsPath() const { return folder_.path() / "settings.json"; }
  void WriteSettings(const std::string& json) {
    std::ofstream out(SettingsPath(), std::ios::binary);
    out << json;
  }

  // The controller over the settings file as it is now. `fakeDecoder`: the scripted host's tiles.
  void MakeRemote(bool fakeDecoder = false) {
    RemoteDependencies deps;
    deps.viewer.soundOutputs = CreateNullSoundOutput;
    if (fakeDecoder) {
      deps.viewer.decoders = [](std::wstring&) { return std::make_unique<FakeTileDecoder>(); };
      // The scripted host speaks the clear-text protocol.
      deps.viewer.clearTextGreeting = true;
    }
    deps.nowMicros = [this] { return clockMicros_; };
    deps.extras = extrasEngine_;
    remote_ = std::make_unique<RemoteController>(shell_, poster_, std::move(deps));
    remote_->Start(SettingsPath().wstring(), 0xFF3366CC);
  }

  // Handles the posted events as the window thread would; returns how many.
  std::size_t Pump() {
    std::size_t n = 0;
    for (auto& [event, text] : poster_.Take()) {
      events_.push_back(event);
      remote_->HandleEvent(event, text ? *text : std::wstring());
      ++n;
    }
    return n;
  }
  template <class Predicate>
  bool PumpUntil(Predicate done, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    Pump();
    return done();
  }
  bool Handled(ClientEvent event) {
    return PumpUntil([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  void AdvanceMs(std::int64_t ms) { clockMicros_ += ms * 1000; }

  // --- A real host on a synthetic screen -------------------------------------------------------
  void StartHost(ShareOptions options, std::uint32_t width = 320, std::uint32_t height = 200) {
    ServerDependencies deps;
    SyntheticOptions screen;
    screen.width = width;
    screen.height = height;
    screen.workload = SyntheticWorkload::Typing;
    deps.makeCapture = [screen] { return std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(screen)); };
    deps.monitors = [] { return std::vector<MonitorInfo>{}; };
    deps.soundSource = [] { return std::make_unique<ToneSource>(); };
    deps.processorCount = 2;
    server_ = std::make_unique<Server>(std::move(deps));
    server_->SetEventHandler([this](ServerEvent e, const std::wstring& text) {
      std::lock_guard<std::mutex> lock(hostMutex_);
      hostEvents_.emplace_back(e, text);
    });
    options.port = 0;
    options.listenOn = ListenScope::kLoopback;
    std::wstring error;
    ASSERT_TRUE(server_->Start(options, error)) << WideToUtf8(error);
  }
  void ConnectToHost() {
    remote_->viewer().Connect(L"127.0.0.1", server_->port(), "", L"Vera", "");
    ASSERT_TRUE(Handled(ClientEvent::Connected));
  }
  std::size_t HostCount(ServerEvent event) {
    std::lock_guard<std::mutex> lock(hostMutex_);
    std::size_t n = 0;
    for (const auto& [e, t] : hostEvents_) n += e == event ? 1 : 0;
    return n;
  }

  // --- A scripted host ----------------------------------------------------------------------------
  void OpenScripted(const ScreenDescription& description) {
    ASSERT_TRUE(scripted_.ok());
    remote_->viewer().Connect(L"127.0.0.1", scripted_.port(), "", L"Vera", "");
    Hello hello;
    picture_ = scripted_.AcceptGreeted(hello);
    ASSERT_TRUE(picture_);
    SendMessage(*picture_, msg::kScreenDescription, Encode(description));
    pointer_ = scripted_.AcceptGreeted(hello);
    ASSERT_TRUE(pointer_);
    ASSERT_TRUE(Handled(ClientEvent::Connected));
  }
  // The next message of `type` on the pointer channel within `wait` (heartbeats and others skipped).
  bool NextMessage(std::uint16_t type, Bytes& payload, std::chrono::milliseconds wait = 5s) {
    const auto end = std::chrono::steady_clock::now() + wait;
    FrameHeader header;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pointer_->SetReceiveTimeout(static_cast<std::uint32_t>(left.count()));
      if (!pointer_->ReceiveFrame(header, payload)) return false;
      if (header.type == type) return true;
    }
  }
  // Every message type that arrives within `wait`, heartbeats left out.
  std::vector<std::uint16_t> MessagesWithin(std::chrono::milliseconds wait) {
    std::vector<std::uint16_t> types;
    const auto end = std::chrono::steady_clock::now() + wait;
    FrameHeader header;
    Bytes payload;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pointer_->SetReceiveTimeout(static_cast<std::uint32_t>(left.count()));
      if (!pointer_->ReceiveFrame(header, payload)) break;
      if (header.type != msg::kHeartbeat) types.push_back(header.type);
    }
    return types;
  }

  // The host engine makes its encoders on the thread that starts it, as the window thread does.
  ComApartment com_;
  LogCapture log_;
  TempFolder folder_{"tvx_remote_"};
  FakeRemoteShell shell_;
  QueuedRemotePoster poster_;
  std::int64_t clockMicros_ = 5'000'000'000;
  std::vector<ClientEvent> events_;
  std::unique_ptr<Server> server_;
  std::mutex hostMutex_;
  std::vector<std::pair<ServerEvent, std::wstring>> hostEvents_;
  ScriptedHost scripted_;
  std::unique_ptr<Connection> picture_;
  std::unique_ptr<Connection> pointer_;
  ExtrasEngine* extrasEngine_ = nullptr;  // a scripted chat and files engine instead of the viewer's
  std::unique_ptr<RemoteController> remote_;  // last: stops its engine before the rest goes
};

}  // namespace tvx::testing
