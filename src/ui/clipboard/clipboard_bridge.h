// Clipboard sharing in both directions for a window that shares it with the other side: local
// changes become text to send, received text goes onto the local clipboard. The home window uses
// it while sharing; the remote window uses it while watching.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/clipboard/clipboard_access.h"
#include "ui/clipboard/clipboard_watcher.h"

namespace tvx {

class ClipboardBridge {
 public:
  // `sleepMs` waits between attempts on a busy clipboard (tests pass one that does not sleep).
  ClipboardBridge(ClipboardAccess& clipboard, std::function<void(int)> sleepMs);

  // The local clipboard changed: its text as UTF-8 to send when `allowed` and the text is new and
  // within the limits; nothing otherwise. The clipboard is read even when not allowed, so a later
  // echo of the same text is still known.
  std::optional<std::string> OnLocalChange(bool allowed);

  // The local clipboard changed: its text when it is new, not empty and within the limits, for
  // every side that shares it (host and viewer each apply their own permission); nothing otherwise.
  std::optional<std::wstring> TakeLocalText();
  // The text as UTF-8 to send; nothing when that is above 4 MiB.
  static std::optional<std::string> WireText(std::wstring_view text);

  // Text from the other side: put on the local clipboard when `allowed` and not empty. True when
  // it was put there.
  bool OnReceived(std::wstring_view text, bool allowed);

  ClipboardWatcher& watcher() { return watcher_; }

 private:
  ClipboardWatcher watcher_;
};

}  // namespace tvx
