/*
 * Registers, updates and removes one notification-area icon through Shell_NotifyIconW, always
 * addressed as ID 1 of the stored window, and builds a short-lived popup menu for it. Add must
 * succeed before SetTip, ShowBalloon or Remove reach the shell; until then SetTip only records the
 * tip and the others return at once. The destructor's Remove deletes the icon, so the shell never
 * keeps one after the object is gone.
 */
#include "ui/win/tray_icon_win.h"

#include <shellapi.h>

#include <cwchar>
#include <memory>
#include <type_traits>

namespace tvx {
namespace {

// Every call fills in the same window and ID 1, so the shell treats each modify and delete as
// aimed at the icon Add created.
NOTIFYICONDATAW IconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  return data;
}

// wcsncpy never writes past count - 1 characters, and the last slot is set to zero, so a tip
// longer than the buffer is cut. With the 128-character szTip, a 200-character tip keeps its first
// 127.
void CopyTip(NOTIFYICONDATAW& data, const std::wstring& tip) {
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  data.szTip[std::size(data.szTip) - 1] = L'\0';
}

struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

}  // namespace

bool TrayIcon::Add(HWND window, HICON icon, const std::wstring& tip) {
  window_ = window;
  icon_ = icon;
  tip_ = tip;
  NOTIFYICONDATAW data = IconData(window);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon;
  CopyTip(data, tip);
  // Only a successful add sets added_, so after a failure SetTip, ShowBalloon and Remove skip the
  // shell.
  added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (added_) {
    // The version is selected only on an icon that exists; its result is not checked.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  return added_;
}

void TrayIcon::SetTip(const std::wstring& tip) {
  tip_ = tip;
  if (!added_) return;
  NOTIFYICONDATAW data = IconData(window_);
  data.uFlags = NIF_TIP | NIF_SHOWTIP;
  CopyTip(data, tip);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text) {
  if (!added_) return;
  NOTIFYICONDATAW data = IconData(window_);
  data.uFlags = NIF_INFO;
  // Title and text are cut the same way as the tip, each to its own buffer size.
  wcsncpy(data.szInfoTitle, title.c_str(), std::size(data.szInfoTitle) - 1);
  data.szInfoTitle[std::size(data.szInfoTitle) - 1] = L'\0';
  wcsncpy(data.szInfo, text.c_str(), std::size(data.szInfo) - 1);
  data.szInfo[std::size(data.szInfo) - 1] = L'\0';
  data.dwInfoFlags = NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::Remove() {
  if (!added_) return;
  NOTIFYICONDATAW data = IconData(window_);
  Shell_NotifyIconW(NIM_DELETE, &data);
  // Cleared after the delete, so a second Remove, or the destructor after an explicit Remove, does
  // nothing.
  added_ = false;
}

std::uint32_t TrayIcon::ShowMenu(HWND window, const std::vector<TrayMenuItem>& items) {
  // The handle destroys the menu on every return path, including the early return when creation
  // fails.
  MenuHandle menu(CreatePopupMenu());
  if (!menu) return 0;
  for (const TrayMenuItem& item : items) {
    // An id of 0 marks a separator, which keeps 0 free to mean that no command was chosen.
    if (item.id == 0) {
      AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu.get(), MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), item.id, item.label.c_str());
    }
  }
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(window);
  // With TPM_RETURNCMD the call returns the chosen item's id, or 0 when the menu is dismissed,
  // instead of sending WM_COMMAND.
  const auto chosen = static_cast<std::uint32_t>(
      TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  return chosen;
}

}  // namespace tvx
