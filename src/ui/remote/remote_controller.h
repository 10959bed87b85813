// The remote window's behaviour without the window: its own settings store and the remote.*
// settings, the viewer engine it owns, the engine's events, notices, the control button, the
// picture presets and the automatic level, the session-ended panel, keys, the viewer's pointer and
// mouse while driving, and the teardown. The window (and its view drawn with the widget surface)
// calls it; it reaches the window only through RemoteShell.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/settings_store.h"
#include "settings/settings_model.h"
#include "ui/extras/extras_controller.h"
#include "ui/remote/driving_keyboard.h"
#include "ui/remote/remote_layout.h"
#include "ui/remote/remote_shell.h"
#include "ui/remote/viewer_drawings.h"
#include "ui/remote/viewer_extras.h"
#include "ui/toolkit/input_state.h"
#include "viewer/viewer_client.h"

namespace tvx {

inline constexpr std::int64_t kRemoteNoticeMs = 4000;
inline constexpr std::int64_t kPointerIntervalMicros = 5000;
// How often the transfers' progress is read while one runs.
inline constexpr std::int64_t kTransferRefreshMs = 250;

struct RemoteDependencies {
  ViewerClient::Options viewer;
  std::function<std::int64_t()> nowMicros;  // NowMicros when empty
  // Chat and files through this engine instead of the viewer's (tests script one).
  ExtrasEngine* extras = nullptr;
};

// The tools of the "Tool" list, by index.
enum class RemoteTool : int { Point = 0, Arrow = 1, Pen = 2, Box = 3, Circle = 4, Heart = 5, Note = 6, Control = 7 };
const wchar_t* RemoteToolName(int tool);

// What a key-down did.
enum class KeyOutcome {
  Handled,  // taken by the window
  ToHost,   // driving: the window sends it to the host
  Ignored,  // nothing here
};

struct EndedPanel {
  bool shown = false;
  std::wstring text;
};

class RemoteController : private DrawingOutbox {
 public:
  RemoteController(RemoteShell& shell, RemoteEventPoster& poster, RemoteDependencies deps = {});
  ~RemoteController();
  RemoteController(const RemoteController&) = delete;
  RemoteController& operator=(const RemoteController&) = delete;

  // The start after the window exists: the settings read from `settingsPath` and the engine's
  // event handler installed (before anything else touches the engine).
  void Start(const std::wstring& settingsPath, std::uint32_t accent);
  // Destroys the window once (the closing flag stays set).
  void Close();
  bool closing() const { return closing_; }
  // Teardown, in order: the active flag cleared and the hook removed, settings saved, the engine
  // stopped and its handler cleared, the picture released, the home window told.
  void OnDestroy();

  ViewerClient& viewer() { return viewer_; }
  std::uint32_t accent() const { return accent_; }
  void SetAccent(std::uint32_t accent) { accent_ = accent; }

  // --- Settings ----------------------------------------------------------------------------------
  const RemoteSettings& settings() const { return s_; }
  void Save();

  // --- Engine events (window thread); true asks for a repaint ------------------------------------
  bool HandleEvent(ClientEvent event, const std::wstring& text);

  // --- Periodic tick; true asks for a repaint ----------------------------------------------------
  bool Tick();

  // --- Keys and focus ----------------------------------------------------------------------------
  // `widgetHoldsInput`: a text field has the keyboard or a popup is open.
  KeyOutcome OnKeyDown(std::uint32_t virtualKey, bool widgetHoldsInput);
  // Every key message of the window (down or up, system or not): the program's own injected input
  // is swallowed first, then the window's keys, then, while driving, the key goes to the host.
  // True when handled here; false leaves it to the widgets and the system.
  bool OnKeyMessage(const KeyMessage& message, bool systemKey, bool widgetHoldsInput, KeyboardProbe& probe);
  // A character message; true when handled here (own injection, carried by its key, or sent).
  bool OnCharacterMessage(std::uint16_t unit, std::uintptr_t extraInfo, bool widgetHoldsInput);
  // A key the keyboard hook took while driving.
  void SendHookKey(const HookKeyEvent& event);
  void OnActive(bool active);

  // --- State the view shows ----------------------------------------------------------------------
  bool connected() const { return viewer_.IsConnected(); }
  std::uint8_t permissions() const { return viewer_.Permissions(); }
  bool fullScreen() const { return shell_.IsFullScreen(); }
  // The Control tool is selected, the session is up and the host allows control.
  bool Driving() const;
  remote::ControlButton ControlButtonState() const;
  std::wstring StatusLine();
  // The notice while it is younger than 4 s, else empty.
  std::wstring VisibleNotice() const;
  const EndedPanel& endedPanel() const { return panel_; }
  bool overflowOpen() const { return overflowOpen_; }
  void SetOverflowOpen(bool open) { overflowOpen_ = open; }
  std::int64_t NowMs() const { return nowMicros_() / 1000; }

  // --- What the toolbar and the buttons do (each saves where the setting is kept) ----------------
  void SetTool(int tool);
  void SetPenColour(std::uint32_t colour);
  void SetPenWidth(int index);
  void SetDrawingLifetime(int index);
  void SetPicture(int preset);
  void SetPointStyle(int index);
  void SetArrowStyle(int index);
  void SetSendPointer(bool on);
  void SetSendDrawings(bool on);
  void SetShareClipboard(bool on);
  void SetMatchLayout(bool on);
  void SetSound(bool on);
  void Undo();
  void ClearDrawings();
  // Shows another of the host's monitors.
  void ChooseScreen(std::uint32_t monitorIndex);
  void PressControlButton();
  void ToggleFullScreen();
  // The session-ended panel's "Close" (and Esc while it shows).
  void CloseEndedPanel();
  void SetNotice(std::wstring text);
  void PointPing(float x, float y);
  // This PC's clipboard changed: the text goes to the host when sharing allows it.
  bool OfferClipboardText(const std::wstring& text);

  // --- Per paint ---------------------------------------------------------------------------------
  // The picture area of this paint (for the automatic level).
  void SetPictureArea(const ui::Rect& area) { pictureArea_ = area; }
  std::optional<remote::PicturePlacement> CurrentPlacement();
  // The viewer's own pointer (not while driving): at most every 5 ms while over the picture, one
  // hidden pointer on leaving it.
  void UpdatePointer(const std::optional<remote::PicturePlacement>& placement, const ui::InputState& input);
  // While driving, the mouse over the picture goes to the host. True when it took the frame's
  // input (the view then keeps the press from the widgets).
  bool DriveMouse(const std::optional<remote::PicturePlacement>& placement, const ui::InputState& input);
  bool mouseOverPicture() const { return mouseOverPicture_; }
  // The drawing tools on the picture (not while driving): a press starts a drawing, a note or a
  // ping, moves extend the drawing, a release or leaving the picture commits it, a right press
  // undoes. True when it took the frame's press.
  bool DrawOnPicture(const std::optional<remote::PicturePlacement>& placement, const ui::InputState& input);

  // --- Drawings and the note being typed ----------------------------------------------------------
  const ViewerDrawings& drawings() const { return drawings_; }
  // What a new drawing takes from the toolbar's settings.
  DrawingPen Pen() const;
  // The note's text box changed, or gave up the input (Enter or elsewhere): committed.
  void EditNote(const std::wstring& text);
  void CommitNote();
  // True once after a note started: the view gives its text box the input.
  bool TakeNoteFocusRequest();

  // --- Chat and files -----------------------------------------------------------------------------
  ExtrasController& extras() { return extras_; }
  // The host offered chat and files in this session: the toolbar shows "Chat" and "Send files...".
  bool ExtrasShown() const { return extras_.available(); }
  // "Chat" and Ctrl+Alt+C: the chat panel opens or closes.
  void ToggleChat();
  // "Send files...": the system's dialog, then the files picked are offered to the host.
  void SendFiles();
  // Files dropped onto the window are offered as picked ones are.
  void OfferFiles(const std::vector<std::filesystem::path>& files);
  void ShowInFolder(const std::filesystem::path& path) { shell_.ShowInFolder(path); }

  // The automatic level last sent (0 before any).
  int lastLevelSent() const { return lastLevelSent_; }

 private:
  void SendPictureLevel(bool force);
  void SendOverlayPreferences();
  void UpdateKeyboardHook();
  void ReleaseControl(const wchar_t* notice);
  void HidePointer();

  // DrawingOutbox: the drawings' messages go through the engine.
  std::uint32_t NextDrawingId() override { return viewer_.NextDrawingId(); }
  void SendLiveDrawing(const DrawingRecord& record) override;
  void SendFinishedDrawing(const DrawingRecord& record) override;
  void SendDrawingsEdit(std::uint32_t action) override;
  void SendPing(float x, float y) override { PointPing(x, y); }

  RemoteShell& shell_;
  RemoteEventPoster& poster_;
  std::function<std::int64_t()> nowMicros_;
  ViewerClient viewer_;
  ViewerExtras viewerExtras_{viewer_};
  ExtrasController extras_;
  std::int64_t lastTransferRefreshMs_ = 0;
  SettingsStore store_;
  RemoteSettings s_;
  std::uint32_t accent_ = 0;

  bool active_ = false;
  bool hooked_ = false;
  DrivingKeyboard keyboard_;
  bool closing_ = false;
  bool destroyed_ = false;
  std::wstring notice_;
  std::int64_t noticeMs_ = 0;
  EndedPanel panel_;
  std::optional<std::int64_t> lastControlRequestMs_;
  std::optional<std::uint8_t> lastPermissions_;  // as the last change left them
  int lastLevelSent_ = 0;
  bool overflowOpen_ = false;
  ui::Rect pictureArea_;

  // The viewer's pointer and the driving mouse.
  std::int64_t lastPointerMicros_ = 0;
  bool pointerShown_ = false;
  bool mouseOverPicture_ = false;
  remote::PicturePoint lastMapped_;
  float lastDriveX_ = -1;
  float lastDriveY_ = -1;

  // The drawings, the last position of a drawing in progress, a note waiting for the input.
  ViewerDrawings drawings_{*this};
  DrawingPoint lastDrawAt_;
  bool noteFocusRequested_ = false;
};

}  // namespace tvx
