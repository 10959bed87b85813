// The home window's behaviour without the window. It keeps the settings mirror and its saving, the
// status line, the lists, the prompts and modals, the tray, closing and connecting; the share
// itself (engine, events, overlay) is a ShareSession, the saved relays a RelayBook, clipboard
// sharing a ClipboardBridge. The window (and the panels drawn with the widget surface) call it;
// it reaches the window only through HomeShell and HomeOverlay, and the remote window only through
// a RemoteWindowOpener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings_store.h"
#include "host/server.h"
#include "media/monitor_info.h"
#include "settings/settings_model.h"
#include "ui/clipboard/clipboard_bridge.h"
#include "ui/extras/extras_controller.h"
#include "ui/home/home_shell.h"
#include "ui/home/relay_book.h"
#include "ui/home/remote_window_opener.h"
#include "ui/home/server_event_sink.h"
#include "ui/home/server_extras.h"
#include "ui/home/share_session.h"
#include "ui/home/share_texts.h"

namespace tvx {

inline constexpr std::int64_t kStatusShownMs = 4000;
inline constexpr std::int64_t kPeriodicRepaintMs = 500;
// How often the transfers' progress is read while one runs.
inline constexpr std::int64_t kHomeTransferRefreshMs = 250;

struct HomeDependencies {
  ServerDependencies server;
  std::function<std::vector<std::wstring>()> addresses;  // LocalAddresses when empty
  std::function<std::vector<MonitorInfo>()> monitors;    // EnumerateMonitors when empty
  CodeGenerators codes = CodeGenerators::System();
  std::function<std::int64_t()> nowMicros;               // NowMicros when empty
  std::function<void(int)> sleepMs;                      // between clipboard attempts
  // Asks the window thread for a repaint; called on the relay probe worker.
  std::function<void()> postRepaint;
  // Where a share listens: every address for people; tests keep to 127.0.0.1.
  ListenScope listenOn = ListenScope::kEveryAddress;
  // Opens the remote window for "Connect" (null: this build has none, and "Connect" says so).
  RemoteWindowOpener* remoteWindow = nullptr;
  // Chat and files through this engine instead of the share's (tests script one).
  ExtrasEngine* extras = nullptr;
};

// A prompt over the window and the name it shows.
struct HomePrompt {
  bool shown = false;
  std::wstring name;
};

class HomeController {
 public:
  // `store` is loaded already; its settings are read here. `poster` carries engine events to the
  // window thread (null: the window does not listen). `overlay` may be null (no overlay).
  HomeController(SettingsStore& store, HomeShell& shell, HomeOverlay* overlay, ClipboardAccess& clipboard,
                 EventPoster* poster, HomeDependencies deps = {});
  ~HomeController();
  HomeController(const HomeController&) = delete;
  HomeController& operator=(const HomeController&) = delete;

  // Start-up after the window exists: the engine's event sink, then the network and monitor lists.
  void Start();
  // The window's teardown, in order: placement and settings saved, relay probes stopped, the
  // clipboard listener removed, the viewer window closed, the engine stopped, the sink detached,
  // the overlay torn down, the tray icon removed, the keep-awake request released.
  void Teardown(const std::optional<WindowPlacement>& placement);

  // --- Settings ----------------------------------------------------------------------------------
  HomeSettings& settings() { return s_; }
  const HomeSettings& settings() const { return s_; }
  void SaveHomeSettings();
  void SaveWindowPlacement(const WindowPlacement& placement);

  // --- Status ------------------------------------------------------------------------------------
  void SetStatus(std::wstring text);
  // The status while it is younger than 4 s, else empty.
  std::wstring VisibleStatus() const;

  // --- Lists -------------------------------------------------------------------------------------
  void RefreshNetworkList();
  void RefreshMonitorList();
  const std::vector<std::wstring>& addresses() const { return addresses_; }
  std::vector<std::wstring> networkLabels() const { return NetworkLabels(addresses_); }
  int& selectedAddress() { return selectedAddress_; }
  std::wstring SelectedAddress() const;
  const std::vector<MonitorInfo>& monitors() const { return monitors_; }
  const std::vector<std::wstring>& monitorLabels() const { return monitorLabels_; }

  // --- Sharing -----------------------------------------------------------------------------------
  bool sharing() const { return session_.running(); }
  void StartSharing();
  void StopSharing();
  void CopyDetails();
  void CopyId();
  std::wstring DetailsTextNow() const;
  ColouredText Header() const;
  ColouredText StatusLine() const;
  ColouredText RelayLine() const;

  // --- Share panel changes (the value in settings() has already changed) -------------------------
  void ModeChanged(int mode);
  void RequireCodeChanged();
  void NewCode();
  void MaxViewersChanged();
  void ScreenChanged();
  void ToggleScreen(std::size_t index);
  void PictureChanged();
  void PermissionsChanged();
  void LifetimeChanged();
  void ClearDrawings();

  // --- Engine events (on the window thread; the window frees the text afterwards) ---------------
  // True when the window should repaint.
  bool HandleServerEvent(ServerEvent event, const std::wstring& text);

  // --- Prompts and modals ------------------------------------------------------------------------
  const HomePrompt& nobodyWatching() const { return nobodyWatching_; }
  const HomePrompt& controlRequest() const { return controlRequest_; }
  void KeepSharing();
  void StopFromPrompt();
  void DeclineControl();
  void AllowControl();
  bool aboutShown() const { return aboutShown_; }
  void ShowAbout(bool shown) { aboutShown_ = shown; }
  bool relaySheetShown() const { return relaySheetShown_; }
  bool AnyModal() const;
  // Escape: closes the relay sheet, else the About card. False when neither was open.
  bool HandleEscape();

  // --- Chat and files while sharing ---------------------------------------------------------------
  ExtrasController& extras() { return extras_; }
  // Sharing with a viewer that chats and exchanges files: the chat card shows.
  bool ExtrasShown() const { return sharing() && extras_.available(); }
  // "Send files...": the system's dialog, then the files are offered to every such viewer.
  void SendFilesToViewers();
  void ShowInFolder(const std::filesystem::path& path) { shell_.ShowInFolder(path); }
  // "Decline every file offer" changed (the value in settings() already has).
  void DeclineAllFilesChanged();

  // --- Tick, closing, tray -----------------------------------------------------------------------
  // Every 16 ms; true asks for a repaint.
  bool Tick();
  // True lets the close request destroy the window; otherwise the window hides to the tray.
  bool OnClose();
  void TrayCommand(std::uint32_t id);
  bool quitRequested() const { return quitRequested_; }

  // --- Clipboard ---------------------------------------------------------------------------------
  void OnClipboardUpdate();
  ClipboardWatcher& clipboardWatcher() { return clipboard_.watcher(); }

  // --- Connect panel, relay list, appearance -----------------------------------------------------
  bool viewerWindowOpen() const { return remoteWindow_ != nullptr && remoteWindow_->IsOpen(); }
  void ConnectToPeer();
  // "Disconnect": asks the open remote window to close, once.
  void DisconnectPeer();
  // The open remote window's status text (empty without one).
  std::wstring ViewerStatusText();
  void PickSavedRelay(const std::wstring& address);
  void OpenRelaySheet();
  void CloseRelaySheet();
  bool CanAddRelay(const std::wstring& address) const;
  void AddRelay(const std::wstring& address);
  void RemoveRelay(std::size_t index);
  void StartRelayProbes();
  void StopRelayProbes();
  RelayStatusRecord RelayStatus(const std::wstring& address) const { return relays_.Status(address); }
  bool RelayProbesRunning() const { return relays_.ProbesRunning(); }
  void AccentChanged();
  void ResetWindowSize() { shell_.ResetWindowSize(); }

  Server& server() { return session_.server(); }
  ShareSession& session() { return session_; }
  RelayBook& relays() { return relays_; }
  std::int64_t NowMs() const { return nowMicros_() / 1000; }

 private:
  void UpdateTrayTip();
  // Reads the chat and the transfers again: lines that came while the window is hidden show as
  // tray notifications, and a new offer brings the window forward for its answer.
  void RefreshExtras();

  SettingsStore& store_;
  HomeShell& shell_;
  HomeDependencies deps_;
  std::function<std::int64_t()> nowMicros_;
  HomeSettings s_;  // before the pieces that keep a reference to it
  ShareSession session_;
  ServerExtras serverExtras_{session_.server()};
  ExtrasController extras_;
  std::int64_t lastTransferRefreshMs_ = 0;
  // The offer the prompt last asked about (viewer, offer), so each brings the window forward once.
  std::pair<std::uint32_t, std::uint32_t> promptedOffer_{0, 0};
  RelayBook relays_;
  ClipboardBridge clipboard_;
  RemoteWindowOpener* remoteWindow_;

  std::vector<std::wstring> addresses_;
  int selectedAddress_ = 0;
  std::vector<MonitorInfo> monitors_;
  std::vector<std::wstring> monitorLabels_;

  std::wstring status_;
  std::int64_t statusSetMs_ = 0;
  std::int64_t lastPeriodicMs_ = 0;

  HomePrompt nobodyWatching_;
  HomePrompt controlRequest_;
  bool aboutShown_ = false;
  bool relaySheetShown_ = false;
  bool quitRequested_ = false;
};

}  // namespace tvx
