// The keyboard while the viewer drives the host: which key messages and characters go across, how
// a dead key is held back so that the composed character travels with the next key, and which keys
// the low-level hook takes from this PC (the Windows keys and the system shortcuts).
//
// Pure logic: the window hands in each message with what it read of the keyboard through a
// KeyboardProbe (modifier keys, the character message the platform queued for that key), so tests
// drive every layout case with a fake.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace tvx {

// The modifier keys as the window sees them while handling a key message.
struct ModifierKeys {
  bool leftWin = false;
  bool rightWin = false;
  bool ctrl = false;
  bool alt = false;
  bool rightAlt = false;  // AltGr on layouts that have it (Windows reports it with Ctrl)
};

// The character message the platform has queued for the key being handled, not yet removed.
struct PendingCharacter {
  enum class Kind { None, Character, DeadCharacter };
  Kind kind = Kind::None;
  std::uint16_t unit = 0;  // UTF-16 code unit
};

class KeyboardProbe {
 public:
  virtual ~KeyboardProbe() = default;
  virtual ModifierKeys Modifiers() = 0;
  virtual PendingCharacter PeekCharacter() = 0;
};

// One key message of the window (key down/up, system or not).
struct KeyMessage {
  std::uint16_t virtualKey = 0;
  std::uint32_t keyData = 0;      // the message's key data: scan code in bits 16..23, extended bit 24
  std::uintptr_t extraInfo = 0;   // the message's extra information
  bool down = true;
};

// What goes to the host for one key (the key message's fields).
struct SentKey {
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  std::uint8_t down = 0;
  std::uint8_t extended = 0;
  std::uint16_t character = 0;

  bool operator==(const SentKey&) const = default;
};

// What the window does with a character message while driving.
enum class CharacterVerdict {
  Swallow,     // already carried by its key, or not text: handled, nothing sent
  SendAsText,  // typed text (an input method's): sent as text
};

// Input this program injected itself carries this extra information; it is never forwarded, also
// when not driving, so a host's own injection cannot echo back.
bool IsOwnInjectedInput(std::uintptr_t extraInfo);

// One event of the low-level keyboard hook.
struct HookKeyEvent {
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  bool down = true;
  bool extended = false;
  bool injected = false;
  bool altFlag = false;  // the event says Alt is held
  bool altDown = false;  // the Alt key's own state
  bool ctrlDown = false;
};

class DrivingKeyboard {
 public:
  // A key message while driving, after the window handled its own keys (F11, F12, Esc of the
  // ended panel). Empty when nothing goes to the host (a dead key, its release).
  std::optional<SentKey> OnKey(const KeyMessage& message, bool matchLayout, KeyboardProbe& probe);
  CharacterVerdict OnCharacter(std::uint16_t unit);
  // A key the hook took (HookTakesKey), with the modifier it needs sent first when its own key
  // message has not gone yet: the hook runs before the window handles the messages queued ahead
  // of it, and Alt+Tab must reach the host with Alt already down.
  std::vector<SentKey> OnHookKey(const HookKeyEvent& event);
  // Driving ended or the hook was removed (the host lets go of every key): nothing held any more.
  void Reset();

  std::uint16_t heldDeadKey() const { return heldDeadKey_; }
  bool swallowNextCharacter() const { return swallowNextCharacter_; }

 private:
  void Track(const SentKey& key);
  bool HeldAtHost(std::initializer_list<std::uint16_t> keys) const;

  std::uint16_t heldDeadKey_ = 0;
  bool swallowNextCharacter_ = false;
  std::bitset<256> heldAtHost_;  // keys whose press went and whose release has not
};


// True when the hook takes the event from this PC and sends it to the host. `ready`: the window
// installed the hook, is in the foreground and is driving.
bool HookTakesKey(const HookKeyEvent& event, bool ready);

}  // namespace tvx
