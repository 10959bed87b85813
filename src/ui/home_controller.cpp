/*
 * Drives the home window. It keeps the loaded settings in s_, pushes each panel change to the
 * share engine and saves right away, and turns engine events into status lines, prompts and
 * overlay repaints. The shell, overlay, clipboard and event sink are the window-side ends it calls
 * through. Start must run first so engine events reach the sink; Tick is polled to drop expired
 * status text, pick up picture changes made inside the engine and ask for periodic repaints;
 * Teardown saves and stops everything before the window goes. The overlay is optional, and every
 * use of it checks for null.
 */
#include "ui/home_controller.h"

#include <algorithm>

#include "foundation/clock.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "media/screen_capture.h"
#include "net/local_addresses.h"
#include "ui/share_rules.h"
#include "ui/share_start.h"
#include "ui/tray_menu.h"

namespace tvx {

HomeController::HomeController(SettingsStore& store, HomeShell& shell, HomeOverlay* overlay,
                               ClipboardAccess& clipboard, EventPoster* poster, HomeDependencies deps)
    : store_(store),
      shell_(shell),
      overlay_(overlay),
      deps_(std::move(deps)),
      nowMicros_(deps_.nowMicros ? deps_.nowMicros : std::function<std::int64_t()>(NowMicros)),
      s_(LoadHomeSettings(store, deps_.codes)),
      server_(deps_.server),
      sink_(poster),
      clipboard_(clipboard, deps_.sleepMs),
      probes_(deps_.postRepaint) {
  // Providers left empty in `deps` fall back to the system address list, monitor enumeration and
  // code generators.
  if (!deps_.addresses) deps_.addresses = LocalAddresses;
  if (!deps_.monitors) deps_.monitors = EnumerateMonitors;
  if (!deps_.codes.accessCode) deps_.codes = CodeGenerators::System();
}

HomeController::~HomeController() {
  // Probes and engine stop before the sink is detached, so the sink is let go only after the
  // engine feeding it has stopped.
  probes_.Stop();
  server_.Stop();
  sink_.Detach();
}

void HomeController::Start() {
  // Hooked up before anything else so events from the engine reach the window through the sink.
  server_.SetEventHandler(sink_.Handler());
  RefreshNetworkList();
  RefreshMonitorList();
  UpdateTrayTip();
}

// Settings are written while everything is still running; viewerWindowOpen_ is cleared so OnClose
// no longer hides instead of closing.
void HomeController::Teardown(const std::optional<WindowPlacement>& placement) {
  if (placement) WriteWindowPlacement(store_, *placement);
  SaveHomeSettings();
  probes_.Stop();
  shell_.RemoveClipboardListener();
  viewerWindowOpen_ = false;
  server_.Stop();
  sink_.Detach();
  if (overlay_ != nullptr) overlay_->Teardown();
  shell_.RemoveTrayIcon();
  shell_.SetKeepAwake(false);
}

// --- Settings ------------------------------------------------------------------------------------

void HomeController::SaveHomeSettings() {
  // A failed save is only logged; the in-memory settings stay as they are and the next save writes
  // them again.
  WriteHomeSettings(store_, s_);
  if (!store_.Save()) Log(kLogWarning, L"Could not save the settings to %s", store_.path());
}

void HomeController::SaveWindowPlacement(const WindowPlacement& placement) {
  // The copy in s_ is updated too, so a later full settings write carries the same placement.
  s_.window = placement;
  WriteWindowPlacement(store_, placement);
  if (!store_.Save()) Log(kLogWarning, L"Could not save the settings to %s", store_.path());
}

// --- Status --------------------------------------------------------------------------------------

void HomeController::SetStatus(std::wstring text) {
  status_ = std::move(text);
  // The time is kept so VisibleStatus hides the text and Tick clears it once kStatusShownMs has
  // passed.
  statusSetMs_ = NowMs();
  shell_.Repaint();
}

std::wstring HomeController::VisibleStatus() const {
  // Hidden as soon as it is old, even before Tick gets round to clearing it.
  if (status_.empty() || NowMs() - statusSetMs_ >= kStatusShownMs) return {};
  return status_;
}

// --- Lists ---------------------------------------------------------------------------------------

void HomeController::RefreshNetworkList() {
  addresses_ = deps_.addresses();
  // The selection survives a shorter list: index 3 with two addresses is kept within 0..1, and an
  // empty list gives 0.
  selectedAddress_ = ClampIndex(selectedAddress_, addresses_.size());
}

void HomeController::RefreshMonitorList() {
  monitors_ = deps_.monitors();
  // Labels are rebuilt with the list so the panel's entries and indices stay in step; the saved
  // monitor is kept within the new count.
  monitorLabels_ = MonitorLabels(monitors_);
  s_.monitor = ClampIndex(s_.monitor, monitors_.size());
}

std::wstring HomeController::SelectedAddress() const {
  // An empty list gives an empty address, which the header and details texts show as having no
  // address.
  if (addresses_.empty()) return {};
  return addresses_[static_cast<std::size_t>(ClampIndex(selectedAddress_, addresses_.size()))];
}

// --- Sharing -------------------------------------------------------------------------------------

void HomeController::StartSharing() {
  // The port chosen by BuildShareOptions is written back as text, so the header and copied details
  // show the port actually listened on.
  ShareOptions options = BuildShareOptions(s_, monitors_.size());
  options.listenOn = deps_.listenOn;
  s_.port = FormatText(L"%u", options.port);
  std::wstring error;
  if (!server_.Start(options, error)) {
    // On failure only the status changes: overlay, keep-awake and tray tip stay as they were.
    SetStatus(L"Could not start: " + error);
    return;
  }
  if (overlay_ != nullptr) {
    // The overlay is moved only onto a monitor that exists and has a non-empty desktop rectangle;
    // otherwise it keeps its last place.
    if (options.monitor < monitors_.size() && !monitors_[options.monitor].desktopRect.Empty()) {
      overlay_->Place(monitors_[options.monitor].desktopRect);
    }
    if (!overlay_->Shown()) overlay_->Show();
  }
  shell_.SetKeepAwake(true);
  SaveHomeSettings();
  UpdateTrayTip();
  SetStatus(L"Sharing started.");
}

void HomeController::StopSharing() {
  // The engine is stopped first; the overlay is cleared before it is hidden so no drawing from
  // this share is left on its surface.
  server_.Stop();
  if (overlay_ != nullptr && overlay_->Shown()) {
    overlay_->Clear();
    overlay_->Hide();
  }
  shell_.SetKeepAwake(false);
  UpdateTrayTip();
  SetStatus(L"Sharing stopped.");
}

std::wstring HomeController::DetailsTextNow() const {
  // Built from the current settings and selected address, so the text matches what the header
  // shows at that moment.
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
  // The ID is grouped the same way DetailsText groups it in relay mode.
  shell_.SetClipboardText(GroupDigits(s_.id));
  SetStatus(L"ID copied.");
}

ColouredText HomeController::Header() const {
  // Header and status lines are rebuilt from live state on each call; nothing is cached between
  // paints.
  return HeaderText(sharing(), SelectedAddress(), s_.port, s_.requireCode, s_.code);
}

ColouredText HomeController::StatusLine() const {
  return ShareStatusLine(sharing(), server_.Statistics(), server_.CaptureProblem());
}

ColouredText HomeController::RelayLine() const {
  return RelayStatusLine(server_.RelayStatus(), server_.RelayReady());
}

// --- Share panel changes -------------------------------------------------------------------------

void HomeController::ModeChanged(int mode) {
  // ApplyShareMode gets the code generator so it can make a code when the new mode needs one.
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
  // Clamped to 1..8 before reaching the engine: 0 becomes 1, 12 becomes 8.
  s_.maxViewers = std::clamp(s_.maxViewers, 1, 8);
  server_.SetMaxViewers(s_.maxViewers);
  SaveHomeSettings();
}

void HomeController::ScreenChanged() {
  s_.monitor = ClampIndex(s_.monitor, monitors_.size());
  server_.SetScreen(static_cast<std::uint32_t>(s_.monitor));
  SaveHomeSettings();
}

void HomeController::ToggleScreen(std::size_t index) {
  // Screens are labelled from 1: index 0 is "Screen 1".
  const std::wstring label = FormatText(L"Screen %d", static_cast<int>(index + 1));
  const ScreenToggle toggle =
      ToggleSharedScreen(static_cast<std::uint32_t>(s_.allowedMonitors), index, monitors_.size(), label);
  // Engine and settings change only when the mask did; a status, such as a refusal, is shown
  // either way.
  if (toggle.changed) {
    s_.allowedMonitors = static_cast<int>(toggle.mask);
    server_.SetSharedScreens(toggle.mask);
    SaveHomeSettings();
  }
  if (!toggle.status.empty()) SetStatus(toggle.status);
}

void HomeController::PictureChanged() {
  // Quality is kept in 5..100 and frame rate in 1..75 so each fits the byte the engine takes; 120
  // fps is sent as 75. s_ itself is not clamped here; Tick copies the engine's values back into s_
  // when they differ.
  server_.SetPicture(static_cast<std::uint8_t>(std::clamp(s_.quality, 5, 100)),
                     static_cast<std::uint8_t>(std::clamp(s_.fps, 1, 75)), s_.halfResolution, s_.compressColour);
  SaveHomeSettings();
}

void HomeController::PermissionsChanged() {
  server_.SetPermissions(s_.allowRemoteControl, s_.shareClipboard, s_.shareAudio);
  // The show-pointer and show-drawings flags go to the annotation store, not to the engine's
  // permissions.
  server_.annotations().ApplyShowFlags(s_.showPointer, s_.showDrawings);
  SaveHomeSettings();
}

void HomeController::LifetimeChanged() {
  server_.SetDrawingLifetime(DrawingLifetimeMs(s_.drawingLifetime));
  SaveHomeSettings();
}

void HomeController::ClearDrawings() {
  server_.annotations().Clear();
  // Forced so the cleared overlay is painted at once instead of waiting out the refresh interval.
  RefreshOverlay(true);
  SetStatus(L"Cleared.");
}

// --- Engine events -------------------------------------------------------------------------------

bool HomeController::HandleServerEvent(ServerEvent event, const std::wstring& text) {
  // An empty name becomes "The other side" for the prompts; the joined and left lines use the raw
  // text.
  const std::wstring name = text.empty() ? std::wstring(L"The other side") : text;
  switch (event) {
    case ServerEvent::Started: break;
    case ServerEvent::Stopped:
      if (overlay_ != nullptr && overlay_->Shown()) {
        overlay_->Clear();
        overlay_->Hide();
      }
      break;
    case ServerEvent::ViewerJoined: SetStatus(text + L" joined."); break;
    case ServerEvent::ViewerLeft:
      SetStatus(text + L" left.");
      // When the last viewer leaves while still sharing, the nobody-watching prompt is raised and
      // the window brought forward.
      if (sharing() && server_.Statistics().viewers == 0) {
        nobodyWatching_ = {true, name};
        shell_.BringToFront();
      }
      break;
    case ServerEvent::ScreensChanged: {
      // The engine's capture rectangle moves the overlay; an empty one leaves it where it was.
      const Rect rect = server_.CaptureRect();
      if (overlay_ != nullptr && !rect.Empty()) overlay_->Place(rect);
      RefreshMonitorList();
      break;
    }
    case ServerEvent::DrawingsChanged:
      // The one case that returns false. The sink is told this event is handled, and the overlay
      // refresh is throttled, not forced.
      sink_.DrawingsHandled();
      if (sharing()) RefreshOverlay(false);
      return false;
    case ServerEvent::ClipboardReceived:
      // Applied only while clipboard sharing is on and the text is non-empty; a failed PutText
      // shows no status.
      if (s_.shareClipboard && !text.empty() && clipboard_.PutText(text)) SetStatus(L"Clipboard received.");
      break;
    case ServerEvent::ControlRequested:
      // Kept until AllowControl or DeclineControl clears it; the window is brought forward and
      // flashed.
      controlRequest_ = {true, name};
      shell_.BringToFront();
      shell_.Flash();
      SetStatus(name + L" is asking for control.");
      break;
    case ServerEvent::Status: SetStatus(text); break;
  }
  return true;
}

std::uint64_t HomeController::AnnotationNowMs() const {
  // The engine's clock is used when it was injected, so expiry and animation use the same time
  // base as the annotation timestamps.
  return deps_.server.clockMs ? deps_.server.clockMs() : static_cast<std::uint64_t>(NowMicros() / 1000);
}

void HomeController::RefreshOverlay(bool force) {
  if (overlay_ == nullptr) return;
  // A hidden overlay is shown while sharing even when this call is then throttled.
  if (!overlay_->Shown() && sharing()) overlay_->Show();
  const std::int64_t now = nowMicros_();
  // Without `force`, calls closer together than kOverlayRefreshMicros paint nothing; a forced call
  // resets the interval.
  if (!force && now - lastOverlayMicros_ < kOverlayRefreshMicros) return;
  lastOverlayMicros_ = now;
  AnnotationStore& store = server_.annotations();
  const std::uint64_t nowMs = AnnotationNowMs();
  // Expired drawings are dropped before the snapshot, so the render never shows them.
  store.Expire(nowMs);
  overlay_->Render(store.Snapshot(nowMs), nowMs);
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
  // The name is copied before the prompt state is reset, which would otherwise empty it.
  const std::wstring name = controlRequest_.name;
  controlRequest_ = {};
  s_.allowRemoteControl = true;
  // Remote control is switched on in settings and engine together, keeping the other two
  // permissions as they are.
  server_.SetPermissions(true, s_.shareClipboard, s_.shareAudio);
  SaveHomeSettings();
  SetStatus(name + L" can now use this PC.");
}

bool HomeController::AnyModal() const {
  // True while any prompt or sheet is up, whichever it is.
  return controlRequest_.shown || nobodyWatching_.shown || aboutShown_ || relaySheetShown_;
}

bool HomeController::HandleEscape() {
  // Escape closes the relay sheet first, then the about panel; the control and nobody-watching
  // prompts are not closed by it.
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
  // Returns whether the window should repaint.
  bool repaint = false;
  if (!sharing()) {
    if (overlay_ != nullptr && overlay_->Shown()) {
      overlay_->Clear();
      overlay_->Hide();
    }
  } else {
    RefreshOverlay(false);
    // A viewer's picture request may have changed the engine's picture settings.
    const ShareOptions engine = server_.Options();
    // A picture change made inside the engine is copied into s_ so the panel shows the engine's
    // values.
    if (engine.quality != s_.quality || engine.frameRate != s_.fps || engine.halfResolution != s_.halfResolution ||
        engine.compressColour != s_.compressColour) {
      s_.quality = engine.quality;
      s_.fps = engine.frameRate;
      s_.halfResolution = engine.halfResolution;
      s_.compressColour = engine.compressColour;
      repaint = true;
    }
  }
  const std::int64_t now = NowMs();
  // While sharing or with a viewer window open, a repaint is asked for every kPeriodicRepaintMs;
  // this return comes before the status check, so an expired status is cleared on a later tick,
  // with VisibleStatus hiding it meanwhile.
  if ((sharing() || viewerWindowOpen_) && now - lastPeriodicMs_ >= kPeriodicRepaintMs) {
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
  // Closing goes ahead when nothing is running or a quit was asked for; otherwise the window is
  // only hidden and false is returned.
  if ((!sharing() && !viewerWindowOpen_) || quitRequested_) return true;
  shell_.Hide();
  return false;
}

void HomeController::TrayCommand(std::uint32_t id) {
  switch (id) {
    case tray::kOpen: shell_.BringToFront(); break;
    case tray::kClearDrawings:
      server_.annotations().Clear();
      RefreshOverlay(true);
      break;
    case tray::kStartStop:
      if (sharing()) {
        StopSharing();
      } else {
        StartSharing();
      }
      break;
    case tray::kQuit:
      // Set before the window is destroyed so any later OnClose lets it close instead of hiding
      // it.
      quitRequested_ = true;
      shell_.Destroy();
      break;
    // Unknown ids are ignored.
    default: break;
  }
}

void HomeController::UpdateTrayTip() { shell_.SetTrayTip(TrayTip(sharing())); }

// --- Clipboard -----------------------------------------------------------------------------------

void HomeController::OnClipboardUpdate() {
  // The clipboard helper decides which updates to pass on; empty or missing text stops here.
  const std::optional<std::wstring> text = clipboard_.OnClipboardUpdate();
  if (!text || text->empty()) return;
  // Three gates must all pass: the setting, an active share, and the engine's own clipboard
  // option.
  if (!s_.shareClipboard || !sharing() || !server_.Options().shareClipboard) return;
  const std::string utf8 = WideToUtf8(*text);
  // Text over kClipboardMaxUtf8Bytes once in UTF-8 is dropped without a status.
  if (utf8.size() > kClipboardMaxUtf8Bytes) return;
  server_.SendClipboard(utf8);
}

// --- Connect panel, relay list, appearance -------------------------------------------------------

void HomeController::ConnectToPeer() {
  if (viewerWindowOpen_) return;
  if (s_.connectMode == 1) {
    if (s_.relayServer.empty()) {
      SetStatus(L"Type the relay server address the other PC is using.");
      return;
    }
    // Only the digits count: "123 456 789" passes, "12345" is refused.
    if (DigitsOnly(s_.connectPeerId).size() != 9) {
      SetStatus(FormatText(L"An ID is %u digits.", 9u));
      return;
    }
  } else if (s_.connectAddress.empty()) {
    SetStatus(L"Type the address the other Tavrix is showing.");
    return;
  }
  // The port text is normalised through PortFromText before it is saved.
  s_.connectPort = FormatText(L"%u", PortFromText(s_.connectPort));
  SaveHomeSettings();
  SetStatus(L"Could not open the remote window: the viewer window is not available in this version yet.");
}

void HomeController::PickSavedRelay(const std::wstring& address) {
  s_.relayServer = address;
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

bool HomeController::CanAddRelay(const std::wstring& address) const {
  // An exact, case-sensitive match counts as a duplicate; an empty address is refused.
  return !address.empty() && std::find(s_.relaySaved.begin(), s_.relaySaved.end(), address) == s_.relaySaved.end();
}

void HomeController::AddRelay(const std::wstring& address) {
  if (!CanAddRelay(address)) return;
  // A new relay also becomes the current one, and the probes restart to include it.
  s_.relaySaved.push_back(address);
  s_.relayServer = address;
  SaveHomeSettings();
  StartRelayProbes();
}

void HomeController::RemoveRelay(std::size_t index) {
  // An out-of-range index is ignored; the current relay server is left unchanged even if it was
  // the removed one.
  if (index >= s_.relaySaved.size()) return;
  s_.relaySaved.erase(s_.relaySaved.begin() + static_cast<std::ptrdiff_t>(index));
  SaveHomeSettings();
}

// Every saved relay is probed on the share port.
void HomeController::StartRelayProbes() { probes_.Start(s_.relaySaved, PortFromText(s_.port)); }

void HomeController::StopRelayProbes() { probes_.Stop(); }

void HomeController::AccentChanged() {
  // The top byte is forced to 0xFF so the colour is opaque: 0x00336699 becomes 0xFF336699.
  s_.accentColour |= 0xFF000000u;
  shell_.ApplyAccent(s_.accentColour);
  SaveHomeSettings();
}

}  // namespace tvx
