/*
 * Holds the home window's logic and reaches the window only through HomeShell, so every effect on
 * it is a shell call. Settings live in s_, loaded at construction; after each change the shell
 * writes them and saves the store. The sharing session, chat and file engine, relay list,
 * clipboard bridge and remote window are driven from panel actions, engine events, tray commands
 * and Tick. Start runs after construction and Teardown before destruction. Tick and
 * HandleServerEvent return whether a repaint is wanted.
 */
#include "ui/home/home_controller.h"

#include <algorithm>

#include "foundation/clock.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "media/screen_capture.h"
#include "net/local_addresses.h"
#include "ui/extras/transfer_texts.h"
#include "ui/home/share_rules.h"
#include "ui/home/share_start.h"
#include "ui/home/tray_menu.h"

namespace tvx {

// Later initializers read deps_, nowMicros_ and s_, so these must be initialised before session_,
// extras_ and relays_.
HomeController::HomeController(SettingsStore& store, HomeShell& shell, HomeOverlay* overlay,
                               ClipboardAccess& clipboard, EventPoster* poster, HomeDependencies deps)
    : store_(store),
      shell_(shell),
      deps_(std::move(deps)),
      nowMicros_(deps_.nowMicros ? deps_.nowMicros : std::function<std::int64_t()>(NowMicros)),
      s_(LoadHomeSettings(store, deps_.codes)),
      session_(s_, deps_.server, poster, overlay, nowMicros_),
      extras_(deps_.extras != nullptr ? *deps_.extras : static_cast<ExtrasEngine&>(serverExtras_)),
      relays_(s_, deps_.postRepaint),
      clipboard_(clipboard, deps_.sleepMs),
      remoteWindow_(deps_.remoteWindow) {
  // Missing address, monitor and code sources fall back to the system versions.
  if (!deps_.addresses) deps_.addresses = LocalAddresses;
  if (!deps_.monitors) deps_.monitors = EnumerateMonitors;
  if (!deps_.codes.accessCode) deps_.codes = CodeGenerators::System();
  // The host's clipboard text goes through this side's watcher, so it is not sent straight back.
  // (The opener outlives this controller: the program's entry makes it first.)
  if (remoteWindow_ != nullptr) remoteWindow_->UseClipboard(&clipboard_.watcher());
}

HomeController::~HomeController() { relays_.StopProbes(); }

void HomeController::Start() {
  // The session attaches before the file setting and lists are applied.
  session_.Attach();
  extras_.SetDeclineAll(s_.declineAllFiles);
  RefreshNetworkList();
  RefreshMonitorList();
  UpdateTrayTip();
}

void HomeController::Teardown(const std::optional<WindowPlacement>& placement) {
  // The placement is written to the store before the settings are saved, so the store's Save
  // covers it.
  if (placement) WriteWindowPlacement(store_, *placement);
  SaveHomeSettings();
  relays_.StopProbes();
  shell_.RemoveClipboardListener();
  session_.Teardown();
  shell_.RemoveTrayIcon();
  shell_.SetKeepAwake(false);
}

// --- Settings ------------------------------------------------------------------------------------

void HomeController::SaveHomeSettings() {
  WriteHomeSettings(store_, s_);
  // A failed save is only logged; s_ keeps the change in memory.
  if (!store_.Save()) Log(kLogWarning, L"Could not save the settings to %s", store_.path());
}

void HomeController::SaveWindowPlacement(const WindowPlacement& placement) {
  s_.window = placement;
  WriteWindowPlacement(store_, placement);
  if (!store_.Save()) Log(kLogWarning, L"Could not save the settings to %s", store_.path());
}

// --- Status --------------------------------------------------------------------------------------

void HomeController::SetStatus(std::wstring text) {
  status_ = std::move(text);
  // The time is recorded so VisibleStatus and Tick can drop the text after kStatusShownMs.
  statusSetMs_ = NowMs();
  shell_.Repaint();
}

std::wstring HomeController::VisibleStatus() const {
  // Expired text is hidden here even before Tick clears it.
  if (status_.empty() || NowMs() - statusSetMs_ >= kStatusShownMs) return {};
  return status_;
}

// --- Lists ---------------------------------------------------------------------------------------

void HomeController::RefreshNetworkList() {
  addresses_ = deps_.addresses();
  // The selection is clamped so it stays valid when the address list shrinks.
  selectedAddress_ = ClampIndex(selectedAddress_, addresses_.size());
}

void HomeController::RefreshMonitorList() {
  monitors_ = deps_.monitors();
  monitorLabels_ = MonitorLabels(monitors_);
  s_.monitor = ClampIndex(s_.monitor, monitors_.size());
}

std::wstring HomeController::SelectedAddress() const {
  if (addresses_.empty()) return {};
  return addresses_[static_cast<std::size_t>(ClampIndex(selectedAddress_, addresses_.size()))];
}

// --- Sharing -------------------------------------------------------------------------------------

void HomeController::StartSharing() {
  ShareOptions options = BuildShareOptions(s_, monitors_.size());
  options.listenOn = deps_.listenOn;
  // The port text is rewritten from the number BuildShareOptions settled on, even if the start
  // then fails.
  s_.port = FormatText(L"%u", options.port);
  // A monitor index outside the list gives an empty rectangle.
  const Rect screen = options.monitor < monitors_.size() ? monitors_[options.monitor].desktopRect : Rect{};
  std::wstring error;
  if (!session_.Start(options, screen, error)) {
    SetStatus(L"Could not start: " + error);
    return;
  }
  // Keep-awake, saving and the tray tip change only after a successful start.
  shell_.SetKeepAwake(true);
  SaveHomeSettings();
  UpdateTrayTip();
  SetStatus(L"Sharing started.");
}

void HomeController::StopSharing() {
  session_.Stop();
  shell_.SetKeepAwake(false);
  UpdateTrayTip();
  SetStatus(L"Sharing stopped.");
}

std::wstring HomeController::DetailsTextNow() const {
  ShareDetails d;
  d.mode = s_.mode;
  d.address = SelectedAddress();
  d.port = s_.port;
  d.requireCode = s_.requireCode;
  d.code = s_.code;
  d.id = s_.id;
  d.relayServer = s_.relayServer;
  return DetailsText(d);
}

void HomeController::CopyDetails() {
  shell_.SetClipboardText(DetailsTextNow());
  SetStatus(L"Details copied.");
}

void HomeController::CopyId() {
  shell_.SetClipboardText(GroupDigits(s_.id));
  SetStatus(L"ID copied.");
}

ColouredText HomeController::Header() const {
  return HeaderText(sharing(), SelectedAddress(), s_.port, s_.requireCode, s_.code);
}

ColouredText HomeController::StatusLine() const {
  return ShareStatusLine(sharing(), session_.server().Statistics(), session_.server().CaptureProblem());
}

ColouredText HomeController::RelayLine() const {
  const Server& server = session_.server();
  return RelayStatusLine(server.RelayStatus(), server.RelayReady());
}

// --- Share panel changes -------------------------------------------------------------------------

void HomeController::ModeChanged(int mode) {
  ApplyShareMode(s_, mode, deps_.codes.accessCode);
  SaveHomeSettings();
}

void HomeController::RequireCodeChanged() {
  ApplyRequireCode(s_, deps_.codes.accessCode);
  SaveHomeSettings();
}

void HomeController::NewCode() {
  s_.code = Utf8ToWide(deps_.codes.accessCode());
  SaveHomeSettings();
}

void HomeController::MaxViewersChanged() {
  session_.MaxViewersChanged();
  SaveHomeSettings();
}

void HomeController::ScreenChanged() {
  session_.ScreenChanged(monitors_.size());
  SaveHomeSettings();
}

void HomeController::ToggleScreen(std::size_t index) {
  // The label numbers screens from 1.
  const std::wstring label = FormatText(L"Screen %d", static_cast<int>(index + 1));
  const ScreenToggle toggle =
      ToggleSharedScreen(static_cast<std::uint32_t>(s_.allowedMonitors), index, monitors_.size(), label);
  // The mask is saved only on a real change, but a status message may come either way.
  if (toggle.changed) {
    session_.SharedScreensChanged(toggle.mask);
    SaveHomeSettings();
  }
  if (!toggle.status.empty()) SetStatus(toggle.status);
}

void HomeController::PictureChanged() {
  session_.PictureChanged();
  SaveHomeSettings();
}

void HomeController::PermissionsChanged() {
  session_.PermissionsChanged();
  SaveHomeSettings();
}

void HomeController::LifetimeChanged() {
  session_.LifetimeChanged();
  SaveHomeSettings();
}

void HomeController::ClearDrawings() {
  session_.ClearDrawings();
  SetStatus(L"Cleared.");
}

// --- Engine events -------------------------------------------------------------------------------

bool HomeController::HandleServerEvent(ServerEvent event, const std::wstring& text) {
  // The fallback name is used by the prompts; the join and leave messages use the raw text.
  const std::wstring name = text.empty() ? std::wstring(L"The other side") : text;
  // Every event except DrawingsChanged refreshes the extras first; DrawingsChanged is also the
  // only case that returns false.
  if (event != ServerEvent::DrawingsChanged) RefreshExtras();
  switch (event) {
    case ServerEvent::Started: break;
    case ServerEvent::Stopped: session_.OnStopped(); break;
    case ServerEvent::ViewerJoined: SetStatus(text + L" joined."); break;
    case ServerEvent::ViewerLeft:
      SetStatus(text + L" left.");
      // The prompt appears only when the last viewer leaves an active share.
      if (sharing() && session_.server().Statistics().viewers == 0) {
        nobodyWatching_ = {true, name};
        shell_.BringToFront();
      }
      break;
    case ServerEvent::ScreensChanged:
      session_.OnScreensChanged();
      RefreshMonitorList();
      break;
    case ServerEvent::DrawingsChanged: session_.OnDrawingsChanged(); return false;
    case ServerEvent::ClipboardReceived:
      // Received clipboard text is reported only when OnReceived accepts it under the
      // shareClipboard setting.
      if (clipboard_.OnReceived(text, s_.shareClipboard)) SetStatus(L"Clipboard received.");
      break;
    case ServerEvent::ControlRequested:
      controlRequest_ = {true, name};
      shell_.BringToFront();
      shell_.Flash();
      SetStatus(name + L" is asking for control.");
      break;
    case ServerEvent::Status: SetStatus(text); break;
    case ServerEvent::ChatReceived:
    case ServerEvent::TransfersChanged: break;
  }
  return true;
}

// --- Chat and files ------------------------------------------------------------------------------

void HomeController::RefreshExtras() {
  extras_.SetWindowShown(!shell_.IsHidden());
  // New chat lines become tray notifications only while the window is hidden; otherwise the panel
  // shows them.
  const std::vector<ChatLine> arrived = extras_.Refresh();
  if (shell_.IsHidden()) {
    for (const ChatLine& line : arrived) shell_.ShowTrayNotification(L"Tavrix", extras_text::ChatNotice(line));
  }
  if (const TransferEntry* offer = extras_.Prompt()) {
    // Keyed by viewer and offer, so each offer raises and flashes the window once, not on every
    // refresh.
    const std::pair<std::uint32_t, std::uint32_t> key{offer->viewerId, offer->status.offer};
    if (key != promptedOffer_) {
      promptedOffer_ = key;
      shell_.BringToFront();
      shell_.Flash();
    }
  }
}

void HomeController::SendFilesToViewers() {
  if (!ExtrasShown()) return;
  // The callback may run after this call returns; an empty pick does nothing.
  shell_.PickFiles([this](std::vector<std::filesystem::path> files) {
    if (files.empty()) return;
    std::wstring error;
    if (extras_.OfferFiles(files, error)) {
      SetStatus(files.size() == 1 ? L"File offered." : L"Files offered.");
    } else {
      SetStatus(error);
    }
  });
}

void HomeController::DeclineAllFilesChanged() {
  extras_.SetDeclineAll(s_.declineAllFiles);
  SaveHomeSettings();
}

// --- Prompts -------------------------------------------------------------------------------------

void HomeController::KeepSharing() { nobodyWatching_ = {}; }

void HomeController::StopFromPrompt() {
  nobodyWatching_ = {};
  StopSharing();
}

void HomeController::DeclineControl() {
  controlRequest_ = {};
  SetStatus(L"Control request declined.");
}

void HomeController::AllowControl() {
  const std::wstring name = controlRequest_.name;
  controlRequest_ = {};
  s_.allowRemoteControl = true;
  session_.server().SetPermissions(true, s_.shareClipboard, s_.shareAudio);
  SaveHomeSettings();
  SetStatus(name + L" can now use this PC.");
}

bool HomeController::AnyModal() const {
  // A pending file offer also counts as a modal.
  return controlRequest_.shown || nobodyWatching_.shown || aboutShown_ || relaySheetShown_ ||
         extras_.Prompt() != nullptr;
}

bool HomeController::HandleEscape() {
  // Escape closes the relay sheet before the about box, one per press.
  if (relaySheetShown_) {
    CloseRelaySheet();
    return true;
  }
  if (aboutShown_) {
    aboutShown_ = false;
    return true;
  }
  return false;
}

// --- Tick, closing, tray -------------------------------------------------------------------------

bool HomeController::Tick() {
  bool repaint = session_.Tick();
  const std::int64_t now = NowMs();
  // Transfer progress is refreshed at most every kHomeTransferRefreshMs, and only while some
  // transfer is unfinished.
  const bool moving = std::any_of(extras_.transfers().begin(), extras_.transfers().end(),
                                  [](const TransferEntry& e) { return !TransferFinished(e.status.state); });
  if (moving && now - lastTransferRefreshMs_ >= kHomeTransferRefreshMs) {
    lastTransferRefreshMs_ = now;
    RefreshExtras();
    repaint = true;
  }
  // The periodic repaint returns at once, so an expired status is cleared on a later tick.
  if ((sharing() || viewerWindowOpen()) && now - lastPeriodicMs_ >= kPeriodicRepaintMs) {
    lastPeriodicMs_ = now;
    return true;
  }
  if (!status_.empty() && now - statusSetMs_ >= kStatusShownMs) {
    status_.clear();
    return true;
  }
  return repaint;
}

bool HomeController::OnClose() {
  // While sharing or viewing, closing only hides the window, unless the tray's Quit set
  // quitRequested_.
  if ((!sharing() && !viewerWindowOpen()) || quitRequested_) return true;
  shell_.Hide();
  return false;
}

void HomeController::TrayCommand(std::uint32_t id) {
  switch (id) {
    case tray::kOpen: shell_.BringToFront(); break;
    case tray::kClearDrawings: session_.ClearDrawings(); break;
    case tray::kStartStop:
      if (sharing()) {
        StopSharing();
      } else {
        StartSharing();
      }
      break;
    case tray::kQuit:
      // Set before Destroy, so a later OnClose returns true.
      quitRequested_ = true;
      shell_.Destroy();
      break;
    default: break;
  }
}

void HomeController::UpdateTrayTip() { shell_.SetTrayTip(TrayTip(sharing())); }

// --- Clipboard -----------------------------------------------------------------------------------

void HomeController::OnClipboardUpdate() {
  // Read once for both directions: the share's viewers and the host this PC watches.
  const std::optional<std::wstring> text = clipboard_.TakeLocalText();
  if (!text) return;
  Server& server = session_.server();
  // Sending needs the user's setting, an active share and the running server's own clipboard
  // option.
  if (s_.shareClipboard && sharing() && server.Options().shareClipboard) {
    // When WireText yields nothing, nothing is sent.
    if (const std::optional<std::string> utf8 = ClipboardBridge::WireText(*text)) server.SendClipboard(*utf8);
  }
  if (viewerWindowOpen()) remoteWindow_->OfferClipboardText(*text);
}

// --- Connect panel, relay list, appearance -------------------------------------------------------

void HomeController::ConnectToPeer() {
  // An open viewer window is only brought forward; no second connection starts.
  if (viewerWindowOpen()) {
    remoteWindow_->BringToFront();
    return;
  }
  if (s_.connectMode == 1) {
    if (s_.relayServer.empty()) {
      SetStatus(L"Type the relay server address the other PC is using.");
      return;
    }
    // Only the digits count, so "123 456 789" passes.
    if (DigitsOnly(s_.connectPeerId).size() != 9) {
      SetStatus(FormatText(L"An ID is %u digits.", 9u));
      return;
    }
  } else if (s_.connectAddress.empty()) {
    SetStatus(L"Type the address the other Tavrix is showing.");
    return;
  }
  // The port text is normalised and saved before opening, so a failed attempt still keeps the
  // typed values.
  s_.connectPort = FormatText(L"%u", PortFromText(s_.connectPort));
  SaveHomeSettings();
  if (remoteWindow_ == nullptr) {
    SetStatus(L"Could not open the remote window: the viewer window is not available in this version yet.");
    return;
  }
  RemoteTarget target;
  target.viaRelay = s_.connectMode == 1;
  target.address = s_.connectAddress;
  target.port = PortFromText(s_.connectPort);
  target.relayServer = s_.relayServer;
  target.peerId = DigitsOnly(s_.connectPeerId);
  target.code = s_.connectCode;
  std::wstring error;
  if (!remoteWindow_->Open(target, error)) {
    SetStatus(L"Could not open the remote window: " + error);
    return;
  }
  SetStatus(L"Connecting...");
}

void HomeController::DisconnectPeer() {
  if (viewerWindowOpen()) remoteWindow_->Close();
}

std::wstring HomeController::ViewerStatusText() {
  return viewerWindowOpen() ? remoteWindow_->StatusText() : std::wstring();
}

void HomeController::PickSavedRelay(const std::wstring& address) {
  relays_.Pick(address);
  SaveHomeSettings();
}

void HomeController::OpenRelaySheet() {
  relaySheetShown_ = true;
  StartRelayProbes();
}

void HomeController::CloseRelaySheet() {
  relaySheetShown_ = false;
  StopRelayProbes();
}

bool HomeController::CanAddRelay(const std::wstring& address) const { return relays_.CanAdd(address); }

void HomeController::AddRelay(const std::wstring& address) {
  if (relays_.Add(address)) SaveHomeSettings();
}

void HomeController::RemoveRelay(std::size_t index) {
  if (relays_.Remove(index)) SaveHomeSettings();
}

void HomeController::StartRelayProbes() { relays_.StartProbes(); }

void HomeController::StopRelayProbes() { relays_.StopProbes(); }

void HomeController::AccentChanged() {
  // Sets the top byte to 0xFF; for example, 0x00336699 becomes 0xFF336699.
  s_.accentColour |= 0xFF000000u;
  shell_.ApplyAccent(s_.accentColour);
  SaveHomeSettings();
}

}  // namespace tvx
