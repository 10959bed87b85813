// The opener the home window's "Connect" goes through: at most one remote window, created on the
// home window's thread, connecting as this PC's Windows user.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/home/remote_window_opener.h"

namespace tvx {

class RemoteWindow;

class RemoteWindowOpenerWin final : public RemoteWindowOpener {
 public:
  // `accent` gives the home window's accent colour when a window opens.
  RemoteWindowOpenerWin(HINSTANCE instance, std::function<std::uint32_t()> accent);
  ~RemoteWindowOpenerWin() override;
  RemoteWindowOpenerWin(const RemoteWindowOpenerWin&) = delete;
  RemoteWindowOpenerWin& operator=(const RemoteWindowOpenerWin&) = delete;

  // The window told when the remote window is gone (set once the home window exists).
  void SetHomeWindow(HWND home) { home_ = home; }

  bool Open(const RemoteTarget& target, std::wstring& error) override;
  bool IsOpen() const override;
  void BringToFront() override;
  void Close() override;
  std::wstring StatusText() override;
  void UseClipboard(ClipboardWatcher* watcher) override;
  void OfferClipboardText(const std::wstring& text) override;

 private:
  HINSTANCE instance_;
  std::function<std::uint32_t()> accent_;
  HWND home_ = nullptr;
  ClipboardWatcher* clipboard_ = nullptr;
  HICON largeIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::unique_ptr<RemoteWindow> window_;
};

// The viewer's name: the Windows user name cut to 64 characters, "Viewer" when it cannot be read.
std::wstring ViewerName();

}  // namespace tvx
