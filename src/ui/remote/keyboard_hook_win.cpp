#include "ui/remote/keyboard_hook_win.h"

namespace tvx {
namespace {

// The hook procedure has no context of its own: it reaches the window that installed it here.
// Set and read on that window's thread only (the hook runs on the installing thread).
KeyboardHookClient* g_client = nullptr;

bool Held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

bool KeyboardHook::Install(KeyboardHookClient& client, DWORD& error) {
  error = 0;
  if (hook_ != nullptr) return true;
  if (g_client != nullptr) {
    error = ERROR_ALREADY_EXISTS;  // another remote window drives
    return false;
  }
  g_client = &client;
  hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, &KeyboardHook::Procedure, GetModuleHandleW(nullptr), 0);
  if (hook_ == nullptr) {
    error = GetLastError();
    g_client = nullptr;
    return false;
  }
  return true;
}

void KeyboardHook::Remove() {
  if (hook_ == nullptr) return;
  UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
  g_client = nullptr;
}

LRESULT CALLBACK KeyboardHook::Procedure(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && g_client != nullptr) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    HookKeyEvent event;
    event.virtualKey = static_cast<std::uint16_t>(info->vkCode);
    event.scanCode = static_cast<std::uint16_t>(info->scanCode);
    event.down = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
    event.extended = (info->flags & LLKHF_EXTENDED) != 0;
    event.injected = (info->flags & LLKHF_INJECTED) != 0;
    event.altFlag = (info->flags & LLKHF_ALTDOWN) != 0;
    event.altDown = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
    event.ctrlDown = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool ready = GetForegroundWindow() == g_client->HookWindow() && g_client->HookDriving();
    if (HookTakesKey(event, ready)) {
      g_client->HookSend(event);
      return 1;  // swallowed here: the host has it
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

ModifierKeys WindowKeyboardProbe::Modifiers() {
  ModifierKeys keys;
  keys.leftWin = Held(VK_LWIN);
  keys.rightWin = Held(VK_RWIN);
  keys.ctrl = Held(VK_CONTROL);
  keys.alt = Held(VK_MENU);
  keys.rightAlt = Held(VK_RMENU);
  return keys;
}

PendingCharacter WindowKeyboardProbe::PeekCharacter() {
  // TranslateMessage has already queued the character of the key being handled.
  MSG next{};
  if (!PeekMessageW(&next, window_, WM_CHAR, WM_DEADCHAR, PM_NOREMOVE)) return {};
  PendingCharacter pending;
  pending.kind = next.message == WM_DEADCHAR ? PendingCharacter::Kind::DeadCharacter : PendingCharacter::Kind::Character;
  pending.unit = static_cast<std::uint16_t>(next.wParam);
  return pending;
}

}  // namespace tvx
