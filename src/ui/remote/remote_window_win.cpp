#include "ui/remote/remote_window_win.h"

#include "foundation/app_data.h"
#include "foundation/log.h"
#include "ui/win/clipboard_access_win.h"
#include "ui/win/shell_files_win.h"

namespace tvx {
namespace {

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 800;
constexpr int kMinWidth = 560;
constexpr int kMinHeight = 360;

}  // namespace

bool RemoteWindowPoster::Post(ClientEvent event, std::unique_ptr<std::wstring>& text) {
  HWND window = window_.load();
  if (window == nullptr) return false;
  if (!PostMessageW(window, kClientEventMessage, static_cast<WPARAM>(event), reinterpret_cast<LPARAM>(text.get()))) {
    return false;
  }
  text.release();  // the window thread owns it now
  return true;
}

RemoteWindow::RemoteWindow(HWND home, ClipboardWatcher* clipboard) : home_(home), clipboard_(clipboard) {
  RemoteShell& shell = *this;
  remote_ = std::make_unique<RemoteController>(shell, poster_);
  view_ = std::make_unique<RemoteView>(*remote_);
}

RemoteWindow::~RemoteWindow() {
  poster_.SetWindow(nullptr);
  if (hwnd() != nullptr) DestroyWindow(hwnd());
  view_.reset();
  remote_.reset();
}

bool RemoteWindow::Start(HINSTANCE instance, HICON largeIcon, HICON smallIcon, std::uint32_t accent,
                         std::wstring& error) {
  ui::AppWindowOptions options;
  options.class_name = kRemoteWindowClass;
  options.title = kRemoteWindowTitle;
  options.width = kClientWidth;
  options.height = kClientHeight;
  options.min_width = kMinWidth;
  options.min_height = kMinHeight;
  options.quit_on_destroy = false;  // the home window keeps the program running
  options.large_icon = largeIcon;
  options.small_icon = smallIcon;
  // The poster needs the window before the engine can send anything, and the handler goes in
  // before any other call on the engine.
  if (!Create(instance, options, error)) return false;
  FitFirstSizeToWorkArea();
  poster_.SetWindow(hwnd());
  // Files dropped onto the window are offered to the host.
  DragAcceptFiles(hwnd(), TRUE);
  surface().SetAccent(accent);
  remote_->Start(AppDataFolder() + L"settings.json", accent);
  return true;
}

void RemoteWindow::BringToFront() {
  if (hwnd() == nullptr) return;
  if (IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
  ShowWindow(hwnd(), SW_SHOW);
  SetForegroundWindow(hwnd());
}

// --- AppWindow -----------------------------------------------------------------------------------

void RemoteWindow::Draw() {
  ui::Surface& ui = surface();
  const bool fullScreen = IsFullscreen();
  if (!fullScreen) DrawTitleBar(kRemoteWindowTitle, ui.Colour(ui::ThemeColour::Accent));
  view_->Draw(ui, ui.width(), ui.height());
  if (!fullScreen) DrawWindowButtons();
}

bool RemoteWindow::Tick() { return remote_->Tick(); }

bool RemoteWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kClientEventMessage: {
      // The poster's heap copy of the text is ours now.
      const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
      if (remote_->HandleEvent(static_cast<ClientEvent>(wParam), text ? *text : std::wstring())) Invalidate();
      result = 0;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
      if (!HandleKey(message, wParam, lParam)) return false;  // the widgets or the system take it
      result = 0;
      return true;
    case WM_ACTIVATE:
      remote_->OnActive(LOWORD(wParam) != WA_INACTIVE);
      return false;
    case WM_DROPFILES:
      remote_->OfferFiles(TakeDroppedFiles(reinterpret_cast<HDROP>(wParam)));
      Invalidate();
      result = 0;
      return true;
    case kFilesPickedMessage: {
      filePicker_.Deliver(lParam);
      result = 0;
      return true;
    }
    default:
      return false;
  }
}

bool RemoteWindow::OnClose() {
  // The controller destroys the window on the next timer tick, outside any paint.
  remote_->Close();
  return false;
}

void RemoteWindow::OnDestroy() {
  remote_->OnDestroy();
  poster_.SetWindow(nullptr);
}

bool RemoteWindow::IsCaption(float x, float y) {
  const float s = scale();
  return y < remote::kCaptionHeight * s && x < surface().width() - remote::kCaptionButtonsWidth * s;
}

// --- RemoteShell ---------------------------------------------------------------------------------

void RemoteWindow::SetFullScreen(bool on) {
  // Asked from inside a paint (the button) or an event: the window changes size outside painting.
  PostAction([this, on] {
    if (on != IsFullscreen()) ToggleFullscreen();
  });
}

void RemoteWindow::RequestClose() {
  if (hwnd() != nullptr) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void RemoteWindow::Destroy() {
  PostAction([this] {
    if (hwnd() != nullptr) DestroyWindow(hwnd());
  });
}

bool RemoteWindow::InstallKeyboardHook() {
  DWORD error = 0;
  if (hook_.Install(*this, error)) {
    hookFailureLogged_ = false;
    Log(kLogInfo, L"Driving: Windows key and F12 taken over on this PC");
    return true;
  }
  if (!hookFailureLogged_) {
    Log(kLogWarning, L"Could not take over the Windows key (error %lu)", static_cast<unsigned long>(error));
    hookFailureLogged_ = true;
  }
  return false;
}

bool RemoteWindow::HandleKey(UINT message, WPARAM wParam, LPARAM lParam) {
  const ui::Surface& ui = surface();
  const bool widgetHoldsInput = ui.HasFocus() || ui.PopupOpen();
  const auto extraInfo = static_cast<std::uintptr_t>(GetMessageExtraInfo());
  if (message == WM_CHAR) {
    return remote_->OnCharacterMessage(static_cast<std::uint16_t>(wParam), extraInfo, widgetHoldsInput);
  }
  KeyMessage key;
  key.virtualKey = static_cast<std::uint16_t>(wParam);
  key.keyData = static_cast<std::uint32_t>(lParam);
  key.extraInfo = extraInfo;
  key.down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  WindowKeyboardProbe probe(hwnd());
  return remote_->OnKeyMessage(key, message == WM_SYSKEYDOWN || message == WM_SYSKEYUP, widgetHoldsInput, probe);
}

void RemoteWindow::PutClipboardText(std::wstring_view text) {
  // Through the home window's watcher, which remembers the text first: the change notice that
  // follows is then its own and not offered back to the host.
  const bool placed = clipboard_ != nullptr ? clipboard_->PutText(text) : SetClipboardTextOnce(hwnd(), text);
  if (!placed) Log(kLogWarning, L"Clipboard text from the host not placed");
}

void RemoteWindow::PickFiles(std::function<void(std::vector<std::filesystem::path>)> picked) {
  filePicker_.Open(hwnd(), L"Send files to the other side", std::move(picked));  // nothing while one is open
}

void RemoteWindow::ShowInFolder(const std::filesystem::path& path) { ShowInFolderAsync(path); }

void RemoteWindow::NotifyHomeClosed() {
  if (home_ != nullptr) PostMessageW(home_, kRemoteClosedMessage, 0, 0);
}

}  // namespace tvx
