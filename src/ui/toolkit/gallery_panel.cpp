/*
 * Draws a gallery of widgets. Each frame, Draw lays out cards of live widgets bound to the panel's
 * own fields, so clicks, toggles, text and choices carry over from one frame to the next through
 * those members. DrawPreviews then draws chosen widgets on a second Surface, preview_, one frame
 * per widget, with made-up InputState that holds the mouse where a hovered, held, focused or open
 * state needs it. Every size is in DIP multiplied by the surface scale. Draw runs inside the
 * surface's current frame and also switches the surface accent between the two themes.
 */
#include "ui/toolkit/gallery_panel.h"

#include <algorithm>
#include <string>

namespace tvx::ui {

namespace {

// Widget ids of the gallery; previews reuse the same numbers on their own surface.
enum : WidgetId {
  kDefaultAccentId = 1000,
  kLightAccentId,
  kButtonId,
  kPrimaryId,
  kDisabledId,
  kPrimaryDisabledId,
  kTabSelectedId,
  kTabId,
  kToggleOnId,
  kToggleOffId,
  kToggleDisabledId,
  kSliderId,
  kDropdownId,
  kDropdownDisabledId,
  kDropdownEmptyId,
  kNameFieldId,
  kDigitsFieldId,
  kDisabledFieldId,
  kColourId,  // a colour picker: kColorPickerIds ids
  kBottomDropdownId = kColourId + kColorPickerIds,
  kBottomColourId,  // a colour picker too, the last ids of the gallery
};

}  // namespace

// The live dropdowns and the popup preview share these five entries; the empty-list dropdown
// passes {} instead.
GalleryPanel::GalleryPanel()
    : items_{L"Sharp and fast", L"Balanced", L"Light on the network", L"Lowest", L"Custom"} {}

void GalleryPanel::Draw(Surface& surface, const Rect& area) {
  // Every size below is DIP times s; at scale 1.5 the 16 DIP padding is 24 pixels and a 34 DIP row
  // is 51.
  const float s = surface.scale();
  const float pad = 16 * s;
  const float row = 34 * s;
  float x = area.left + pad;
  float y = area.top + pad;

  surface.Text(L"Widget gallery", {x, y, area.right - pad, y + 28 * s}, TextStyle::Title);
  y += 36 * s;
  // TabButton returns true on a click, so the two tabs act as a radio choice for light_accent_.
  if (surface.TabButton(kDefaultAccentId, Rect::FromSize(x, y, 140 * s, 30 * s), L"Default accent", !light_accent_)) {
    light_accent_ = false;
  }
  if (surface.TabButton(kLightAccentId, Rect::FromSize(x + 148 * s, y, 140 * s, 30 * s), L"Light accent",
                        light_accent_)) {
    light_accent_ = true;
  }
  const std::uint32_t accent = light_accent_ ? kLightAccent : kDefaultAccent;
  // Compares with Opaque(accent) so that SetAccent runs only when the switch changes, not on every
  // frame.
  if (surface.Colour(ThemeColour::Accent) != Opaque(accent)) surface.SetAccent(accent);
  y += 44 * s;

  // Two cards per row, each half the width left after three paddings, but never narrower than 200
  // DIP; an 800-pixel area at scale 1 gives (800 - 48) / 2 = 376.
  const float card_w = std::max((area.Width() - 3 * pad) / 2, 200 * s);
  // Buttons and tabs.
  Rect card = Rect::FromSize(x, y, card_w, 196 * s);
  surface.Card(card, L"BUTTONS");
  float cy = card.top + 36 * s;
  const float cx = card.left + 14 * s;
  // Both live buttons count their clicks into clicks_, which the text at the bottom of the card
  // shows.
  if (surface.Button(kButtonId, Rect::FromSize(cx, cy, 110 * s, 30 * s), L"Button")) ++clicks_;
  if (surface.Button(kPrimaryId, Rect::FromSize(cx + 118 * s, cy, 110 * s, 30 * s), L"Primary", true)) ++clicks_;
  cy += row + 4 * s;
  // The last argument false makes these buttons disabled, so their results are ignored.
  surface.Button(kDisabledId, Rect::FromSize(cx, cy, 110 * s, 30 * s), L"Disabled", false, false);
  surface.Button(kPrimaryDisabledId, Rect::FromSize(cx + 118 * s, cy, 110 * s, 30 * s), L"Primary off", true, false);
  cy += row + 4 * s;
  surface.TabButton(kTabSelectedId, Rect::FromSize(cx, cy, 110 * s, 30 * s), L"Selected", true);
  surface.TabButton(kTabId, Rect::FromSize(cx + 118 * s, cy, 110 * s, 30 * s), L"Not selected", false);
  cy += row + 4 * s;
  surface.Text(L"Clicks: " + std::to_wstring(clicks_), Rect::FromSize(cx, cy, card_w - 28 * s, 24 * s),
               TextStyle::SmallSecondary);

  // Toggles and slider.
  card = Rect::FromSize(x + card_w + pad, y, card_w, 196 * s);
  surface.Card(card, L"TOGGLES AND SLIDER");
  cy = card.top + 36 * s;
  // The right-hand cards use tx and tw, the card's inner left edge and width inside margins of 14
  // DIP on each side.
  const float tx = card.left + 14 * s;
  const float tw = card_w - 28 * s;
  surface.Toggle(kToggleOnId, Rect::FromSize(tx, cy, tw, 26 * s), L"Switched on", toggle_on_);
  cy += 30 * s;
  surface.Toggle(kToggleOffId, Rect::FromSize(tx, cy, tw, 26 * s), L"Switched off", toggle_off_);
  cy += 30 * s;
  // A local that is reset to true every frame, so the disabled toggle always shows on, whatever
  // the surface writes to it.
  bool disabled_value = true;
  surface.Toggle(kToggleDisabledId, Rect::FromSize(tx, cy, tw, 26 * s), L"Disabled", disabled_value, false);
  cy += 34 * s;
  // The slider stops 50 DIP short of the card edge, leaving room for the percentage drawn
  // right-aligned beside it.
  surface.Slider(kSliderId, Rect::FromSize(tx, cy, tw - 50 * s, 26 * s), slider_, 0, 100);
  surface.Text(std::to_wstring(slider_) + L"%", Rect::FromSize(tx + tw - 44 * s, cy, 44 * s, 26 * s), TextStyle::Body,
               TextAlign::Right);

  y += 196 * s + pad;
  // Text and choices.
  card = Rect::FromSize(x, y, card_w, 196 * s);
  surface.Card(card, L"TEXT");
  cy = card.top + 36 * s;
  surface.TextField(kNameFieldId, Rect::FromSize(cx, cy, card_w - 28 * s, 32 * s), name_, L"your name");
  cy += 40 * s;
  // The trailing arguments make this the digits-only field of at most five characters that the
  // label beside it describes.
  surface.TextField(kDigitsFieldId, Rect::FromSize(cx, cy, 120 * s, 32 * s), digits_, L"port", true, true, 5);
  surface.Text(L"digits only, at most 5", Rect::FromSize(cx + 128 * s, cy, card_w - 156 * s, 32 * s),
               TextStyle::SmallDim);
  cy += 40 * s;
  surface.TextField(kDisabledFieldId, Rect::FromSize(cx, cy, card_w - 28 * s, 32 * s), disabled_text_, L"", false);

  card = Rect::FromSize(x + card_w + pad, y, card_w, 196 * s);
  surface.Card(card, L"CHOICES");
  cy = card.top + 36 * s;
  surface.Dropdown(kDropdownId, Rect::FromSize(tx, cy, tw - 60 * s, 32 * s), items_, choice_);
  surface.ColorPicker(kColourId, Rect::FromSize(tx + tw - 46 * s, cy, 46 * s, 32 * s), colour_);
  cy += 40 * s;
  // Locals reset every frame: the disabled dropdown always shows item 2, "Light on the network".
  int fixed = 2;
  surface.Dropdown(kDropdownDisabledId, Rect::FromSize(tx, cy, tw - 60 * s, 32 * s), items_, fixed, false);
  cy += 40 * s;
  // Index 7 is past the end of an empty list, so this dropdown runs with no items and a choice
  // that is out of range.
  int none = 7;
  surface.Dropdown(kDropdownEmptyId, Rect::FromSize(tx, cy, tw - 84 * s, 32 * s), {}, none);
  surface.Text(L"empty list", Rect::FromSize(tx + tw - 76 * s, cy, 76 * s, 32 * s), TextStyle::SmallDim);

  y += 196 * s + pad;
  // The previews take the rest of the area below the second row of cards.
  DrawPreviews(surface, {x, y, area.right - pad, area.bottom - pad});

  // Live popups near the bottom edge: they open above their boxes.
  const float bottom = area.bottom - pad - 32 * s;
  // The dropdown ends 60 DIP left of the right padding, which leaves a 14 DIP gap before the 46
  // DIP picker.
  surface.Dropdown(kBottomDropdownId, Rect::FromSize(area.right - pad - 280 * s, bottom, 220 * s, 32 * s), items_,
                   bottom_choice_);
  surface.ColorPicker(kBottomColourId, Rect::FromSize(area.right - pad - 46 * s, bottom, 46 * s, 32 * s),
                      bottom_colour_);
}

void GalleryPanel::DrawPreviews(Surface& surface, const Rect& area) {
  const float s = surface.scale();
  surface.Text(L"Held still: hovered, held, focused, open", Rect::FromSize(area.left, area.top, area.Width(), 24 * s),
               TextStyle::SmallSecondary);
  // The previews take the live surface's theme, so the accent switch reaches them too.
  preview_.SetTheme(surface.theme());
  const InputState& live = surface.input();
  const float y = area.top + 30 * s;

  // One preview frame per widget, each with the mouse held where that state needs it.
  auto frame = [&](const Rect& target, bool hover, bool held, auto&& draw) {
    InputState input;
    input.scale = s;
    input.now_ms = live.now_ms;
    input.inside = hover;
    // A hovered frame puts the mouse on the widget's centre; otherwise -1, -1, the value for a
    // mouse that has left the window.
    input.mouse_x = hover ? target.Centre().x : -1;
    input.mouse_y = hover ? target.Centre().y : -1;
    // Held sets both pressed and button_down, as on the frame in which the button went down.
    input.pressed = held;
    input.button_down = held;
    preview_.BeginFrame(surface.canvas(), input, surface.width(), surface.height(), false);
    draw();
    preview_.EndFrame();
  };

  // Five previews in a row, 118 DIP apart: a 110 DIP widget plus an 8 DIP gap.
  Rect r = Rect::FromSize(area.left, y, 110 * s, 30 * s);
  frame(r, true, false, [&] { preview_.Button(kButtonId, r, L"Hovered"); });
  r = r.Offset(118 * s, 0);
  frame(r, true, true, [&] { preview_.Button(kButtonId, r, L"Held"); });
  r = r.Offset(118 * s, 0);
  frame(r, true, false, [&] { preview_.Button(kPrimaryId, r, L"Hovered", true); });
  r = r.Offset(118 * s, 0);
  frame(r, true, true, [&] { preview_.Button(kPrimaryId, r, L"Held", true); });
  r = r.Offset(118 * s, 0);
  frame(r, true, false, [&] { preview_.TabButton(kTabId, r, L"Hovered tab", false); });

  const float y2 = y + 40 * s;
  Rect field = Rect::FromSize(area.left, y2, 220 * s, 32 * s);
  frame(field, false, false, [&] {
    // Focus is set inside the frame before the field draws, so the field draws focused; its text
    // is a local, so edits never persist.
    preview_.SetFocus(kNameFieldId);
    std::wstring text = L"focused field";
    preview_.TextField(kNameFieldId, field, text, L"", true);
  });
  Rect toggle = Rect::FromSize(field.right + 12 * s, y2, 180 * s, 32 * s);
  frame(toggle, true, false, [&] {
    bool off = false;
    preview_.Toggle(kToggleOffId, toggle, L"Hovered toggle", off);
  });

  // Popups held open next to the bottom edge of the area: the list opens above its box.
  const float bottom = std::max(area.bottom - 32 * s, y2 + 40 * s);
  Rect box = Rect::FromSize(area.left, bottom, 220 * s, 32 * s);
  frame(box, false, false, [&] {
    // The popup is opened and closed within a single frame, so it shows open in that frame's
    // picture but does not stay open on preview_.
    preview_.OpenPopup(kDropdownId);
    int choice = 1;
    preview_.Dropdown(kDropdownId, box, items_, choice);
    preview_.ClosePopup();
  });
}

}  // namespace tvx::ui
