/*
 * Runs the remote window's logic over a viewer client, a shell for window services and a poster
 * that carries engine events back to the window thread. Start loads the settings and routes the
 * client's events to the poster; HandleEvent and Tick then react to the session on the window
 * thread. The key, mouse and toolbar handlers turn input into messages to the host. While the
 * Control tool is chosen and control is permitted, that means driving keys and mouse; otherwise it
 * means pointer positions, point pings and drawings kept by drawings_. UpdateKeyboardHook is
 * called from events, Tick, focus and tool changes, and installs the hook only while driving in an
 * active window that is not closing. Each toolbar change saves the settings.
 */
#include "ui/remote/remote_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "net/message_types.h"
#include "net/pointer_messages.h"
#include "viewer/picture_preset.h"

namespace tvx {

namespace {
constexpr wchar_t kControlReleased[] = L"Control released.";
}  // namespace

// Any index outside 0..7, e.g. -1 or 8, names Arrow.
const wchar_t* RemoteToolName(int tool) {
  static const wchar_t* const kNames[] = {L"Point", L"Arrow", L"Pen",  L"Box",
                                          L"Circle", L"Heart", L"Note", L"Control"};
  return tool >= 0 && tool < 8 ? kNames[tool] : L"Arrow";
}

// A missing clock falls back to NowMicros, and extras_ binds to the given engine or else to the
// controller's own viewerExtras_.
RemoteController::RemoteController(RemoteShell& shell, RemoteEventPoster& poster, RemoteDependencies deps)
    : shell_(shell),
      poster_(poster),
      nowMicros_(deps.nowMicros ? std::move(deps.nowMicros) : std::function<std::int64_t()>(NowMicros)),
      viewer_(std::move(deps.viewer)),
      extras_(deps.extras != nullptr ? *deps.extras : static_cast<ExtrasEngine&>(viewerExtras_)) {}

// The handler is cleared so that no engine thread calls into this object after it is gone.
RemoteController::~RemoteController() { viewer_.SetEventHandler(nullptr); }

void RemoteController::Start(const std::wstring& settingsPath, std::uint32_t accent) {
  accent_ = accent;
  // The loaded settings set the client's plaintext allowance and the extras' decline-all before
  // any session starts.
  store_.Load(settingsPath);
  s_ = LoadRemoteSettings(store_);
  viewer_.SetAllowPlaintext(s_.allowPlaintext);
  extras_.SetDeclineAll(s_.declineAllFiles);
  // The handler runs on engine threads under the engine's event lock: it only posts.
  viewer_.SetEventHandler([this](ClientEvent event, const std::wstring& text) {
    // The text is copied onto the heap so the posted event carries its own string after the
    // callback returns; Post is handed the owning pointer.
    auto copy = std::make_unique<std::wstring>(text);
    poster_.Post(event, copy);
  });
}

void RemoteController::Close() {
  // Repeated calls do nothing; the teardown itself is in OnDestroy.
  if (closing_ || destroyed_) return;
  closing_ = true;
  shell_.Destroy();
}

void RemoteController::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // With active_ false and destroyed_ set, UpdateKeyboardHook removes the hook and sends the key
  // release to the host before the viewer is stopped.
  active_ = false;
  UpdateKeyboardHook();
  Save();
  viewer_.Stop();
  viewer_.SetEventHandler(nullptr);
  shell_.ReleasePicture();
  shell_.NotifyHomeClosed();
}

void RemoteController::Save() {
  WriteRemoteSettings(store_, s_);
  store_.Save();
}

// ---------------------------------------------------------------------------------------------
// Events and tick

bool RemoteController::HandleEvent(ClientEvent event, const std::wstring& text) {
  // The chat and the transfers follow every change of the session (the extras come with the
  // permissions, and go with the session).
  extras_.Refresh();
  switch (event) {
    case ClientEvent::Connected:
      // A new session starts with no pending control request, a fresh permission baseline and no
      // earlier drawings. The picture level is sent forced, and sound is switched on only if the
      // setting wants it and the host permits it.
      lastControlRequestMs_.reset();
      lastPermissions_ = permissions();
      drawings_.Forget();
      SendPictureLevel(true);
      SendOverlayPreferences();
      if (s_.sound && (permissions() & kPermitSound) != 0) viewer_.SetSound(true);
      SetNotice(L"Connected.");
      break;
    case ClientEvent::Ended:
    case ClientEvent::Refused:
    case ClientEvent::Failed:
      // Losing the session drops the Control tool to Arrow, so Driving() turns false and
      // UpdateKeyboardHook below removes the hook; the event's text becomes the notice.
      if (s_.tool == RemoteSettings::kControlTool) s_.tool = RemoteSettings::kArrowTool;
      pointerShown_ = false;
      drawings_.CancelNote();
      SetNotice(text);
      UpdateKeyboardHook();
      break;
    case ClientEvent::EndedByHost:
      if (s_.tool == RemoteSettings::kControlTool) s_.tool = RemoteSettings::kArrowTool;
      pointerShown_ = false;
      drawings_.CancelNote();
      // When the host ends the session, the window leaves full screen and shows the ended panel
      // with the host's text; Esc on that panel closes the window through CloseEndedPanel.
      if (shell_.IsFullScreen()) shell_.SetFullScreen(false);
      panel_.shown = true;
      panel_.text = text;
      overflowOpen_ = false;
      UpdateKeyboardHook();
      break;
    case ClientEvent::PermissionsChanged: {
      const std::uint8_t bits = permissions();
      // The host's offer of chat and files comes as a change too: the permissions may be the same.
      const bool controlChanged = !lastPermissions_ || ((*lastPermissions_ ^ bits) & kPermitControl) != 0;
      lastPermissions_ = bits;
      // Sound follows the permission: it goes off when the permission is withdrawn, and back on
      // when it is granted again if the user's setting wants it.
      if ((bits & kPermitSound) == 0) {
        if (viewer_.SoundOn()) viewer_.SetSound(false);
      } else if (s_.sound && !viewer_.SoundOn()) {
        viewer_.SetSound(true);
      }
      // If control is withdrawn while the Control tool is chosen, driving ends with its own
      // notice; otherwise a notice is shown only when the control bit itself changed.
      if (s_.tool == RemoteSettings::kControlTool && (bits & kPermitControl) == 0) {
        s_.tool = RemoteSettings::kArrowTool;
        SetNotice(L"The other side turned control off.");
      } else if (!controlChanged) {
        // Nothing about control to say.
      } else if (bits & kPermitControl) {
        // A request answered by the permission no longer counts as waiting.
        lastControlRequestMs_.reset();
        SetNotice(L"Control allowed - pick Control, or press Take control.");
      } else {
        SetNotice(L"Control turned off.");
      }
      UpdateKeyboardHook();
      break;
    }
    case ClientEvent::Clipboard:
      // Incoming clipboard text goes onto this PC's clipboard only when sharing is on, and empty
      // text is ignored.
      if (s_.shareClipboard && !text.empty()) {
        shell_.PutClipboardText(text);
        SetNotice(L"Clipboard received.");
      }
      break;
    default:
      break;
  }
  return true;
}

bool RemoteController::Tick() {
  // Running this every tick makes the hook follow changes that HandleEvent does not pass on, such
  // as the Connected event.
  UpdateKeyboardHook();
  // While any transfer is unfinished, the transfers are refreshed and repainted at most once per
  // kTransferRefreshMs.
  const bool moving = std::any_of(extras_.transfers().begin(), extras_.transfers().end(),
                                  [](const TransferEntry& e) { return !TransferFinished(e.status.state); });
  if (moving && NowMs() - lastTransferRefreshMs_ >= kTransferRefreshMs) {
    lastTransferRefreshMs_ = NowMs();
    extras_.Refresh();
    shell_.Repaint();
  }
  const auto nowMs = static_cast<std::uint64_t>(NowMs());
  // Drawings that expired or are fading need a repaint on every tick.
  if (drawings_.Expire(nowMs) || drawings_.Fading(nowMs)) shell_.Repaint();
  // Tick returns true while connected, or when the notice has just timed out, and false otherwise.
  if (connected()) {
    // In Auto, an unforced call sends the level only when it changed.
    if (s_.picture == static_cast<int>(PicturePreset::Auto)) SendPictureLevel(false);
    return true;
  }
  if (!notice_.empty() && NowMs() - noticeMs_ >= kRemoteNoticeMs) {
    notice_.clear();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Chat and files

void RemoteController::ToggleChat() {
  // Opening the chat needs the extras to be shown, but an open chat can always be closed.
  if (!ExtrasShown() && !extras_.chatOpen()) return;
  extras_.ToggleChat();
}

void RemoteController::SendFiles() {
  if (!ExtrasShown()) return;
  // The picked files arrive in the callback, go through OfferFiles, and the window repaints.
  shell_.PickFiles([this](std::vector<std::filesystem::path> files) {
    OfferFiles(files);
    shell_.Repaint();
  });
}

void RemoteController::OfferFiles(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  // Without extras, the user is told why nothing was offered.
  if (!ExtrasShown()) {
    SetNotice(L"The other side cannot receive files in this session.");
    return;
  }
  std::wstring error;
  if (extras_.OfferFiles(files, error)) {
    SetNotice(files.size() == 1 ? L"File offered." : L"Files offered.");
  } else {
    SetNotice(error);
  }
}

// ---------------------------------------------------------------------------------------------
// Keys and focus

KeyOutcome RemoteController::OnKeyDown(std::uint32_t key, bool widgetHoldsInput) {
  // The window's own keys come first and work while driving: F11 toggles full screen, Esc closes
  // the ended panel or cancels a note, and F12 releases control when the Control tool is chosen
  // and is handled in every case.
  if (key == ui::keys::kF11) {
    ToggleFullScreen();
    return KeyOutcome::Handled;
  }
  if (key == ui::keys::kEscape && panel_.shown) {
    CloseEndedPanel();
    return KeyOutcome::Handled;
  }
  if (key == ui::keys::kEscape && drawings_.note()) {
    drawings_.CancelNote();
    return KeyOutcome::Handled;
  }
  if (key == ui::keys::kF12) {
    if (s_.tool == RemoteSettings::kControlTool) {
      ReleaseControl(kControlReleased);
      Log(kLogInfo, L"Control released with F12");
    }
    return KeyOutcome::Handled;
  }
  // While driving, every other key goes to the host unless a widget holds the input; a widget's
  // keys are left to that widget.
  if (Driving() && !widgetHoldsInput) return KeyOutcome::ToHost;
  if (widgetHoldsInput) return KeyOutcome::Ignored;
  switch (key) {
    case ui::keys::kEscape:
      // Esc undoes the first that applies: a stroke in progress, the open overflow menu, then full
      // screen.
      if (drawings_.drawing()) {
        drawings_.Cancel();
      } else if (overflowOpen_) {
        overflowOpen_ = false;
      } else if (shell_.IsFullScreen()) {
        shell_.SetFullScreen(false);
      }
      return KeyOutcome::Handled;
    case 0x20:  // Space
      // Space pings the last mapped pointer position, but only while the mouse is over the
      // picture.
      if (mouseOverPicture_) PointPing(lastMapped_.x, lastMapped_.y);
      return KeyOutcome::Handled;
    case 'C':
      ClearDrawings();
      return KeyOutcome::Handled;
    case 'R':
      // R asks the host for a full picture, with an empty payload.
      viewer_.Send(msg::kFullPictureRequest, {});
      return KeyOutcome::Handled;
    case 'Z':
      Undo();
      return KeyOutcome::Handled;
    default:
      break;
  }
  // The keys '1'..'7' choose tools 0..6 (Point to Note), so '3' gives tool 2, Pen; Control has no
  // number key.
  if (key >= '1' && key <= '7') {
    SetTool(static_cast<int>(key - '1'));
    return KeyOutcome::Handled;
  }
  return KeyOutcome::Ignored;
}

bool RemoteController::OnKeyMessage(const KeyMessage& message, bool systemKey, bool widgetHoldsInput,
                                    KeyboardProbe& probe) {
  // Input this program injected is consumed without being forwarded.
  if (IsOwnInjectedInput(message.extraInfo)) return true;
  const bool toHost = Driving() && !widgetHoldsInput;
  if (message.down && message.virtualKey == 'C') {
    // Ctrl+Alt+C is the chat's, driving or not; without chat it is nothing here (not "Clear"), and
    // the host's while driving. AltGr, reported with Ctrl, is not Alt here.
    const ModifierKeys modifiers = probe.Modifiers();
    if (modifiers.ctrl && modifiers.alt && !modifiers.rightAlt && (ExtrasShown() || !toHost)) {
      ToggleChat();
      shell_.Repaint();
      return true;
    }
  }
  if (message.down) {
    // System keys (Alt combinations, F10) are the system's unless they go to the host; F11 and
    // F12 are the window's in both forms.
    const bool windowKey = message.virtualKey == ui::keys::kF11 || message.virtualKey == ui::keys::kF12;
    // Returning false leaves the message to default handling, so system shortcuts keep their
    // meaning here when nothing goes to the host.
    if (systemKey && !toHost && !windowKey) return false;
    const KeyOutcome outcome = OnKeyDown(message.virtualKey, widgetHoldsInput);
    // Ignored keys also go to default handling, while ToHost falls through to the driving keyboard
    // below.
    if (outcome == KeyOutcome::Ignored) return false;
    if (outcome == KeyOutcome::Handled) {
      shell_.Repaint();
      return true;
    }
  } else {
    // Only the host cares about releases; F11 and F12 releases are eaten while driving because
    // their presses never went across.
    if (!toHost) return false;
    if (message.virtualKey == ui::keys::kF11 || message.virtualKey == ui::keys::kF12) return true;
  }
  // OnKey gives nothing for a held-back dead key and for its release.
  if (const auto key = keyboard_.OnKey(message, s_.matchLayout, probe)) {
    viewer_.SendKey(key->virtualKey, key->scanCode, key->down, key->extended, key->character);
  }
  return true;
}

bool RemoteController::OnCharacterMessage(std::uint16_t unit, std::uintptr_t extraInfo, bool widgetHoldsInput) {
  if (IsOwnInjectedInput(extraInfo)) return true;
  // Characters typed when not driving, or meant for a widget, go to default handling.
  if (!Driving() || widgetHoldsInput) return false;
  if (keyboard_.OnCharacter(unit) == CharacterVerdict::SendAsText) {
    // Each character goes as its own ControlText of one UTF-16 unit, and an empty encoding is not
    // sent.
    Bytes payload = Encode(ControlText{std::u16string(1, static_cast<char16_t>(unit))});
    if (!payload.empty()) viewer_.Send(msg::kControlText, std::move(payload));
  }
  return true;
}

void RemoteController::SendHookKey(const HookKeyEvent& event) {
  if (!Driving()) return;  // swallowed all the same: the hook took it while driving
  for (const SentKey& key : keyboard_.OnHookKey(event)) {
    viewer_.SendKey(key.virtualKey, key.scanCode, key.down, key.extended, key.character);
  }
}

void RemoteController::OnActive(bool active) {
  active_ = active;
  UpdateKeyboardHook();
}

void RemoteController::UpdateKeyboardHook() {
  // The hook is wanted only while driving in an active window that is neither closing nor
  // destroyed.
  const bool want = s_.tool == RemoteSettings::kControlTool && connected() &&
                    (permissions() & kPermitControl) != 0 && active_ && !closing_ && !destroyed_;
  if (want && !hooked_) {
    // If installing fails, hooked_ stays false and the next call tries again.
    hooked_ = shell_.InstallKeyboardHook();
  } else if (!want && hooked_) {
    shell_.RemoveKeyboardHook();
    hooked_ = false;
    // Reset forgets the held keys, so a later drive does not skip Alt or Ctrl presses it wrongly
    // thinks the host still holds.
    keyboard_.Reset();
    // The host lets go of every key it still holds down for this viewer.
    if (connected()) viewer_.Send(msg::kControlRelease, {});
  }
}

// ---------------------------------------------------------------------------------------------
// State shown

bool RemoteController::Driving() const {
  return s_.tool == RemoteSettings::kControlTool && connected() && (permissions() & kPermitControl) != 0;
}

remote::ControlButton RemoteController::ControlButtonState() const {
  // The button's state comes from the connection, the permissions, whether Control is chosen, and
  // the time since the last request.
  return remote::ControlButtonFor(connected(), permissions(), s_.tool == RemoteSettings::kControlTool, NowMs(),
                                  lastControlRequestMs_);
}

std::wstring RemoteController::StatusLine() {
  const bool up = connected();
  // The viewer's status text is used only when not connected.
  std::wstring line = remote::StatusLine(up, up ? std::wstring() : viewer_.StatusText(), viewer_.ScreenInfo(),
                                         viewer_.Stats(), permissions());
  // How the session is protected, last, so the user sees when it is not.
  if (up && viewer_.SessionSecurity() != ViewerClient::Security::kUnknown) line += L"     " + viewer_.SecurityText();
  return line;
}

std::wstring RemoteController::VisibleNotice() const {
  // A notice shows for kRemoteNoticeMs after SetNotice, then reads as empty even before Tick
  // clears it.
  if (notice_.empty() || NowMs() - noticeMs_ >= kRemoteNoticeMs) return {};
  return notice_;
}

void RemoteController::SetNotice(std::wstring text) {
  notice_ = std::move(text);
  noticeMs_ = NowMs();
}

// ---------------------------------------------------------------------------------------------
// Toolbar actions

void RemoteController::SetTool(int tool) {
  // Tools out of range become Arrow, and so does Control without the permission; e.g. 9 or -1
  // gives Arrow.
  if (tool < 0 || tool > RemoteSettings::kControlTool) tool = RemoteSettings::kArrowTool;
  // Control is offered only while the host allows it.
  if (tool == RemoteSettings::kControlTool && (permissions() & kPermitControl) == 0) tool = RemoteSettings::kArrowTool;
  // Switching to any tool but Note commits a note being written.
  if (tool != static_cast<int>(RemoteTool::Note)) CommitNote();
  s_.tool = tool;
  // Once driving starts, the pointer shown at the host is hidden, since UpdatePointer stops
  // sending it while driving.
  if (Driving()) HidePointer();
  UpdateKeyboardHook();
  Save();
}

void RemoteController::SetPenColour(std::uint32_t colour) {
  s_.penColour = colour;
  Save();
}

void RemoteController::SetPenWidth(int index) {
  // Each index is clamped to the range its setting allows, and the pen width, lifetime and arrow
  // style match the tables that Pen() reads.
  s_.penWidth = std::clamp(index, 0, 2);
  Save();
}

void RemoteController::SetDrawingLifetime(int index) {
  s_.drawingLifetime = std::clamp(index, 0, 3);
  Save();
}

void RemoteController::SetPicture(int preset) {
  s_.picture = std::clamp(preset, 0, 4);
  // A new preset is sent at once, forced even when the Auto level has not changed.
  SendPictureLevel(true);
  Save();
}

void RemoteController::SetPointStyle(int index) {
  s_.pointStyle = std::clamp(index, 0, 2);
  Save();
}

void RemoteController::SetArrowStyle(int index) {
  s_.arrowStyle = std::clamp(index, 0, 2);
  Save();
}

void RemoteController::SetSendPointer(bool on) {
  s_.sendPointer = on;
  // Turning pointer sharing off hides a pointer that is already shown before the host is told.
  if (!on) HidePointer();
  SendOverlayPreferences();
  Save();
}

void RemoteController::SetSendDrawings(bool on) {
  s_.sendDrawings = on;
  SendOverlayPreferences();
  Save();
}

void RemoteController::SetShareClipboard(bool on) {
  s_.shareClipboard = on;
  Save();
}

void RemoteController::SetMatchLayout(bool on) {
  s_.matchLayout = on;
  SetNotice(on ? L"Keys go across as what you type." : L"Keys go across as where they are on the keyboard.");
  Save();
}

void RemoteController::SetSound(bool on) {
  // The viewer switches at once, and the PermissionsChanged handling reads s_.sound later.
  viewer_.SetSound(on);
  s_.sound = on;
  Save();
}

void RemoteController::Undo() { drawings_.Undo(); }

void RemoteController::ClearDrawings() { drawings_.Clear(); }

void RemoteController::ChooseScreen(std::uint32_t monitorIndex) {
  drawings_.Forget();  // they were drawn on the other screen
  viewer_.Send(msg::kChooseMonitor, Encode(ChooseMonitor{monitorIndex}));
}

void RemoteController::PressControlButton() {
  // The button acts on its current state: Release ends driving, Ask sends a request and starts the
  // waiting period, and Take selects the Control tool; Waiting and Hidden do nothing.
  switch (ControlButtonState()) {
    case remote::ControlButton::Release:
      ReleaseControl(kControlReleased);
      break;
    case remote::ControlButton::Ask:
      viewer_.Send(msg::kControlRequest, {});
      lastControlRequestMs_ = NowMs();
      SetNotice(L"Asked to control - they have to say yes.");
      break;
    case remote::ControlButton::Take:
      SetTool(RemoteSettings::kControlTool);
      SetNotice(L"You are driving. F12 to stop.");
      break;
    case remote::ControlButton::Waiting:
    case remote::ControlButton::Hidden:
      break;
  }
}

void RemoteController::ReleaseControl(const wchar_t* notice) {
  // Dropping to Arrow makes Driving() false, so UpdateKeyboardHook removes the hook and tells the
  // host to let go of held keys.
  s_.tool = RemoteSettings::kArrowTool;
  SetNotice(notice);
  UpdateKeyboardHook();
  Save();
}

void RemoteController::ToggleFullScreen() { shell_.SetFullScreen(!shell_.IsFullScreen()); }

void RemoteController::CloseEndedPanel() {
  panel_.shown = false;
  shell_.RequestClose();
}

void RemoteController::PointPing(float x, float y) {
  // The coordinates are clamped to the picture's 0..1 range, and the style goes as one byte.
  viewer_.Send(msg::kPointPing, Encode(tvx::PointPing{std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f),
                                                      s_.penColour, static_cast<std::uint8_t>(s_.pointStyle)}));
}

bool RemoteController::OfferClipboardText(const std::wstring& text) {
  if (!s_.shareClipboard) return false;
  return viewer_.SendClipboardText(text);
}

// ---------------------------------------------------------------------------------------------
// Picture level and preferences

std::optional<remote::PicturePlacement> RemoteController::CurrentPlacement() {
  // The host's screen size and rotation are fitted into pictureArea_, and the result is empty when
  // PlacePicture finds no placement.
  const ScreenDescription screen = viewer_.ScreenInfo();
  return remote::PlacePicture(static_cast<int>(screen.width), static_cast<int>(screen.height), screen.rotation,
                              pictureArea_);
}

void RemoteController::SendPictureLevel(bool force) {
  PicturePreset preset = static_cast<PicturePreset>(s_.picture);
  if (preset == PicturePreset::Auto) {
    const int level = remote::AutoPictureLevel(shell_.IsFullScreen(), CurrentPlacement());
    // Unforced calls from Tick send nothing while the Auto level is unchanged.
    if (!force && level == lastLevelSent_) return;
    lastLevelSent_ = level;
    preset = static_cast<PicturePreset>(level);
  } else {
    lastLevelSent_ = 0;  // Auto later sends its level again
  }
  viewer_.Send(msg::kPictureRequest, Encode(PictureRequestFor(preset)));
}

void RemoteController::SendOverlayPreferences() {
  viewer_.Send(msg::kOverlayPreferences, Encode(OverlayPreferences{s_.sendPointer, s_.sendDrawings}));
}

// ---------------------------------------------------------------------------------------------
// Pointer and driving mouse

void RemoteController::HidePointer() {
  if (!pointerShown_) return;
  pointerShown_ = false;
  // The pointer is sent with flag 0, after which pointerShown_ makes repeated calls do nothing.
  viewer_.SendPointer(0.5f, 0.5f, 0, s_.penColour);
}

void RemoteController::UpdatePointer(const std::optional<remote::PicturePlacement>& placement,
                                     const ui::InputState& input) {
  // The mapped point is reset every frame and set again only with a placement and the mouse
  // inside, so Space and mouseOverPicture_ see only the current position.
  lastMapped_ = {};
  if (placement && input.inside) lastMapped_ = remote::MapToPicture(*placement, {input.mouse_x, input.mouse_y});
  mouseOverPicture_ = lastMapped_.inside;
  // Nothing is sent while driving, with pointer sharing off, or without a session.
  if (Driving() || !s_.sendPointer || !connected()) return;
  if (!lastMapped_.inside) {
    HidePointer();
    return;
  }
  const std::int64_t now = nowMicros_();
  // A shown pointer is updated at most once per kPointerIntervalMicros, but the first showing goes
  // at once.
  if (pointerShown_ && now - lastPointerMicros_ < kPointerIntervalMicros) return;
  lastPointerMicros_ = now;
  pointerShown_ = true;
  viewer_.SendPointer(lastMapped_.x, lastMapped_.y, 1, s_.penColour);
}

bool RemoteController::DriveMouse(const std::optional<remote::PicturePlacement>& placement,
                                  const ui::InputState& input) {
  // Input is taken only while driving and over the picture; returning false leaves it to the
  // window.
  if (!Driving() || !placement || !input.inside) return false;
  const remote::PicturePoint p = remote::MapToPicture(*placement, {input.mouse_x, input.mouse_y});
  if (!p.inside) return false;
  // A move is sent only when the raw window coordinates changed since the last one sent.
  if (input.mouse_x != lastDriveX_ || input.mouse_y != lastDriveY_) {
    lastDriveX_ = input.mouse_x;
    lastDriveY_ = input.mouse_y;
    viewer_.SendControlMouse(p.x, p.y, kMouseActionMove, 0, 0);
  }
  if (input.pressed) {
    // A slow frame may also hold the moves that followed the press: the button goes down where it
    // was pressed (the host moves its cursor there with it), so a drag starts at the right place.
    const remote::PicturePoint at = remote::MapToPicture(*placement, {input.PressX(), input.PressY()});
    // If the press point lies outside the picture, the button goes down at the current point.
    const remote::PicturePoint down = at.inside ? at : p;
    viewer_.SendControlMouse(down.x, down.y, kMouseActionDown, 0, 0);
  }
  if (input.released) viewer_.SendControlMouse(p.x, p.y, kMouseActionUp, 0, 0);
  if (input.right_pressed) {
    // A right click goes as a down and an up at once, on button 1.
    viewer_.SendControlMouse(p.x, p.y, kMouseActionDown, 1, 0);
    viewer_.SendControlMouse(p.x, p.y, kMouseActionUp, 1, 0);
  }
  if (input.wheel != 0) {
    // Wheel notches become units of 120, truncated and clamped to int16; e.g. 1.5 notches give
    // 180, and -300 notches (-36000) clamp to -32768.
    const float units = std::trunc(input.wheel * 120.0f);
    const float clamped = std::clamp(units, -32768.0f, 32767.0f);
    viewer_.SendControlMouse(p.x, p.y, kMouseActionWheel, 0, static_cast<std::int16_t>(clamped));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Drawing tools

namespace {

// These tables are indexed by the clamped settings; a lifetime of kDrawingKeepForever keeps a
// drawing until it is removed.
constexpr float kPenWidths[] = {3.0f, 5.0f, 8.0f};
constexpr std::uint32_t kLifetimesMs[] = {kDrawingKeepForever, 5000, 10000, 30000};
// The wire's shape for each tool of the "Tool" list (Point to Note).
constexpr DrawingShape kToolShapes[] = {DrawingShape::kPoint, DrawingShape::kArrow, DrawingShape::kPen,
                                        DrawingShape::kBox,   DrawingShape::kCircle, DrawingShape::kHeart,
                                        DrawingShape::kNote};

}  // namespace

DrawingPen RemoteController::Pen() const {
  DrawingPen pen;
  // The tool is clamped to 0..6, so the Control tool (7) takes Note's shape.
  pen.shape = kToolShapes[std::clamp(s_.tool, 0, 6)];
  pen.colour = s_.penColour;
  pen.width = kPenWidths[std::clamp(s_.penWidth, 0, 2)];
  pen.lifetimeMs = kLifetimesMs[std::clamp(s_.drawingLifetime, 0, 3)];
  pen.arrowStyle = static_cast<std::uint8_t>(std::clamp(s_.arrowStyle, 0, 2));
  pen.send = s_.sendDrawings;
  return pen;
}

void RemoteController::SendLiveDrawing(const DrawingRecord& record) { viewer_.SendLiveDrawing(Encode(record)); }

void RemoteController::SendFinishedDrawing(const DrawingRecord& record) {
  viewer_.Send(msg::kDrawingFinished, Encode(record));
}

void RemoteController::SendDrawingsEdit(std::uint32_t action) {
  viewer_.Send(msg::kDrawingsEdit, Encode(DrawingsEdit{action}));
}

bool RemoteController::DrawOnPicture(const std::optional<remote::PicturePlacement>& placement,
                                     const ui::InputState& input) {
  // Drawing is off while driving, because the mouse goes to the host through DriveMouse.
  if (Driving()) return false;
  remote::PicturePoint mapped;
  // mapped stays not inside when there is no placement or the mouse is outside.
  if (placement && input.inside) mapped = remote::MapToPicture(*placement, {input.mouse_x, input.mouse_y});
  const DrawingPoint at{mapped.x, mapped.y};
  const auto nowMs = static_cast<std::uint64_t>(NowMs());
  bool took = false;
  remote::PicturePoint pressed;
  if (placement && input.inside && input.pressed) {
    pressed = remote::MapToPicture(*placement, {input.PressX(), input.PressY()});
  }
  // Only a press inside the picture starts anything; a press outside leaves pressed not inside.
  if (pressed.inside) {
    // A stroke starts where the button went down; moves of the same frame extend it below.
    const DrawingPoint start{pressed.x, pressed.y};
    took = true;
    switch (static_cast<RemoteTool>(s_.tool)) {
      case RemoteTool::Point:
        PointPing(start.x, start.y);
        break;
      case RemoteTool::Note:
        drawings_.StartNote(Pen(), start, nowMs);
        noteFocusRequested_ = true;
        break;
      case RemoteTool::Control:
        // Without driving, the Control tool takes nothing on a press.
        took = false;
        break;
      default:
        drawings_.Begin(Pen(), start);
        lastDrawAt_ = start;
        break;
    }
  }
  // A stroke ends when the mouse leaves the picture or the button is released; otherwise it grows,
  // but only when the point moved.
  if (drawings_.drawing()) {
    if (!mapped.inside) {
      drawings_.Commit(lastDrawAt_, nowMs);  // left the picture: finished where it was last seen
    } else if (input.released) {
      drawings_.Commit(at, nowMs);
      took = true;
    } else if (at.x != lastDrawAt_.x || at.y != lastDrawAt_.y) {
      drawings_.Extend(at);
      lastDrawAt_ = at;
    }
  }
  // A right click over the picture undoes the last drawing.
  if (mapped.inside && input.right_pressed) {
    Undo();
    took = true;
  }
  return took;
}

void RemoteController::EditNote(const std::wstring& text) {
  drawings_.EditNote(text, static_cast<std::uint64_t>(NowMs()));
}

void RemoteController::CommitNote() { drawings_.CommitNote(static_cast<std::uint64_t>(NowMs())); }

// The pending focus request is reported once and cleared, so each StartNote's request is taken
// only once.
bool RemoteController::TakeNoteFocusRequest() { return std::exchange(noteFocusRequested_, false); }

}  // namespace tvx
