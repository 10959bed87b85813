#include "app/remote_window_opener_win.h"

#include "foundation/text.h"
#include "ui/home/window_event_poster_win.h"
#include "ui/remote/remote_window_win.h"

namespace tvx {
namespace {

constexpr int kIconResource = 101;
constexpr std::size_t kMaxViewerName = 64;

HICON LoadAppIcon(HINSTANCE instance, int metricX, int metricY) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                       GetSystemMetrics(metricX), GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

}  // namespace

std::wstring ViewerName() {
  wchar_t name[257] = {};
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || name[0] == 0) return L"Viewer";
  std::wstring text(name);
  if (text.size() > kMaxViewerName) text.resize(kMaxViewerName);
  return text;
}

RemoteWindowOpenerWin::RemoteWindowOpenerWin(HINSTANCE instance, std::function<std::uint32_t()> accent)
    : instance_(instance), accent_(std::move(accent)) {
  largeIcon_ = LoadAppIcon(instance, SM_CXICON, SM_CYICON);
  smallIcon_ = LoadAppIcon(instance, SM_CXSMICON, SM_CYSMICON);
}

RemoteWindowOpenerWin::~RemoteWindowOpenerWin() {
  window_.reset();  // the window (and its engine) go before the icons it shows
  if (largeIcon_ != nullptr) DestroyIcon(largeIcon_);
  if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

bool RemoteWindowOpenerWin::IsOpen() const { return window_ && window_->hwnd() != nullptr; }

void RemoteWindowOpenerWin::BringToFront() {
  if (IsOpen()) window_->BringToFront();
}

void RemoteWindowOpenerWin::Close() {
  if (IsOpen()) window_->Close();
}

std::wstring RemoteWindowOpenerWin::StatusText() { return IsOpen() ? window_->viewer().StatusText() : std::wstring(); }

void RemoteWindowOpenerWin::UseClipboard(ClipboardWatcher* watcher) {
  clipboard_ = watcher;
  if (window_) window_->UseClipboard(watcher);
}

void RemoteWindowOpenerWin::OfferClipboardText(const std::wstring& text) {
  if (IsOpen()) window_->remote().OfferClipboardText(text);
}

bool RemoteWindowOpenerWin::Open(const RemoteTarget& target, std::wstring& error) {
  if (IsOpen()) {
    window_->BringToFront();
    return true;
  }
  // A window that has ended is deleted here, on the home window's thread, never from inside its
  // own messages.
  window_ = std::make_unique<RemoteWindow>(home_, clipboard_);
  const std::uint32_t accent = accent_ ? accent_() : 0;
  if (!window_->Start(instance_, largeIcon_, smallIcon_, accent, error)) {
    window_.reset();
    return false;
  }
  const std::wstring& host = target.viaRelay ? target.relayServer : target.address;
  window_->viewer().Connect(host, target.port, WideToUtf8(target.code), ViewerName(),
                            target.viaRelay ? WideToUtf8(target.peerId) : std::string());
  // "Connect" was pressed inside the home window's paint, which drew the old label; and while the
  // remote window repaints on every tick, the home window's own timer can wait behind it. A posted
  // message comes first.
  if (home_ != nullptr) PostMessageW(home_, kRepaintMessage, 0, 0);
  return true;
}

}  // namespace tvx
