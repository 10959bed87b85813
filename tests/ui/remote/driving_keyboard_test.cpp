// The keyboard while driving: each case types a short sequence of window messages, with what the
// layout queued for each key, and checks exactly what would go to the host.
#include "ui/remote/driving_keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/input_sink.h"

namespace tvx {
namespace {

class FakeProbe : public KeyboardProbe {
 public:
  ModifierKeys modifiers;
  PendingCharacter pending;
  int peeks = 0;
  ModifierKeys Modifiers() override { return modifiers; }
  PendingCharacter PeekCharacter() override {
    ++peeks;
    return pending;
  }
};

constexpr std::uint32_t KeyData(std::uint8_t scan, bool extended = false) {
  return (static_cast<std::uint32_t>(scan) << 16) | (extended ? 1u << 24 : 0u);
}

// One window message of a sequence: a key (with the modifiers held and the character the layout
// queued for it) or a character message.
struct Step {
  enum Kind { Key, Char } kind;
  std::uint16_t code;  // virtual key or UTF-16 unit
  bool down = true;
  ModifierKeys modifiers = {};
  PendingCharacter pending = {};
};

Step Down(std::uint16_t vk, PendingCharacter pending = {}, ModifierKeys modifiers = {}) {
  return {Step::Key, vk, true, modifiers, pending};
}
Step Up(std::uint16_t vk) { return {Step::Key, vk, false}; }
Step Char(std::uint16_t unit) { return {Step::Char, unit}; }
PendingCharacter Typed(std::uint16_t unit) { return {PendingCharacter::Kind::Character, unit}; }
PendingCharacter Dead(std::uint16_t unit) { return {PendingCharacter::Kind::DeadCharacter, unit}; }

// What went across, as text: "v41+c61" is key 0x41 down carrying 'a', "v41-" its release,
// "t00E9" a character sent as text.
std::string Type(const std::vector<Step>& steps, bool matchLayout, DrivingKeyboard& keyboard) {
  std::string out;
  char buffer[32];
  for (const Step& step : steps) {
    FakeProbe probe;
    probe.modifiers = step.modifiers;
    probe.pending = step.pending;
    if (step.kind == Step::Key) {
      const auto sent = keyboard.OnKey({step.code, KeyData(0x1E), 0, step.down}, matchLayout, probe);
      if (!sent) continue;
      if (sent->down) {
        std::snprintf(buffer, sizeof buffer, "v%02X+c%02X ", sent->virtualKey, sent->character);
      } else {
        std::snprintf(buffer, sizeof buffer, "v%02X- ", sent->virtualKey);
      }
    } else {
      if (keyboard.OnCharacter(step.code) != CharacterVerdict::SendAsText) continue;
      std::snprintf(buffer, sizeof buffer, "t%04X ", step.code);
    }
    out += buffer;
  }
  return out;
}

TEST(DrivingKeyboard, SendsWhatTheLayoutMakesOfEachKey) {
  const ModifierKeys ctrl{.ctrl = true};
  const ModifierKeys altGr{.ctrl = true, .alt = true, .rightAlt = true};
  const ModifierKeys alt{.alt = true};
  const ModifierKeys win{.leftWin = true};
  const std::uint16_t kAccentKey = 0xDD;  // the acute dead key of a French or German layout
  struct Case {
    const char* name;
    bool matchLayout;
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {"a letter carries its character and its character message is not sent again",
       true, {Down('A', Typed('a')), Char('a'), Up('A')}, "v41+c61 v41- "},
      {"dead accent then vowel: one key-down with the composed character, nothing for the accent",
       true,
       {Down(kAccentKey, Dead(0xB4)), Up(kAccentKey), Down('E', Typed(0xE9)), Char(0xE9), Up('E')},
       "v45+cE9 v45- "},
      {"a dead key is held until its own release, also across another key",
       true, {Down(kAccentKey, Dead(0xB4)), Down('E', Typed(0xE9)), Up(kAccentKey), Up('E')}, "v45+cE9 v45- "},
      {"Ctrl+C goes as a command, character 0", true, {Down('C', Typed(0x03), ctrl), Up('C')}, "v43+c00 v43- "},
      {"AltGr+E carries the layout's character", true, {Down('E', Typed(0x20AC), altGr), Up('E')}, "v45+c20AC v45- "},
      {"Alt+letter and Windows+letter carry no character", true,
       {Down('F', Typed('f'), alt), Down('R', Typed('r'), win)}, "v46+c00 v52+c00 "},
      {"control characters and surrogate halves are not characters", true,
       {Down(0x0D, Typed(0x0D)), Down('X', Typed(0xD83D))}, "v0D+c00 v58+c00 "},
      {"by position: no character, and a dead key goes across as a key", false,
       {Down(kAccentKey, Dead(0xB4)), Up(kAccentKey), Down('A', Typed('a'))}, "vDD+c00 vDD- v41+c00 "},
      {"an input method's character without a key is sent as text", true, {Char(0x4E2D), Char(0x1B)}, "t4E2D "},
      {"a key-up ends the wait for its character", true, {Down('A', Typed('a')), Up('A'), Char(0xE9)}, "v41+c61 v41- t00E9 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrivingKeyboard keyboard;
    EXPECT_EQ(Type(c.steps, c.matchLayout, keyboard), c.expected);
  }
}

TEST(DrivingKeyboard, KeepsScanCodeAndExtendedBitAndLooksOnlyWhenTextIsPossible) {
  DrivingKeyboard keyboard;
  FakeProbe probe;
  probe.pending = Typed('x');
  const auto right = keyboard.OnKey({0x27, KeyData(0x4D, true), 0, true}, true, probe);
  ASSERT_TRUE(right);
  EXPECT_EQ(*right, (SentKey{0x27, 0x4D, 1, 1, 'x'}));

  probe.peeks = 0;
  probe.modifiers.ctrl = true;
  keyboard.OnKey({'V', KeyData(0x2F), 0, true}, true, probe);
  EXPECT_EQ(probe.peeks, 0);  // Ctrl without AltGr never reads the queue
}

TEST(DrivingKeyboard, ResetForgetsTheHeldDeadKeyAndTheCharacterToSwallow) {
  DrivingKeyboard keyboard;
  FakeProbe probe;
  probe.pending = Dead(0x60);
  EXPECT_FALSE(keyboard.OnKey({0xC0, KeyData(0x29), 0, true}, true, probe));
  EXPECT_EQ(keyboard.heldDeadKey(), 0xC0);
  keyboard.Reset();
  EXPECT_EQ(keyboard.heldDeadKey(), 0);
  // After driving resumes, the release of that key is an ordinary release again.
  EXPECT_TRUE(keyboard.OnKey({0xC0, KeyData(0x29), 0, false}, true, probe));

  probe.pending = Typed('q');
  keyboard.OnKey({'Q', KeyData(0x10), 0, true}, true, probe);
  EXPECT_TRUE(keyboard.swallowNextCharacter());
  keyboard.Reset();
  EXPECT_EQ(keyboard.OnCharacter('q'), CharacterVerdict::SendAsText);
}

TEST(DrivingKeyboard, RecognisesOnlyTheProgramsOwnMarker) {
  EXPECT_TRUE(IsOwnInjectedInput(kInjectedInputMarker));
  EXPECT_FALSE(IsOwnInjectedInput(0));
  EXPECT_FALSE(IsOwnInjectedInput(kInjectedInputMarker + 1));
}

TEST(DrivingKeyboardHook, TakesTheWindowsKeysAndSystemShortcutsOnly) {
  constexpr std::uint16_t kTab = 0x09, kEsc = 0x1B, kLWin = 0x5B, kRWin = 0x5C, kPrint = 0x2C;
  struct Case {
    const char* name;
    HookKeyEvent event;
    bool ready;
    bool taken;
  } cases[] = {
      {"left Windows key", {.virtualKey = kLWin}, true, true},
      {"right Windows key", {.virtualKey = kRWin}, true, true},
      {"Print Screen", {.virtualKey = kPrint}, true, true},
      {"Alt+Tab by the event's flag", {.virtualKey = kTab, .altFlag = true}, true, true},
      {"Alt+Tab by the Alt key's state", {.virtualKey = kTab, .altDown = true}, true, true},
      {"Ctrl+Esc", {.virtualKey = kEsc, .ctrlDown = true}, true, true},
      {"Alt+Esc", {.virtualKey = kEsc, .altFlag = true}, true, true},
      {"Tab alone reaches the window", {.virtualKey = kTab}, true, false},
      {"Esc alone reaches the window", {.virtualKey = kEsc}, true, false},
      {"a letter reaches the window", {.virtualKey = 'A', .altFlag = true}, true, false},
      {"F11 stays here", {.virtualKey = 0x7A, .altFlag = true}, true, false},
      {"F12 stays here", {.virtualKey = 0x7B, .ctrlDown = true}, true, false},
      {"injected input passes", {.virtualKey = kLWin, .injected = true}, true, false},
      {"not driving, not in front or not installed", {.virtualKey = kLWin}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HookTakesKey(c.event, c.ready), c.taken);
  }
}

// The hook runs before the window handles the key messages queued ahead of it: Alt+Tab reaches the
// host with Alt down first, whether or not Alt's own message has gone yet.
TEST(DrivingKeyboardHook, SendsTheHeldModifierFirstWhenItsMessageHasNotGone) {
  constexpr std::uint16_t kTab = 0x09, kEsc = 0x1B, kAlt = 0x12, kCtrl = 0x11, kLWin = 0x5B;
  FakeProbe probe;
  auto vks = [](const std::vector<SentKey>& keys) {
    std::string out;
    for (const SentKey& k : keys) out += std::to_string(k.virtualKey) + (k.down ? "+ " : "- ");
    return out;
  };
  {
    DrivingKeyboard keyboard;  // Alt's message still queued when the hook takes Tab
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kTab, .scanCode = 0x0F, .altFlag = true})), "18+ 9+ ");
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kTab, .down = false, .altFlag = true})), "9- ");
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kTab, .altFlag = true})), "9+ ");  // Alt still held there
  }
  {
    DrivingKeyboard keyboard;  // Alt's message went first
    keyboard.OnKey({kAlt, 0x38u << 16, 0, true}, true, probe);
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kTab, .altFlag = true})), "9+ ");
    keyboard.OnKey({kAlt, 0x38u << 16, 0, false}, true, probe);
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kEsc, .ctrlDown = true})), "17+ 27+ ");
  }
  {
    DrivingKeyboard keyboard;
    EXPECT_EQ(vks(keyboard.OnHookKey({.virtualKey = kLWin})), "91+ ");
    keyboard.OnKey({kCtrl, 0x1Du << 16, 0, true}, true, probe);
    keyboard.Reset();  // the host let go of everything
    const auto keys = keyboard.OnHookKey({.virtualKey = kEsc, .scanCode = 0x01, .extended = true, .ctrlDown = true});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], (SentKey{kEsc, 0x01, 1, 1, 0}));
  }
}

}  // namespace
}  // namespace tvx
