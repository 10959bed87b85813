// What the remote window's behaviour needs from the window around it. The Windows remote window
// implements it; tests use a fake that records the calls.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/client_event.h"

namespace tvx {

class RemoteShell {
 public:
  virtual ~RemoteShell() = default;
  virtual void Repaint() = 0;
  virtual bool IsFullScreen() const = 0;
  virtual void SetFullScreen(bool on) = 0;
  // Asks the window to close, as its close button does (WM_CLOSE).
  virtual void RequestClose() = 0;
  // Destroys the window on its own thread (a deferred action).
  virtual void Destroy() = 0;
  // The low-level keyboard hook that takes the Windows keys over while driving; the shell logs
  // the outcome. True when installed.
  virtual bool InstallKeyboardHook() = 0;
  virtual void RemoveKeyboardHook() = 0;
  // Puts text on this PC's clipboard (through the clipboard service the home window shares).
  virtual void PutClipboardText(std::wstring_view text) = 0;
  // Releases the window's bitmap of the picture.
  virtual void ReleasePicture() = 0;
  // Tells the home window that this window is gone (WM_APP + 3).
  virtual void NotifyHomeClosed() = 0;
  // The system's dialog for opening files, several at once, run outside painting; `picked` gets
  // the files (none when the person cancels). A shell without a dialog (a benchmark's) never calls it.
  virtual void PickFiles(std::function<void(std::vector<std::filesystem::path>)> picked) { (void)picked; }
  // Opens the folder of `path` in the file manager with it selected (a folder: opens it). Nothing
  // is opened or run but the folder.
  virtual void ShowInFolder(const std::filesystem::path&) {}
};

// Carries the viewer engine's events to the window thread (WM_APP + 1 with a heap copy of the
// text). False when the window is gone; the text is then freed by its owner.
class RemoteEventPoster {
 public:
  virtual ~RemoteEventPoster() = default;
  virtual bool Post(ClientEvent event, std::unique_ptr<std::wstring>& text) = 0;
};

}  // namespace tvx
