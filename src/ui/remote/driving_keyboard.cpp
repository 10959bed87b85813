#include "ui/remote/driving_keyboard.h"

#include "media/input_sink.h"

namespace tvx {
namespace {

constexpr std::uint16_t kTab = 0x09;
constexpr std::uint16_t kEscape = 0x1B;
constexpr std::uint16_t kPrintScreen = 0x2C;
constexpr std::uint16_t kLeftWin = 0x5B;
constexpr std::uint16_t kRightWin = 0x5C;
constexpr std::uint16_t kF11 = 0x7A;
constexpr std::uint16_t kF12 = 0x7B;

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
  key.scanCode = static_cast<std::uint16_t>((message.keyData >> 16) & 0xFF);
  key.extended = static_cast<std::uint8_t>((message.keyData >> 24) & 1);
  key.down = message.down ? 1 : 0;

  if (!message.down) {
    swallowNextCharacter_ = false;
    if (heldDeadKey_ != 0 && heldDeadKey_ == message.virtualKey) {
      heldDeadKey_ = 0;  // the dead key's release stays here, as its press did
      return std::nullopt;
    }
    return key;
  }

  if (matchLayout && MayMakeText(probe.Modifiers())) {
    const PendingCharacter pending = probe.PeekCharacter();
    if (pending.kind == PendingCharacter::Kind::DeadCharacter) {
      // The accent travels with the next key, composed by this PC's layout.
      heldDeadKey_ = message.virtualKey;
      return std::nullopt;
    }
    if (pending.kind == PendingCharacter::Kind::Character && Printable(pending.unit)) key.character = pending.unit;
  }
  swallowNextCharacter_ = true;
  return key;
}

CharacterVerdict DrivingKeyboard::OnCharacter(std::uint16_t unit) {
  if (swallowNextCharacter_) {
    swallowNextCharacter_ = false;
    return CharacterVerdict::Swallow;
  }
  if (unit < 32 || unit == 127) return CharacterVerdict::Swallow;
  return CharacterVerdict::SendAsText;
}

void DrivingKeyboard::Reset() {
  heldDeadKey_ = 0;
  swallowNextCharacter_ = false;
}

bool HookTakesKey(const HookKeyEvent& event, bool ready) {
  if (!ready || event.injected) return false;
  const std::uint16_t vk = event.virtualKey;
  if (vk == kF11 || vk == kF12) return false;  // the window's own keys, even while driving
  if (vk == kLeftWin || vk == kRightWin || vk == kPrintScreen) return true;
  if (vk == kTab || vk == kEscape) return event.altFlag || event.altDown || event.ctrlDown;
  return false;
}

SentKey HookSentKey(const HookKeyEvent& event) {
  SentKey key;
  key.virtualKey = event.virtualKey;
  key.scanCode = event.scanCode;
  key.down = event.down ? 1 : 0;
  key.extended = event.extended ? 1 : 0;
  return key;
}

}  // namespace tvx
