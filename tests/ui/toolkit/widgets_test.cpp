// Buttons, toggle, slider, dropdown and colour picker: behaviour and the looks that carry meaning.
#include <array>
#include <vector>

#include "surface_fixture.h"
#include "ui/toolkit/hsv.h"

namespace tvx::ui {
namespace {

using testing::SurfaceTest;

// Each case sets hover and held state, draws one button and checks its single fill, its radius of
// 6, its label colour and whether it has an outline. Primaries draw no stroke, the others exactly
// one.
TEST_F(SurfaceTest, ButtonLooks) {
  const Rect r{100, 100, 200, 130};
  struct Case {
    const char* name;
    bool primary, enabled, hover, held;
    std::uint32_t fill;
    std::uint32_t label;
  };
  // The green's OnAccent is the dark 0xFF0C1210, but mixing it 0.15 or 0.55 toward black drops its
  // luminance enough that held and disabled primaries get white labels.
  const std::uint32_t accent = surface.Colour(ThemeColour::Accent);  // the default green: dark labels
  const Case cases[] = {
      {"normal", false, true, false, false, surface.Colour(ThemeColour::Control), surface.Colour(ThemeColour::Text)},
      {"hovered", false, true, true, false, surface.Colour(ThemeColour::ControlHover),
       surface.Colour(ThemeColour::Text)},
      {"held", false, true, true, true, surface.Colour(ThemeColour::Control), surface.Colour(ThemeColour::Text)},
      {"disabled", false, false, true, false, surface.Colour(ThemeColour::Inset), surface.Colour(ThemeColour::TextDim)},
      {"primary", true, true, false, false, accent, 0xFF0C1210},
      {"primary hovered", true, true, true, false, MixColour(accent, 0.15f), 0xFF0C1210},
      {"primary held", true, true, true, true, MixColour(accent, -0.15f), 0xFFFFFFFF},  // darker: white label
      {"primary disabled", true, false, false, false, MixColour(accent, -0.55f), 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // (150, 115) lies inside r, which spans 100..200 by 100..130.
    if (c.hover) MoveTo(150, 115); else LeaveWindow();
    // Pressed and held in the same frame makes the button active, as a real press would.
    input.pressed = c.held;
    input.button_down = c.held;
    Frame([&] { surface.Button(9, r, L"Go", c.primary, c.enabled); });
    const auto fills = canvas.Find(DrawOp::Kind::FillRoundedRect);
    ASSERT_EQ(fills.size(), 1u) << c.name;
    EXPECT_EQ(fills[0]->colour, c.fill) << c.name;
    EXPECT_EQ(fills[0]->radius_x, 6) << c.name;
    ASSERT_NE(canvas.FindText(L"Go"), nullptr);
    EXPECT_EQ(canvas.FindText(L"Go")->colour, c.label) << c.name;
    EXPECT_EQ(canvas.Find(DrawOp::Kind::StrokeRoundedRect).size(), c.primary ? 0u : 1u) << c.name;
    input.button_down = false;
    input.released = true;
    // A release frame with nothing drawn ends the press, so no active state carries into the next
    // case.
    Frame([] {});
  }
}

TEST_F(SurfaceTest, PrimaryButtonColourOverrideIsOpaque) {
  // The override 0x00FF5C6B has alpha 0, yet the fill comes out with alpha 0xFF.
  Frame([&] { surface.Button(9, {0, 0, 100, 30}, L"Stop", true, true, 0x00FF5C6B); });
  EXPECT_EQ(canvas.Find(DrawOp::Kind::FillRoundedRect)[0]->colour, 0xFFFF5C6Bu);
}

TEST_F(SurfaceTest, ToggleFlipsOnClick) {
  const Rect r{10, 10, 200, 36};
  bool value = false;
  MoveTo(150, 20);  // over the label, not the track: the whole rect is the target
  Press();
  bool flipped = true;
  // The press frame alone does not flip: the toggle reports true only on the frame with the
  // release.
  Frame([&] { flipped = surface.Toggle(3, r, L"Sound", value); });
  EXPECT_FALSE(flipped);
  Release();
  Frame([&] { flipped = surface.Toggle(3, r, L"Sound", value); });
  EXPECT_TRUE(flipped);
  EXPECT_TRUE(value);
  // On: the knob sits 3 in from the track's right end (track 10..44, knob radius 6.5).
  const auto knobs = canvas.Find(DrawOp::Kind::FillEllipse);
  ASSERT_EQ(knobs.size(), 1u);
  // Track left is 10 and right 44, so the knob centre is 44 - 3 - 6.5 = 34.5; y 23 is the middle
  // of 10..36.
  EXPECT_FLOAT_EQ(knobs[0]->from.x, 44 - 3 - 6.5f);
  EXPECT_FLOAT_EQ(knobs[0]->from.y, 23);
  EXPECT_EQ(knobs[0]->colour, 0xFF10141Au) << "dark knob on a light accent";
  // Disabled: no flip.
  Press();
  Frame([&] { flipped = surface.Toggle(3, r, L"Sound", value, false); });
  Release();
  Frame([&] { flipped = surface.Toggle(3, r, L"Sound", value, false); });
  EXPECT_FALSE(flipped);
  EXPECT_TRUE(value);
  // A disabled toggle draws its knob in TextDim instead of the accent-based dark knob.
  EXPECT_EQ(canvas.Find(DrawOp::Kind::FillEllipse)[0]->colour, surface.Colour(ThemeColour::TextDim));
}

// Each case presses at x 100, drags to c.x on the next frame and checks the value set there; the
// drag keeps tracking past both ends, where values clamp.
TEST_F(SurfaceTest, SliderFollowsTheDragWithRounding) {
  // Track from 18 to 218 (200 wide) for min 0, max 7: each step is 28.57 px.
  const Rect r{10, 100, 226, 130};
  struct Case {
    float x;
    int min, max;
    int expected;
  } cases[] = {
      {18, 0, 7, 0},      {218, 0, 7, 7},      {-50, 0, 7, 0},       {900, 0, 7, 7},
      {118, 0, 7, 4},     // 3.5 rounds away from zero
      {118, -7, 0, -4},   // -3.5 rounds away from zero
      {117.9f, 0, 7, 3},  {60, 0, 100, 21},
  };
  for (const Case& c : cases) {
    // The start value sits inside each range and differs from the expected one, so changed must be
    // true on the drag frame.
    int value = c.min == 0 ? 1 : -1;
    MoveTo(100, 115);
    Press();
    // This press frame may already move the value; before is read after it, so only the drag frame
    // is judged.
    Frame([&] { surface.Slider(4, r, value, c.min, c.max); });
    MoveTo(c.x, 115);
    bool changed = false;
    const int before = value;
    // For x 118 in -7..0: offset 100 / 200 * 7 = 3.5, giving -7 + 3.5 = -3.5, rounded away from
    // zero to -4. Rounding the offset first would give -3 instead.
    Frame([&] { changed = surface.Slider(4, r, value, c.min, c.max); });
    EXPECT_EQ(value, c.expected) << c.x << " in " << c.min << ".." << c.max;
    EXPECT_EQ(changed, before != value);
    Release();
    Frame([&] { surface.Slider(4, r, value, c.min, c.max); });
  }
}

// With no span to map, the slider draws nothing and never takes the press.
TEST_F(SurfaceTest, SliderWithMinEqualMaxDoesNothing) {
  int value = 5;
  MoveTo(100, 115);
  Press();
  bool changed = true;
  Frame([&] { changed = surface.Slider(4, {10, 100, 226, 130}, value, 3, 3); });
  EXPECT_FALSE(changed);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(canvas.ops().size(), 1u) << "nothing but the frame's clear";
  EXPECT_EQ(surface.active_id(), 0u);
}

TEST_F(SurfaceTest, SliderClampsAStoredValue) {
  int value = 250;
  // No input at all: 250 is written back as 100 just by drawing.
  Frame([&] { surface.Slider(4, {10, 100, 226, 130}, value, 10, 100); });
  EXPECT_EQ(value, 100);
  // The knob is drawn at the track's right end.
  EXPECT_FLOAT_EQ(canvas.Find(DrawOp::Kind::FillEllipse)[0]->from.x, 218);
}

class DropdownTest : public SurfaceTest {
 protected:
  // Draws the dropdown for one frame and returns whether the user changed the selection in it.
  bool Draw(int& selected, bool enabled = true) {
    bool changed = false;
    Frame([&] { changed = surface.Dropdown(20, box, items, selected, enabled); });
    return changed;
  }
  // Press frame then release frame, as one click.
  void Click(float x, float y, int& selected) {
    MoveTo(x, y);
    Press();
    Draw(selected);
    Release();
    Draw(selected);
  }
  Rect box{100, 100, 300, 132};
  std::vector<std::wstring> items{L"One", L"Two", L"Three"};
};

TEST_F(DropdownTest, OpensBelowAndPicksARow) {
  int selected = 0;
  Click(150, 110, selected);
  EXPECT_EQ(surface.capture_id(), 20u);
  // The popup starts 4 below the box and is 3 × 28 = 84 high, 136..220.
  EXPECT_EQ(surface.DropdownPopupRect(box, 3), (Rect{100, 136, 300, 220}));
  // Row 2 starts at 136 + 56.
  MoveTo(150, 136 + 56 + 1);
  Press();
  bool changed = false;
  // The row is picked on the press itself, which also closes the popup and clears capture and
  // focus.
  Frame([&] { changed = surface.Dropdown(20, box, items, selected); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(surface.capture_id(), 0u);
  EXPECT_EQ(surface.focus_id(), 0u);
}

TEST_F(DropdownTest, PickingTheSelectedRowClosesWithoutChange) {
  int selected = 1;
  Click(150, 110, selected);
  // 136 + 28 + 5 lands in row 1, already selected.
  MoveTo(150, 136 + 28 + 5);
  Press();
  EXPECT_FALSE(Draw(selected));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(surface.capture_id(), 0u);
}

TEST_F(DropdownTest, ClickOnTheBoxAgainCloses) {
  int selected = 0;
  Click(150, 110, selected);
  Click(150, 110, selected);
  EXPECT_EQ(surface.capture_id(), 0u);
}

TEST_F(DropdownTest, OpensAboveNearTheBottomEdge) {
  Resize(800, 300);
  // Window 300 high: below would end at 266 + 84 = 350, past 300 - 8, so the popup goes above,
  // ending 4 over the box at 226 and starting at 142.
  box = {100, 230, 300, 262};  // below: 266 + 84 = 350 > 292
  EXPECT_EQ(surface.DropdownPopupRect(box, 3), (Rect{100, 142, 300, 226}));
  box = {100, 200, 300, 232};  // below ends at 320 - 4 = 236 + 84 = 320: too close
  EXPECT_EQ(surface.DropdownPopupRect(box, 3).bottom, 196);
  box = {100, 100, 300, 132};  // room below
  EXPECT_EQ(surface.DropdownPopupRect(box, 3), (Rect{100, 136, 300, 220}));
  // Never above y = 8.
  Resize(800, 100);
  box = {100, 40, 300, 72};
  // Above would start at 36 - 84 = -48, so the top is held at 8 and the 84-row height kept, ending
  // at 92.
  EXPECT_EQ(surface.DropdownPopupRect(box, 3), (Rect{100, 8, 300, 92}));
  // Long lists stop at 280 high.
  Resize(800, 1000);
  // 50 rows × 28 would be 1400; the height stops at 280, ten rows.
  EXPECT_EQ(surface.DropdownPopupRect(box, 50).Height(), 280);
}

TEST_F(DropdownTest, PopupIsDrawnLastAndOnTop) {
  Resize(800, 300);
  box = {100, 230, 300, 262};
  int selected = 1;
  Click(150, 240, selected);
  MoveTo(150, 142 + 3);  // over row 0
  Frame([&] {
    // The popup's rows are deferred until the frame ends, so the card drawn afterwards still lands
    // under them.
    surface.Dropdown(20, box, items, selected);
    surface.Card({0, 0, 800, 300}, L"drawn after the dropdown");
  });
  const auto& ops = canvas.ops();
  const DrawOp* card_title = canvas.FindText(L"drawn after the dropdown");
  const DrawOp* row = canvas.FindText(L"Three");
  ASSERT_NE(card_title, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_GT(row - ops.data(), card_title - ops.data()) << "popup rows come after the later content";
  // Index 1 skips the box's own "Two" label and picks the popup row, drawn in the accent as the
  // selected one.
  EXPECT_EQ(canvas.FindText(L"Two", 1)->colour, surface.Colour(ThemeColour::Accent)) << "the selected row";
  EXPECT_TRUE(row->has_clip);
  EXPECT_EQ(row->clip, (Rect{100, 142, 300, 226}));
  // The hovered row has a Control fill.
  bool hover_fill = false;
  for (const DrawOp* f : canvas.Find(DrawOp::Kind::FillRoundedRect)) {
    // Row 0 runs 142..170 and its hover fill is inset 3 from each side of the popup.
    if (f->rect == Rect{103, 142, 297, 170} && f->colour == surface.Colour(ThemeColour::Control)) hover_fill = true;
  }
  EXPECT_TRUE(hover_fill);
}

TEST_F(DropdownTest, EmptyListNeverOpensAndClampsTheSelection) {
  items.clear();
  int selected = 7;
  Click(150, 110, selected);
  // An out-of-range selection on an empty list is written back as 0, and the click opens nothing.
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(surface.capture_id(), 0u);
  EXPECT_EQ(canvas.Find(DrawOp::Kind::Text).size(), 0u) << "an empty box";
}

TEST_F(DropdownTest, StoredSelectionBeyondTheListIsShownAndStoredAsTheLast) {
  int selected = 7;
  // The clamp to 2 is stored, yet Draw reports no change: only a pick by the user counts.
  EXPECT_FALSE(Draw(selected));
  EXPECT_EQ(selected, 2);
  EXPECT_NE(canvas.FindText(L"Three"), nullptr);
  selected = -3;
  Draw(selected);
  EXPECT_EQ(selected, 0);
}

TEST_F(DropdownTest, WhileOpenOtherWidgetsDoNotReact) {
  int selected = 0;
  Click(150, 110, selected);
  // A press on a button elsewhere only closes the popup.
  MoveTo(550, 115);
  Press();
  bool hovered = true;
  Frame([&] {
    surface.Dropdown(20, box, items, selected);
    surface.Button(30, {500, 100, 600, 130}, L"Other");
    // ButtonBehaviour lets the hover flag be read; with the popup open the press outside only
    // closes it, so nothing hovers or becomes active.
    surface.ButtonBehaviour(31, {500, 100, 600, 130}, true, &hovered);
  });
  EXPECT_FALSE(hovered);
  EXPECT_EQ(surface.active_id(), 0u);
  EXPECT_EQ(surface.capture_id(), 0u);
  Release();
  bool clicked = true;
  // The release after that press must not count as a click either.
  Frame([&] { clicked = surface.Button(30, {500, 100, 600, 130}, L"Other"); });
  EXPECT_FALSE(clicked);
}

TEST_F(DropdownTest, DisabledNeverOpensAndClosesWhenDisabledWhileOpen) {
  int selected = 0;
  MoveTo(150, 110);
  Press();
  Draw(selected, false);
  Release();
  Draw(selected, false);
  EXPECT_EQ(surface.capture_id(), 0u);
  Click(150, 110, selected);
  ASSERT_EQ(surface.capture_id(), 20u);
  LeaveWindow();
  // Drawing the open dropdown as disabled closes it; LeaveWindow keeps the pointer out of play.
  Draw(selected, false);
  EXPECT_EQ(surface.capture_id(), 0u);
}

class ColorPickerTest : public SurfaceTest {
 protected:
  bool Draw() {
    bool changed = false;
    Frame([&] { changed = surface.ColorPicker(40, swatch, colour); });
    return changed;
  }
  void Open() {
    MoveTo(120, 110);
    Press();
    Draw();
    Release();
    Draw();
    // Opening is confirmed by the picker holding capture under its own id 40.
    ASSERT_EQ(surface.capture_id(), 40u);
  }
  Rect swatch{100, 100, 146, 132};
  std::uint32_t colour = 0xFF000000;
  // Popup at (100, 138), 236 × 214; inner from (112, 150): square 212 × 112, hue bar at y 274..288,
  // presets at y 300..328, each (212 - 49) / 8 = 20.375 wide.
};

TEST_F(ColorPickerTest, PopupPlacement) {
  Resize(800, 600);
  // The popup sits 6 below the swatch and is 236 × 214.
  EXPECT_EQ(surface.ColorPickerPopupRect(swatch), (Rect{100, 138, 336, 352}));
  // Near the bottom: above the swatch.
  Resize(800, 400);
  swatch = {100, 300, 146, 332};
  // Below would end at 338 + 214 = 552, past 400, so it ends 6 above the swatch at 294 and starts
  // at 80.
  EXPECT_EQ(surface.ColorPickerPopupRect(swatch), (Rect{100, 80, 336, 294}));
  // Near the right edge: kept inside; in a tiny window never closer than 8 to top and left.
  Resize(300, 400);
  // Pushed left so its right edge meets the window's right edge.
  EXPECT_EQ(surface.ColorPickerPopupRect(swatch).right, 300);
  Resize(100, 100);
  EXPECT_EQ(surface.ColorPickerPopupRect(swatch).left, 8);
  EXPECT_EQ(surface.ColorPickerPopupRect(swatch).top, 8);
}

TEST_F(ColorPickerTest, HueBarTintsBlackVisibly) {
  Open();
  // x 218 is halfway along the 212-wide bar, so the hue is 180.
  MoveTo(112 + 212 * 0.5f, 280);  // hue 180
  Press();
  EXPECT_TRUE(Draw());
  const Hsv hsv = ToHsv(colour);
  // Black has no visible hue, so a pick on the bar must also lift value and saturation off zero
  // for the tint to show.
  EXPECT_GE(hsv.value, 0.05f);
  EXPECT_GE(hsv.saturation, 0.02f);
  EXPECT_NEAR(hsv.hue, 180, 1);
  // The hue bar drags under the picker's id plus two, the square under plus one.
  EXPECT_EQ(surface.active_id(), 42u);
  // Dragging on keeps following the bar, even outside the popup.
  MoveTo(0, 280);
  Draw();
  EXPECT_LT(ToHsv(colour).hue, 1.0f);
  Release();
  Draw();
  EXPECT_EQ(surface.capture_id(), 40u) << "still open after the drag";
}

TEST_F(ColorPickerTest, SquareOnAGreyUsesTheRememberedHue) {
  Open();
  // Set the hue to 240 (blue) on the bar, then drag the square.
  MoveTo(112 + 212 * (240.0f / 360), 280);
  Press();
  Draw();
  Release();
  Draw();
  colour = 0xFF808080;  // a grey comes in from outside: its own hue is meaningless
  MoveTo(323.9f, 150);  // full saturation and value (the square is half-open)
  Press();
  Draw();
  EXPECT_EQ(surface.active_id(), 41u);
  // Top edge and x just under 324 give saturation 1 and value 1; with the bar's remembered hue 240
  // this is pure blue, not the grey's hue 0.
  EXPECT_EQ(colour, 0xFF0000FFu);
}

TEST_F(ColorPickerTest, SquareKeepsTheColoursOwnHue) {
  colour = 0xFFFF0000;
  Open();
  MoveTo(112 + 106, 150 + 56);  // saturation 0.5, value 0.5
  Press();
  Draw();
  // 106 of 212 and 56 of 112 are both halfway, with red's own hue 0 kept.
  EXPECT_EQ(colour, FromHsv({0, 0.5f, 0.5f}));
}

TEST_F(ColorPickerTest, PresetsAndPressesInsideKeepItOpen) {
  Open();
  // Presets are 20.375 wide with gaps of 49 / 7 = 7, so the second spans 139.375 to 159.75.
  MoveTo(145, 310);  // the second preset: 139.4 to 159.8
  Press();
  EXPECT_TRUE(Draw());
  EXPECT_EQ(colour, 0xFF3FA9FFu);
  Release();
  Draw();
  // A press in the popup's margin is the popup's.
  MoveTo(105, 145);
  Press();
  // (105, 145) is inside the popup but outside the inner area: no change and still open.
  EXPECT_FALSE(Draw());
  EXPECT_EQ(surface.capture_id(), 40u);
  Release();
  Draw();
  // A press outside closes it.
  MoveTo(700, 500);
  Press();
  Draw();
  EXPECT_EQ(surface.capture_id(), 0u);
}

TEST_F(ColorPickerTest, PopupIsPaintedFromBitmapsAndSurvivesDeviceLoss) {
  colour = 0xFFFF0000;
  Open();
  LeaveWindow();
  Draw();
  const auto bitmaps = canvas.Find(DrawOp::Kind::Bitmap);
  ASSERT_EQ(bitmaps.size(), 2u);  // the square and the hue bar
  EXPECT_EQ(bitmaps[0]->rect, (Rect{112, 150, 324, 262}));
  const auto* square = canvas.BitmapPixels(bitmaps[0]->bitmap);
  ASSERT_NE(square, nullptr);
  // Front is top-left; [63] being top-right means the square's bitmap rows are 64 pixels wide.
  EXPECT_EQ(square->front(), 0xFFFFFFFFu) << "top-left: no saturation, full value";
  EXPECT_EQ((*square)[63], 0xFFFF0000u) << "top-right: the remembered hue";
  EXPECT_EQ(square->back(), 0xFF000000u);
  // The current point is marked black then white.
  const auto rings = canvas.Find(DrawOp::Kind::StrokeEllipse);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0]->colour, 0xFF000000u);
  EXPECT_EQ(rings[1]->colour, 0xFFFFFFFFu);
  // For red, saturation 1 and value 1 put the marker at the square's top-right corner (324, 150).
  EXPECT_FLOAT_EQ(rings[0]->from.x, 324);
  EXPECT_FLOAT_EQ(rings[0]->from.y, 150);
  canvas.LoseDevice();
  Draw();
  // After the device is lost both bitmaps are made again, and the canvas still holds only two.
  EXPECT_EQ(canvas.bitmap_count(), 2u);
  EXPECT_EQ(canvas.Find(DrawOp::Kind::Bitmap).size(), 2u);
}

}  // namespace
}  // namespace tvx::ui
