/*
 * Builds the Windows home window and routes its messages to the home controller. The constructor
 * loads the icons and settings, then creates a HomeController that uses this window as its
 * HomeShell and a HomeView that draws for it. Start creates the window and then sets up the
 * overlay, the clipboard listener and the tray icon. Draw hands the area below the title band to
 * the view. HandleMessage turns posted engine events, repaint requests, tray clicks, clipboard
 * changes and display changes into controller calls. The destructor drops the view before the
 * controller, because the view holds a reference to it.
 */
#include "ui/home/home_window_win.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/app_data.h"
#include "foundation/error_text.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "ui/home/tray_menu.h"
#include "ui/win/shell_files_win.h"
#include "ui/win/dpi_win.h"

namespace tvx {
namespace {

constexpr int kIconResource = 101;
constexpr int kClientWidth = 1060;
constexpr int kClientHeight = 980;

// The requested size comes from the system metrics, so each icon matches the size the system uses
// for large or small icons.
HICON LoadAppIcon(HINSTANCE instance, int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

}  // namespace

HomeWindow::HomeWindow(HINSTANCE instance, RemoteWindowOpener* remoteWindow) {
  largeIcon_ = LoadAppIcon(instance, SM_CXICON, SM_CYICON);
  smallIcon_ = LoadAppIcon(instance, SM_CXSMICON, SM_CYSMICON);
  store_.Load(AppDataFolder() + L"settings.json");
  HomeDependencies deps;
  deps.sleepMs = [](int ms) { Sleep(static_cast<DWORD>(ms)); };
  deps.remoteWindow = remoteWindow;
  // The request is posted rather than painted at once, so a caller on another thread only queues a
  // message for the window thread. Before the window exists hwnd() is null and the request is
  // dropped.
  deps.postRepaint = [this] {
    if (HWND window = hwnd()) PostMessageW(window, kRepaintMessage, 0, 0);
  };
  HomeShell& shell = *this;
  home_ = std::make_unique<HomeController>(store_, shell, &overlay_, clipboard_, &poster_, std::move(deps));
  view_ = std::make_unique<HomeView>(*home_);
}

HomeWindow::~HomeWindow() {
  tray_.Remove();
  // The view refers to the controller, so it is destroyed first, and both go before the icons they
  // may still draw.
  view_.reset();
  home_.reset();
  if (largeIcon_ != nullptr) DestroyIcon(largeIcon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool HomeWindow::Start(HINSTANCE instance, std::wstring& error) {
  ui::AppWindowOptions options;
  options.class_name = kHomeWindowClass;
  options.title = L"Tavrix";
  options.width = kClientWidth;
  options.height = kClientHeight;
  options.min_width = 500;
  options.min_height = 320;
  options.large_icon = largeIcon_;
  options.small_icon = smallIcon_;
  if (!Create(instance, options, error)) return false;
  // On a screen smaller than the first size the title bar would start above the top edge, out of
  // reach: the window then takes the work area's size instead.
  PlaceAtFirstSize();

  surface().SetAccent(home_->settings().accentColour);
  // The system broadcasts this message when the taskbar is recreated; HandleMessage adds the tray
  // icon again when it arrives.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  poster_.SetWindow(hwnd());
  clipboard_.SetOwner(hwnd());

  std::wstring overlayError;
  // The overlay covers the primary monitor from the origin. If it fails, the failure is only
  // logged and the window starts without it.
  const Rect primary{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!overlay_.Create(instance, primary, overlayError)) Log(kLogError, L"Overlay unavailable: %s", overlayError);
  // This runs after PlaceAtFirstSize, so a saved placement overrides the first size.
  RestorePlacement(home_->settings().window);
  if (AddClipboardFormatListener(hwnd())) {
    // Remembered so that RemoveClipboardListener only unregisters a listener that was really
    // added.
    listening_ = true;
  } else {
    Log(kLogWarning, L"Clipboard listener unavailable: %s",
        ErrorText(LastErrorHresult()));
  }
  // The engine's events, then the network and monitor lists.
  home_->Start();
  AddTrayIcon();
  return true;
}

// --- AppWindow -----------------------------------------------------------------------------------

void HomeWindow::Draw() {
  ui::Surface& ui = surface();
  const float s = ui.scale();
  DrawTitleBar(L"Tavrix", ui.Colour(ui::ThemeColour::Accent));
  // The title height is in logical units and is multiplied by the scale, because the view works in
  // physical pixels.
  view_->Draw(ui, ui.width(), ui.height(), ui::kTitleBarHeight * s);
  DrawWindowButtons();
}

bool HomeWindow::Tick() { return home_->Tick(); }

bool HomeWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // RegisterWindowMessageW returns 0 on failure, and without the zero check WM_NULL would then be
  // taken for a taskbar restart.
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    AddTrayIcon();
    result = 0;
    return true;
  }
  switch (message) {
    case kServerEventMessage: {
      // The sink's heap copy of the text is ours now.
      const std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
      // wParam carries the event kind. A null lParam is read as empty text, and the unique_ptr
      // frees the copy when the case ends.
      if (home_->HandleServerEvent(static_cast<ServerEvent>(wParam), text ? *text : std::wstring())) Invalidate();
      result = 0;
      return true;
    }
    case kRepaintMessage:
    case kRemoteClosedMessage:
      Invalidate();
      // Painted now: a remote window on this thread that repaints on every tick keeps a paint
      // pending, and the system hands out one window's paint before another's.
      UpdateWindow(hwnd());
      result = 0;
      return true;
    case kSaveOverlayMessage: {
      const std::wstring path = AppDataFolder() + L"overlay.bmp";
      std::wstring error;
      // SaveSurface takes a UTF-8 path, so the wide path from the data folder is converted first.
      if (overlay_.SaveSurface(WideToUtf8(path), error)) {
        Log(kLogInfo, L"Overlay saved to %s", path);
      } else {
        Log(kLogWarning, L"Overlay not saved: %s", error);
      }
      result = 0;
      return true;
    }
    case kFilesPickedMessage: {
      filePicker_.Deliver(lParam);
      Invalidate();
      result = 0;
      return true;
    }
    case kTrayCallbackMessage:
      OnTrayEvent(LOWORD(lParam));
      result = 0;
      return true;
    case WM_COMMAND:
      // Only commands in the tray range are taken; OnTrayEvent posts them here. Any other command
      // goes on to default handling.
      if (LOWORD(wParam) >= tray::kOpen && LOWORD(wParam) <= tray::kQuit) {
        home_->TrayCommand(LOWORD(wParam));
        Invalidate();
        result = 0;
        return true;
      }
      return false;
    case WM_CLIPBOARDUPDATE:
      home_->OnClipboardUpdate();
      result = 0;
      return true;
    case WM_DISPLAYCHANGE:
      home_->RefreshMonitorList();
      home_->RefreshNetworkList();
      Invalidate();
      // Returning false lets default processing of the display change go on after the lists are
      // refreshed.
      return false;
    case WM_SIZE:
      // Minimising hides the window entirely, so afterwards it can be reached only through the
      // tray icon.
      if (wParam == SIZE_MINIMIZED) ShowWindow(hwnd(), SW_HIDE);
      return false;
    case WM_EXITSIZEMOVE:
      // The placement is saved once a move or resize ends, not at every step. An empty placement
      // is not saved.
      if (const auto placement = CurrentPlacement()) home_->SaveWindowPlacement(*placement);
      return false;
    case WM_KEYDOWN:
      // Escape is consumed only when the controller acted on it, for example by closing an open
      // modal.
      if (wParam == VK_ESCAPE && home_->HandleEscape()) {
        Invalidate();
        result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool HomeWindow::OnClose() { return home_->OnClose(); }

// The controller gets the final placement while the window still exists.
void HomeWindow::OnDestroy() { home_->Teardown(CurrentPlacement()); }

// --- HomeShell -----------------------------------------------------------------------------------

void HomeWindow::BringToFront() {
  // SW_SHOW brings back a window hidden on minimise, and SW_RESTORE then undoes the minimised
  // state before the window takes the focus.
  ShowWindow(hwnd(), SW_SHOW);
  ShowWindow(hwnd(), SW_RESTORE);
  SetForegroundWindow(hwnd());
}

void HomeWindow::Hide() { ShowWindow(hwnd(), SW_HIDE); }

void HomeWindow::Flash() {
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd();
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  flash.uCount = 3;
  FlashWindowEx(&flash);
}

void HomeWindow::Destroy() { DestroyWindow(hwnd()); }

// A window that was never created, is invisible or is minimised all count as hidden.
bool HomeWindow::IsHidden() const { return hwnd() == nullptr || !IsWindowVisible(hwnd()) || IsIconic(hwnd()); }

void HomeWindow::PickFiles(std::function<void(std::vector<std::filesystem::path>)> picked) {
  filePicker_.Open(hwnd(), L"Send files to the viewers", std::move(picked));  // nothing while one is open
}

void HomeWindow::ShowInFolder(const std::filesystem::path& path) { ShowInFolderAsync(path); }

void HomeWindow::SetKeepAwake(bool on) {
  // ES_CONTINUOUS with both REQUIRED flags keeps the system and the display awake until the next
  // call. ES_CONTINUOUS alone clears that request.
  SetThreadExecutionState(on ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
}

void HomeWindow::RemoveClipboardListener() {
  if (!listening_) return;
  RemoveClipboardFormatListener(hwnd());
  listening_ = false;
}

void HomeWindow::ApplyAccent(std::uint32_t accent) {
  surface().SetAccent(accent);
  Invalidate();
}

void HomeWindow::ResetWindowSize() {
  PostAction([this] {
    // The action runs later, so the window may be gone by then and is checked again here.
    if (hwnd() == nullptr) return;
    ShowWindow(hwnd(), SW_RESTORE);
    PlaceAtFirstSize();
    if (const auto placement = CurrentPlacement()) home_->SaveWindowPlacement(*placement);
    home_->SetStatus(L"Window size reset.");
  });
}

void HomeWindow::PlaceAtFirstSize() { FitFirstSizeToWorkArea(); }

// --- Tray, placement -----------------------------------------------------------------------------

void HomeWindow::AddTrayIcon() {
  // Removing first means a second call, such as after a taskbar restart, leaves exactly one icon.
  tray_.Remove();
  // Falls back to the large icon if the small one failed to load.
  tray_.Add(hwnd(), smallIcon_ != nullptr ? smallIcon_ : largeIcon_, TrayTip(home_->sharing()));
}

void HomeWindow::OnTrayEvent(UINT event) {
  switch (event) {
    case WM_LBUTTONUP:
    case NIN_SELECT:
    case NIN_KEYSELECT: BringToFront(); break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      const std::uint32_t command = TrayIcon::ShowMenu(hwnd(), TrayMenuItems(home_->sharing()));
      // A zero result means no item was chosen. The command is posted instead of run here, so it
      // goes through HandleMessage's tray range after the menu has closed.
      if (command != 0) PostMessageW(hwnd(), WM_COMMAND, command, 0);
      break;
    }
    default: break;
  }
}

}  // namespace tvx
