/*
 * Turns the remote window's key and character messages and the hook's key events into the keys
 * sent to the host. It holds back a dead key's press and release, and it swallows the character
 * message that follows a sent press. OnKey and OnHookKey both record which keys are down at the
 * host in a 256-bit set, so OnHookKey can add a missing Alt or Ctrl press ahead of a hooked key.
 * Reset clears that set together with the dead-key and swallow state.
 */
#include "ui/remote/driving_keyboard.h"

#include "media/input_sink.h"

namespace tvx {
namespace {

// Windows virtual-key codes that the hook decisions below compare against.
constexpr std::uint16_t kTab = 0x09;
constexpr std::uint16_t kControl = 0x11;
constexpr std::uint16_t kAlt = 0x12;
constexpr std::uint16_t kLeftControl = 0xA2;
constexpr std::uint16_t kRightControl = 0xA3;
constexpr std::uint16_t kLeftAlt = 0xA4;
constexpr std::uint16_t kRightAlt = 0xA5;
constexpr std::uint16_t kEscape = 0x1B;
constexpr std::uint16_t kPrintScreen = 0x2C;
constexpr std::uint16_t kLeftWin = 0x5B;
constexpr std::uint16_t kRightWin = 0x5C;
constexpr std::uint16_t kF11 = 0x7A;
constexpr std::uint16_t kF12 = 0x7B;

// A UTF-16 unit worth carrying with its key is not a C0 control or DEL, and not half of a
// surrogate pair, which could not stand alone as one unit.
bool Printable(std::uint16_t unit) { return unit >= 32 && unit != 127 && (unit < 0xD800 || unit > 0xDFFF); }

// Only keys that can make text look for their character: Ctrl+letter is a command on the host,
// not the control character the layout would make of it, but AltGr (Ctrl with right Alt) is text.
bool MayMakeText(const ModifierKeys& m) {
  if (m.leftWin || m.rightWin) return false;
  if (m.ctrl && !m.rightAlt) return false;
  if (m.alt && !m.ctrl) return false;
  return true;
}

}  // namespace

bool IsOwnInjectedInput(std::uintptr_t extraInfo) { return extraInfo == kInjectedInputMarker; }

std::optional<SentKey> DrivingKeyboard::OnKey(const KeyMessage& message, bool matchLayout, KeyboardProbe& probe) {
  SentKey key;
  key.virtualKey = message.virtualKey;
  // Bits 16..23 of keyData hold the scan code and bit 24 the extended flag; e.g. keyData
  // 0x011C0001 gives scan code 0x1C and extended 1.
  key.scanCode = static_cast<std::uint16_t>((message.keyData >> 16) & 0xFF);
  key.extended = static_cast<std::uint8_t>((message.keyData >> 24) & 1);
  key.down = message.down ? 1 : 0;

  if (!message.down) {
    // A release clears the swallow flag, so a character message arriving after it is judged on its
    // own.
    swallowNextCharacter_ = false;
    if (heldDeadKey_ != 0 && heldDeadKey_ == message.virtualKey) {
      heldDeadKey_ = 0;  // the dead key's release stays here, as its press did
      return std::nullopt;
    }
    Track(key);
    return key;
  }

  // The queued character is attached only with matchLayout and modifiers that can make text;
  // otherwise the key goes bare, as a position on the keyboard.
  if (matchLayout && MayMakeText(probe.Modifiers())) {
    const PendingCharacter pending = probe.PeekCharacter();
    if (pending.kind == PendingCharacter::Kind::DeadCharacter) {
      // The accent travels with the next key, composed by this PC's layout.
      heldDeadKey_ = message.virtualKey;
      return std::nullopt;
    }
    // A unit that fails Printable is not attached, but the key still goes without it.
    if (pending.kind == PendingCharacter::Kind::Character && Printable(pending.unit)) key.character = pending.unit;
  }
  // Set for every sent press, with or without a character, because the character message queued
  // for this press is either already carried or is not text.
  swallowNextCharacter_ = true;
  Track(key);
  return key;
}

CharacterVerdict DrivingKeyboard::OnCharacter(std::uint16_t unit) {
  if (swallowNextCharacter_) {
    swallowNextCharacter_ = false;
    return CharacterVerdict::Swallow;
  }
  // A character with no sent press before it (e.g. from an input method) goes as text, unless it
  // is a control character or DEL.
  if (unit < 32 || unit == 127) return CharacterVerdict::Swallow;
  return CharacterVerdict::SendAsText;
}

void DrivingKeyboard::Reset() {
  heldDeadKey_ = 0;
  swallowNextCharacter_ = false;
  heldAtHost_.reset();
}

void DrivingKeyboard::Track(const SentKey& key) {
  // Codes of 256 and above are not tracked.
  if (key.virtualKey < heldAtHost_.size()) heldAtHost_[key.virtualKey] = key.down != 0;
}

bool DrivingKeyboard::HeldAtHost(std::initializer_list<std::uint16_t> keys) const {
  for (std::uint16_t vk : keys) {
    if (heldAtHost_[vk]) return true;
  }
  return false;
}

std::vector<SentKey> DrivingKeyboard::OnHookKey(const HookKeyEvent& event) {
  std::vector<SentKey> keys;
  if (event.down) {
    // The hook event can report Alt by either flag. If no Alt press has gone to the host, a bare
    // Alt down (scan code 0x38) goes first, so Alt+Tab arrives as Alt down and then Tab down.
    if ((event.altFlag || event.altDown) && !HeldAtHost({kAlt, kLeftAlt, kRightAlt})) {
      keys.push_back({kAlt, 0x38, 1, 0, 0});
    }
    // Likewise a Ctrl down (scan code 0x1D) goes ahead of Ctrl+Esc; this happens only on presses,
    // since a release needs no modifier ahead of it.
    if (event.ctrlDown && !HeldAtHost({kControl, kLeftControl, kRightControl})) {
      keys.push_back({kControl, 0x1D, 1, 0, 0});
    }
  }
  SentKey key;
  key.virtualKey = event.virtualKey;
  key.scanCode = event.scanCode;
  key.down = event.down ? 1 : 0;
  key.extended = event.extended ? 1 : 0;
  keys.push_back(key);
  // The added modifiers are tracked as well, so the next hooked key does not send them again.
  for (const SentKey& k : keys) Track(k);
  return keys;
}

bool HookTakesKey(const HookKeyEvent& event, bool ready) {
  // Nothing is taken before the window is ready, and injected events, from any program, pass
  // through.
  if (!ready || event.injected) return false;
  const std::uint16_t vk = event.virtualKey;
  if (vk == kF11 || vk == kF12) return false;  // the window's own keys, even while driving
  // The Windows keys and Print Screen are always taken while ready.
  if (vk == kLeftWin || vk == kRightWin || vk == kPrintScreen) return true;
  // Tab and Esc are taken only with Alt or Ctrl, as in Alt+Tab, Ctrl+Tab, Alt+Esc and Ctrl+Esc.
  if (vk == kTab || vk == kEscape) return event.altFlag || event.altDown || event.ctrlDown;
  return false;
}


}  // namespace tvx
