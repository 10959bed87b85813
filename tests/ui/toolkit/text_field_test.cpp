// The text field driven by scripted mouse and keys. Body text advances 7 px per character in the
// recording canvas; the field below has its text area from x 109 to 292.
#include "surface_fixture.h"

namespace tvx::ui {
namespace {

// The field is 200 by 32 at (100, 100). Draw runs one frame of TextField id 77 with placeholder
// "name", and returns whether the text changed.
class TextFieldTest : public testing::SurfaceTest {
 protected:
  bool Draw(bool enabled = true) {
    bool changed = false;
    Frame([&] { changed = surface.TextField(kId, field, text, L"name", enabled, digits_only, max_length); });
    return changed;
  }
  // y 116 is inside the field. The press and the release take a frame each, as a real click does.
  void ClickAt(float x) {
    MoveTo(x, 116);
    Press();
    Draw();
    Release();
    Draw();
  }
  // Focus with the caret at the end.
  void FocusAtEnd() {
    surface.SetFocus(kId);
    // The frame after SetFocus is what places the caret at the end.
    Draw();
  }
  const DrawOp* TextOp() const { return canvas.FindText(text); }
  // The caret is the only vertical line drawn; none is found when the blink hides it or the field
  // is unfocused.
  const DrawOp* CaretOp() const {
    for (const DrawOp* line : canvas.Find(DrawOp::Kind::Line)) {
      if (line->from.x == line->to.x) return line;
    }
    return nullptr;
  }

  static constexpr WidgetId kId = 77;
  Rect field{100, 100, 300, 132};
  std::wstring text;
  bool digits_only = false;
  std::size_t max_length = 256;
};

TEST_F(TextFieldTest, PressFocusesAndPlacesTheCaretAtTheNearestBoundary) {
  text = L"hello";
  // 126 lies 3 px from the boundary after "he" (123) and 4 px from the next one (130), so the
  // caret goes to 2.
  ClickAt(109 + 14 + 3);  // nearer to the boundary after "he"
  EXPECT_EQ(surface.focus_id(), kId);
  Type(L"X");
  EXPECT_TRUE(Draw());
  EXPECT_EQ(text, L"heXllo");
  // A press outside the field ends focus, so the next typing changes nothing and Draw returns
  // false.
  ClickAt(500);  // outside: focus ends
  EXPECT_EQ(surface.focus_id(), 0u);
  Type(L"Y");
  EXPECT_FALSE(Draw());
  EXPECT_EQ(text, L"heXllo");
}

TEST_F(TextFieldTest, DigitsOnlyPasteIsFilteredAndCut) {
  text = L"7";
  digits_only = true;
  max_length = 5;
  // Ctrl+V takes the clipboard text through the same filter and length cut as the editor, giving
  // "71234".
  clipboard.SetClipboardText(L"12a34 56");
  FocusAtEnd();
  Key(keys::kV, true);
  EXPECT_TRUE(Draw());
  EXPECT_EQ(text, L"71234");
  Type(L"9");
  EXPECT_FALSE(Draw()) << "a full field takes nothing";
  EXPECT_EQ(text, L"71234");
}

// has_text is false, so GetClipboardText fails and the paste inserts nothing.
TEST_F(TextFieldTest, PasteWithoutClipboardTextDoesNothing) {
  text = L"ab";
  FocusAtEnd();
  Key(keys::kV, true);
  EXPECT_FALSE(Draw());
  EXPECT_EQ(text, L"ab");
}

// Each case starts with the caret at the end (14), applies its keys, and types "|" so the expected
// text shows where the caret ended up.
TEST_F(TextFieldTest, WordKeysOverSpacedWords) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::wstring expected;  // after the keys and typing "|"
  } cases[] = {
      {"ctrl+Backspace", {{keys::kBackspace, true, false}}, L"hello  |"},
      {"ctrl+Left", {{keys::kLeft, true, false}}, L"hello  |world  "},
      {"ctrl+Left twice", {{keys::kLeft, true, false}, {keys::kLeft, true, false}}, L"|hello  world  "},
      {"Home, ctrl+Right", {{keys::kHome}, {keys::kRight, true, false}}, L"hello  |world  "},
      {"Home, ctrl+Delete", {{keys::kHome}, {keys::kDelete, true, false}}, L"|world  "},
      {"Backspace", {{keys::kBackspace}}, L"hello  world |"},
      {"Home, Delete", {{keys::kHome}, {keys::kDelete}}, L"|ello  world  "},
      {"shift+Home, Backspace", {{keys::kHome, false, true}, {keys::kBackspace}}, L"|"},
      {"Left, Left, End", {{keys::kLeft}, {keys::kLeft}, {keys::kEnd}}, L"hello  world  |"},
  };
  for (const Case& c : cases) {
    text = L"hello  world  ";
    // Clearing focus with a frame makes the following FocusAtEnd a fresh focus.
    surface.SetFocus(0);
    Draw();
    FocusAtEnd();
    input.key_events = c.keys;
    // Cleared so the typed marker counts as text and not as a ctrl shortcut.
    input.ctrl = false;
    Type(L"|");
    Draw();
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST_F(TextFieldTest, SelectionCopyCutAndSelectAll) {
  text = L"hello";
  // Caret 0. A shift+click at 109 + 28 extends to the boundary after four 7 px characters,
  // selecting "hell".
  ClickAt(109);  // caret 0
  input.shift = true;
  ClickAt(109 + 28);  // shift+click: select "hell"
  input.shift = false;
  Key(keys::kC, true);
  Draw();
  EXPECT_EQ(clipboard.text, L"hell");
  // The selection is drawn from its start to its end, inset 5, radius 2.
  const auto fills = canvas.Find(DrawOp::Kind::FillRoundedRect);
  ASSERT_EQ(fills.size(), 2u);
  // The selection spans x 109 to 137 and is inset 5 from the field's top (100) and bottom (132).
  // fills[1] is the second rounded fill drawn.
  EXPECT_EQ(fills[1]->rect, (Rect{109, 105, 137, 127}));
  EXPECT_EQ(fills[1]->radius_x, 2);
  EXPECT_EQ(fills[1]->colour, MixColour(surface.Colour(ThemeColour::Accent), -0.35f));
  // Ctrl+X cuts "hell", leaving "o".
  Key(keys::kX, true);
  EXPECT_TRUE(Draw());
  EXPECT_EQ(text, L"o");
  Key(keys::kA, true);
  Draw();
  Type(L"new");
  // Key left ctrl set from Ctrl+A; clearing it lets "new" be read as text that replaces the
  // selection.
  input.ctrl = false;
  EXPECT_TRUE(Draw());
  EXPECT_EQ(text, L"new");
  const int writes = clipboard.writes;
  // Nothing is selected now, so copy must not write; the write count checks this.
  Key(keys::kC, true);  // nothing selected: the clipboard is left alone
  Draw();
  EXPECT_EQ(clipboard.writes, writes);
}

TEST_F(TextFieldTest, DoubleClickSelectsEverything) {
  text = L"some words";
  MoveTo(130, 116);
  Press();
  // A press flagged as a double-click selects all the text, so the typed "z" replaces it.
  input.double_click = true;
  Draw();
  Release();
  Draw();
  Type(L"z");
  Draw();
  EXPECT_EQ(text, L"z");
}

// Each of these keys ends focus in its own frame, so text typed in that frame is not inserted.
// Only Enter reports Submitted.
TEST_F(TextFieldTest, TabEnterAndEscapeEndEditing) {
  for (std::uint32_t key : {keys::kTab, keys::kEnter, keys::kEscape}) {
    text = L"abc";
    FocusAtEnd();
    Key(key);
    Type(L"x");  // what came after the key is not this field's
    bool submitted = false;
    Frame([&] {
      surface.TextField(kId, field, text, L"", true);
      submitted = surface.Submitted(kId);
    });
    EXPECT_EQ(surface.focus_id(), 0u) << key;
    EXPECT_EQ(text, L"abc") << key;
    EXPECT_EQ(submitted, key == keys::kEnter) << key;
  }
}

TEST_F(TextFieldTest, CharactersTypedWithCtrlAreShortcutsNotText) {
  text = L"ab";
  FocusAtEnd();
  Key(keys::kA, true);
  // The control character that a ctrl+A key produces as typed text is dropped, and the key acts as
  // select-all.
  Type(std::wstring(1, static_cast<wchar_t>(0x01)));
  Draw();
  EXPECT_EQ(text, L"ab");
  input.ctrl = false;
  Type(L"c\x7F\x08");
  Draw();
  EXPECT_EQ(text, L"c") << "select-all then typing replaced it; DEL and BS codes are dropped";
}

// Ctrl together with Alt, as an AltGr key sends, still inserts the typed character.
TEST_F(TextFieldTest, AltGrCharactersAreText) {
  text = L"me";
  FocusAtEnd();
  input.ctrl = true;
  input.alt = true;
  Type(L"@");
  EXPECT_TRUE(Draw());
  EXPECT_EQ(text, L"me@");
}

// Drawing disabled drops the focus. A press then neither refocuses nor shows the I-beam, and the
// text is drawn dim.
TEST_F(TextFieldTest, DisabledFieldLosesFocusAndTakesNoPress) {
  text = L"abc";
  FocusAtEnd();
  Draw(false);
  EXPECT_EQ(surface.focus_id(), 0u);
  MoveTo(120, 116);
  Press();
  Draw(false);
  EXPECT_EQ(surface.focus_id(), 0u);
  EXPECT_EQ(surface.cursor(), CursorShape::Arrow);
  EXPECT_EQ(TextOp()->colour, surface.Colour(ThemeColour::TextDim));
}

// With the field empty the placeholder is drawn dim. Hover switches the cursor to the I-beam and
// the border to BorderHover, and leaving the window switches back to the arrow.
TEST_F(TextFieldTest, HoverShowsTheIBeamAndBorder) {
  MoveTo(120, 116);
  Draw();
  EXPECT_EQ(surface.cursor(), CursorShape::IBeam);
  const auto borders = canvas.Find(DrawOp::Kind::StrokeRoundedRect);
  ASSERT_EQ(borders.size(), 1u);
  EXPECT_EQ(borders[0]->colour, surface.Colour(ThemeColour::BorderHover));
  EXPECT_EQ(canvas.FindText(L"name")->colour, surface.Colour(ThemeColour::TextDim)) << "the placeholder";
  LeaveWindow();
  Draw();
  EXPECT_EQ(surface.cursor(), CursorShape::Arrow);
}

// With focus the border is the accent colour at width 1.6, and the placeholder is hidden even
// though the text is empty.
TEST_F(TextFieldTest, FocusedFieldBorderAndNoPlaceholder) {
  FocusAtEnd();
  const auto borders = canvas.Find(DrawOp::Kind::StrokeRoundedRect);
  ASSERT_EQ(borders.size(), 1u);
  EXPECT_EQ(borders[0]->colour, surface.Colour(ThemeColour::Accent));
  EXPECT_FLOAT_EQ(borders[0]->width, 1.6f);
  EXPECT_EQ(canvas.FindText(L"name"), nullptr);
}

// The caret sits after three 7 px characters at 109 + 21 and spans y 106 to 126. The blink toggles
// every 530 ms from the focus time: shown until 1529, hidden from 1530, shown again at 2060.
// NextAnimationMs reports the next toggle.
TEST_F(TextFieldTest, CaretBlinksAndTheSurfaceSaysWhenToDrawNext) {
  text = L"abc";
  input.now_ms = 1000;
  FocusAtEnd();  // blink starts at 1000
  ASSERT_NE(CaretOp(), nullptr);
  EXPECT_FLOAT_EQ(CaretOp()->from.x, 109 + 21);
  EXPECT_FLOAT_EQ(CaretOp()->from.y, 106);
  EXPECT_FLOAT_EQ(CaretOp()->to.y, 126);
  EXPECT_EQ(surface.NextAnimationMs(), 1530);
  input.now_ms = 1529;
  Draw();
  EXPECT_NE(CaretOp(), nullptr);
  input.now_ms = 1530;
  Draw();
  EXPECT_EQ(CaretOp(), nullptr);
  EXPECT_EQ(surface.NextAnimationMs(), 2060);
  input.now_ms = 2060;
  Draw();
  EXPECT_NE(CaretOp(), nullptr);
  // Typing restarts the blink.
  input.now_ms = 2600;
  Type(L"d");
  Draw();
  EXPECT_NE(CaretOp(), nullptr);
  EXPECT_EQ(surface.NextAnimationMs(), 3130);
  surface.SetFocus(0);
  Draw();
  EXPECT_EQ(surface.NextAnimationMs(), -1);
}

TEST_F(TextFieldTest, DragSelectsAndScrolls) {
  // 120 is 3 px from the boundary after two characters (123) and 4 px from the one after one
  // (116), so the press anchors at 2.
  text = std::wstring(50, L'w');  // 350 px in a 183 px area
  MoveTo(120, 116);
  Press();
  Draw();
  EXPECT_NE(CaretOp(), nullptr);
  // Right of the area: 8 px more scroll per frame, the caret following the mouse.
  MoveTo(295, 116);
  float origin = 109;
  for (int i = 0; i < 3; ++i) {
    Draw();
    EXPECT_LT(TextOp()->rect.left, origin) << "frame " << i;
    origin = TextOp()->rect.left;
  }
  input.now_ms += 600;  // while drag-selecting the caret shows regardless of the blink
  Draw();
  EXPECT_NE(CaretOp(), nullptr);
  // Left of it: back, never below 0.
  MoveTo(50, 116);
  for (int i = 0; i < 10; ++i) Draw();
  EXPECT_FLOAT_EQ(TextOp()->rect.left, 109);
  Release();
  Key(keys::kC, true);
  Draw();
  EXPECT_EQ(clipboard.text, std::wstring(2, L'w')) << "selected from the press (after 2 chars) back to the start";
}

// 40 characters make 280 px against a 183 px area.
TEST_F(TextFieldTest, ScrollKeepsTheCaretInsideAndTheFieldFull) {
  text = std::wstring(40, L'a');  // 280 px
  FocusAtEnd();
  // Caret at 280 must sit at least 4 inside the right edge (292): origin <= 292 - 4 - 280.
  EXPECT_FLOAT_EQ(TextOp()->rect.left, 8);
  EXPECT_FLOAT_EQ(CaretOp()->from.x, 288);
  Key(keys::kHome);
  Draw();
  EXPECT_FLOAT_EQ(TextOp()->rect.left, 109) << "the caret at 0 brings the start back";
  Key(keys::kEnd);
  Draw();
  // The run of a's is one word, so the whole text goes. The caret back at 109 shows that no scroll
  // remains.
  Key(keys::kBackspace, true);  // the whole run goes: no blank space is left scrolled
  Draw();
  EXPECT_TRUE(text.empty());
  EXPECT_FLOAT_EQ(CaretOp()->from.x, 109);
  // The text area is clipped 2 wider than itself.
  ASSERT_TRUE(CaretOp()->has_clip);
  // The clip is the text area 109 to 292 widened by 2 on each side, over the full field height.
  EXPECT_EQ(CaretOp()->clip, (Rect{107, 100, 294, 132}));
}

TEST_F(TextFieldTest, FocusMovesBetweenFields) {
  std::wstring other = L"second";
  text = L"first";
  FocusAtEnd();
  // The second field is the first moved down by 100. x 118 is nearer the boundary after one
  // character (116) than after two (123), so the caret goes to 1.
  MoveTo(118, 216);  // after the first character of the second field
  Press();
  Frame([&] {
    surface.TextField(kId, field, text, L"", true);
    surface.TextField(kId + 1, field.Offset(0, 100), other, L"", true);
  });
  EXPECT_EQ(surface.focus_id(), kId + 1);
  Release();
  Type(L"!");
  Frame([&] {
    surface.TextField(kId, field, text, L"", true);
    surface.TextField(kId + 1, field.Offset(0, 100), other, L"", true);
  });
  EXPECT_EQ(text, L"first");
  // Focus moved on the press, so the "!" goes into the second field at index 1.
  EXPECT_EQ(other, L"s!econd");
}

TEST_F(TextFieldTest, TextChangedFromOutsideKeepsTheCaretInside) {
  text = L"a long text";
  FocusAtEnd();
  // The text is shortened from outside while the caret is at 11. The caret is clamped to the new
  // end (2), so "c" is appended.
  text = L"ab";
  Type(L"c");
  Draw();
  EXPECT_EQ(text, L"abc");
}

}  // namespace
}  // namespace tvx::ui
