// The low-level keyboard hook that takes the Windows keys and the system shortcuts from this PC
// while the remote window drives the host, and the window's view of the keyboard layout for the
// driving keyboard. Only one hook exists in the process at a time.
#pragma once

#include <windows.h>

#include "ui/remote/driving_keyboard.h"

namespace tvx {

// What the hook asks of the window that installed it (on the window's thread).
class KeyboardHookClient {
 public:
  virtual ~KeyboardHookClient() = default;
  virtual HWND HookWindow() const = 0;
  // Driving right now (the tool, the session and the host's permission).
  virtual bool HookDriving() const = 0;
  // A taken key; sent only while still connected and allowed.
  virtual void HookSend(const HookKeyEvent& event) = 0;
};

class KeyboardHook {
 public:
  KeyboardHook() = default;
  ~KeyboardHook() { Remove(); }
  KeyboardHook(const KeyboardHook&) = delete;
  KeyboardHook& operator=(const KeyboardHook&) = delete;

  // False with the system's error code when the hook could not be installed (or another window
  // holds it).
  bool Install(KeyboardHookClient& client, DWORD& error);
  void Remove();
  bool installed() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Procedure(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_ = nullptr;
};

// Modifier keys from GetKeyState and the window's next queued character message.
class WindowKeyboardProbe : public KeyboardProbe {
 public:
  explicit WindowKeyboardProbe(HWND window) : window_(window) {}
  ModifierKeys Modifiers() override;
  PendingCharacter PeekCharacter() override;

 private:
  HWND window_;
};

}  // namespace tvx
