/*
 * Connects a window's clipboard sharing to one ClipboardWatcher. Local changes are read, filtered
 * for empty text and turned into UTF-8 to send. Received text is written back through the same
 * watcher, so the change notice it causes is recognised as an echo.
 */
#include "ui/clipboard/clipboard_bridge.h"

#include "foundation/text.h"

namespace tvx {

ClipboardBridge::ClipboardBridge(ClipboardAccess& clipboard, std::function<void(int)> sleepMs)
    : watcher_(clipboard, std::move(sleepMs)) {}

std::optional<std::string> ClipboardBridge::OnLocalChange(bool allowed) {
  // Read before `allowed` is checked, so the watcher's remembered hash moves on even while sharing
  // is off.
  const std::optional<std::wstring> text = TakeLocalText();
  if (!text || !allowed) return std::nullopt;
  return WireText(*text);
}

std::optional<std::wstring> ClipboardBridge::TakeLocalText() {
  std::optional<std::wstring> text = watcher_.OnClipboardUpdate();
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> ClipboardBridge::WireText(std::wstring_view text) {
  std::string utf8 = WideToUtf8(text);
  if (utf8.empty() || utf8.size() > kClipboardMaxUtf8Bytes) return std::nullopt;
  return utf8;
}

bool ClipboardBridge::OnReceived(std::wstring_view text, bool allowed) {
  return allowed && !text.empty() && watcher_.PutText(text);
}

}  // namespace tvx
