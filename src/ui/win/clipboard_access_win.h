// The program's one access to the Windows clipboard: Unicode text, one attempt per call. The
// clipboard watcher drives it step by step; the text fields and the copy buttons use the one-shot
// helpers below.
#pragma once

#include <windows.h>

#include "ui/clipboard/clipboard_access.h"

namespace tvx {

class WindowsClipboard final : public ClipboardAccess {
 public:
  // The window that owns the clipboard while it is open (may be set later).
  void SetOwner(HWND owner) { owner_ = owner; }

  bool HasText() override;
  bool Open() override;
  void Close() override;
  bool ReadText(std::wstring& text) override;
  bool WriteText(std::wstring_view text) override;

 private:
  HWND owner_ = nullptr;
};

// Puts `text` on the clipboard in one attempt (Copy details, Copy my ID, a text field's copy).
bool SetClipboardTextOnce(HWND owner, std::wstring_view text);
// Reads the clipboard's text in one attempt (a text field's paste); false when it holds no text
// or another program has it open.
bool GetClipboardTextOnce(HWND owner, std::wstring& text);

}  // namespace tvx
