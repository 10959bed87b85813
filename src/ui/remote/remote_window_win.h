// The remote window on Windows: the AppWindow frame around the remote window's behaviour
// (RemoteController) and its view. It stays thin: it carries window messages to the controller and
// gives the controller the few things only a window can do.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "ui/clipboard/clipboard_watcher.h"
#include "ui/remote/keyboard_hook_win.h"
#include "ui/remote/remote_controller.h"
#include "ui/remote/remote_shell.h"
#include "ui/remote/remote_view.h"
#include "ui/win/app_window_win.h"
#include "ui/win/shell_files_win.h"
#include "ui/win/window_messages_win.h"

namespace tvx {

inline constexpr wchar_t kRemoteWindowClass[] = L"TavrixRemoteWindow";
inline constexpr wchar_t kRemoteWindowTitle[] = L"Tavrix - remote screen";

// Posts the engine's events to the window from any thread.
class RemoteWindowPoster final : public RemoteEventPoster {
 public:
  void SetWindow(HWND window) { window_.store(window); }
  bool Post(ClientEvent event, std::unique_ptr<std::wstring>& text) override;

 private:
  std::atomic<HWND> window_{nullptr};
};

class RemoteWindow final : public ui::AppWindow, private RemoteShell, private KeyboardHookClient {
 public:
  // `home` receives the closing message (may be null); `clipboard` is the clipboard service the
  // home window listens with (null: the host's text goes on the clipboard directly).
  RemoteWindow(HWND home, ClipboardWatcher* clipboard);
  ~RemoteWindow() override;

  // Reads the remote.* settings from the data folder's settings.json, creates the window and
  // installs the engine's event handler; false with the reason in `error`.
  bool Start(HINSTANCE instance, HICON largeIcon, HICON smallIcon, std::uint32_t accent, std::wstring& error);
  // Destroys the window on its own thread, once.
  void Close() { remote_->Close(); }
  void BringToFront();
  void UseClipboard(ClipboardWatcher* clipboard) { clipboard_ = clipboard; }

  RemoteController& remote() { return *remote_; }
  ViewerClient& viewer() { return remote_->viewer(); }

 private:
  // AppWindow.
  void Draw() override;
  bool Tick() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  bool OnClose() override;
  void OnDestroy() override;
  bool IsCaption(float x, float y) override;

  // RemoteShell.
  void Repaint() override { Invalidate(); }
  bool IsFullScreen() const override { return IsFullscreen(); }
  void SetFullScreen(bool on) override;
  void RequestClose() override;
  void Destroy() override;
  bool InstallKeyboardHook() override;
  void RemoveKeyboardHook() override { hook_.Remove(); }
  void PutClipboardText(std::wstring_view text) override;
  void ReleasePicture() override { view_->ReleasePicture(); }
  void NotifyHomeClosed() override;
  void PickFiles(std::function<void(std::vector<std::filesystem::path>)> picked) override;
  void ShowInFolder(const std::filesystem::path& path) override;

  // KeyboardHookClient.
  HWND HookWindow() const override { return hwnd(); }
  bool HookDriving() const override { return remote_->Driving(); }
  void HookSend(const HookKeyEvent& event) override { remote_->SendHookKey(event); }

  // Every key message goes to the controller; it decides what is the window's and the host's.
  bool HandleKey(UINT message, WPARAM wParam, LPARAM lParam);

  HWND home_ = nullptr;
  ClipboardWatcher* clipboard_ = nullptr;
  RemoteWindowPoster poster_;
  std::unique_ptr<RemoteController> remote_;
  std::unique_ptr<RemoteView> view_;
  KeyboardHook hook_;
  // A hook that cannot be installed is tried again every tick; its failure is logged once.
  bool hookFailureLogged_ = false;
  // What gets the files when the open dialog closes (one dialog at a time).
  FilePicker filePicker_;
};

}  // namespace tvx
