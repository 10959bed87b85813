// The simple widgets: card, buttons, toggle and slider.
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/toolkit/surface.h"

namespace tvx::ui {

// Draws a filled, outlined rounded panel using the theme's card radius times the DPI scale. A
// non-empty title goes in a band inset 14 scaled units from each side and running from 6 to 30
// units below the top. At scale 1.5, for example, that band spans 9 to 45 pixels down.
void Surface::Card(const Rect& rect, std::wstring_view title) {
  const float s = scale_;
  FillRoundedRect(rect, theme_.card_radius * s, theme_[ThemeColour::Control]);
  DrawRoundedRect(rect, theme_.card_radius * s, theme_[ThemeColour::Border], 1);
  if (!title.empty()) {
    Text(title, {rect.left + 14 * s, rect.top + 6 * s, rect.right - 14 * s, rect.top + 30 * s}, TextStyle::Small,
         TextAlign::Left, theme_[ThemeColour::TextSecondary]);
  }
}

// Returns true only on a frame in which ButtonBehaviour reports a click. Everything else here
// chooses colours from the enabled, held and hovered states. A primary fill is darkened 55 % when
// disabled, else 15 % while held, else lightened 15 % on hover. That order means a held button
// never shows the hover tint.
bool Surface::Button(WidgetId id, const Rect& rect, std::wstring_view label, bool primary, bool enabled,
                     std::uint32_t colour_override) {
  const float s = scale_;
  bool hovered = false;
  const bool clicked = ButtonBehaviour(id, rect, enabled, &hovered);
  // Held means this widget is the active one and the mouse button is still down, so the press
  // began on this button.
  const bool held = enabled && active_id_ == id && input_.button_down;
  const float radius = (theme_.control_radius + 2) * s;
  std::uint32_t label_colour;
  if (primary) {
    // An override of 0 selects the theme accent. Any other value is forced opaque, so a colour
    // given without alpha still draws.
    std::uint32_t fill = colour_override != 0 ? Opaque(colour_override) : theme_[ThemeColour::Accent];
    if (!enabled) {
      fill = MixColour(fill, -0.55f);
    } else if (held) {
      fill = MixColour(fill, -0.15f);
    } else if (hovered) {
      fill = MixColour(fill, 0.15f);
    }
    FillRoundedRect(rect, radius, fill);
    // The label colour is taken from the final, adjusted fill, so it follows the darken or lighten
    // step above.
    label_colour = TextOnFill(fill);
  } else {
    // A disabled secondary button shows the inset colour. The hover tint applies only while not
    // held, so pressing drops back to the plain control colour.
    const std::uint32_t fill = !enabled             ? theme_[ThemeColour::Inset]
                               : hovered && !held ? theme_[ThemeColour::ControlHover]
                                                  : theme_[ThemeColour::Control];
    FillRoundedRect(rect, radius, fill);
    DrawRoundedRect(rect, radius, hovered ? theme_[ThemeColour::BorderHover] : theme_[ThemeColour::Border], 1);
    label_colour = enabled ? theme_[ThemeColour::Text] : theme_[ThemeColour::TextDim];
  }
  // The label is centred in the rectangle after a 10-unit horizontal inset.
  Text(label, rect.Inset(10 * s, 0), TextStyle::Body, TextAlign::Centre, label_colour);
  Trace(id, "button", label, {}, enabled, rect);
  return clicked;
}

// Always enabled and returns the click. The selected state comes from the caller, which changes it
// when this returns true. A selected tab fills with the accent and takes its label colour from it;
// others get the hover tint and a border.
bool Surface::TabButton(WidgetId id, const Rect& rect, std::wstring_view label, bool selected) {
  const float s = scale_;
  bool hovered = false;
  const bool clicked = ButtonBehaviour(id, rect, true, &hovered);
  const float radius = (theme_.control_radius + 2) * s;
  std::uint32_t label_colour;
  if (selected) {
    const std::uint32_t fill = theme_[ThemeColour::Accent];
    FillRoundedRect(rect, radius, fill);
    label_colour = TextOnFill(fill);
  } else {
    FillRoundedRect(rect, radius, hovered ? theme_[ThemeColour::ControlHover] : theme_[ThemeColour::Control]);
    DrawRoundedRect(rect, radius, theme_[ThemeColour::Border], 1);
    label_colour = theme_[ThemeColour::Text];
  }
  Text(label, rect.Inset(8 * s, 0), TextStyle::Body, TextAlign::Centre, label_colour);
  Trace(id, "tab", label, selected ? L"selected" : L"", true, rect);
  return clicked;
}

bool Surface::Toggle(WidgetId id, const Rect& rect, std::wstring_view label, bool& value, bool enabled) {
  const float s = scale_;
  bool hovered = false;
  const bool flipped = ButtonBehaviour(id, rect, enabled, &hovered);
  // The caller's value is flipped before drawing, so this frame already shows the new state. The
  // return value tells the caller it changed.
  if (flipped) value = !value;

  // The track is 34 by 19 units, centred vertically at the rectangle's left edge. The knob radius
  // is 19/2 - 3 = 6.5 units, and the knob sits 3 units in from the end on the value's side. At
  // scale 1 with the track at x = 0, the knob centre is 24.5 when on and 9.5 when off.
  const float track_w = 34 * s;
  const float track_h = 19 * s;
  const float mid = (rect.top + rect.bottom) * 0.5f;
  const Rect track{rect.left, mid - track_h * 0.5f, rect.left + track_w, mid + track_h * 0.5f};
  const std::uint32_t accent = theme_[ThemeColour::Accent];
  if (value) {
    FillRoundedRect(track, track_h * 0.5f, enabled ? accent : MixColour(accent, -0.68f));
  } else {
    FillRoundedRect(track, track_h * 0.5f,
                    hovered && enabled ? theme_[ThemeColour::ControlHover] : theme_[ThemeColour::Inset]);
    DrawRoundedRect(track, track_h * 0.5f, theme_[ThemeColour::Border], 1);
  }
  const float knob_r = (19.0f / 2 - 3) * s;
  const float knob_x = value ? track.right - 3 * s - knob_r : track.left + 3 * s + knob_r;
  std::uint32_t knob;
  if (!enabled) {
    knob = theme_[ThemeColour::TextDim];
  } else if (!value) {
    knob = theme_[ThemeColour::TextSecondary];
  } else {
    // On the accent track, the knob is dark or white depending on whether the accent's luminance
    // exceeds 0.6, the same threshold TextOnFill uses.
    knob = Luminance(accent) > 0.6f ? 0xFF10141Au : 0xFFFFFFFFu;
  }
  FillCircle({knob_x, mid}, knob_r, knob);
  // The label starts 10 units right of the track and takes the rest of the rectangle.
  Text(label, {track.right + 10 * s, rect.top, rect.right, rect.bottom}, TextStyle::Body, TextAlign::Left,
       enabled ? theme_[ThemeColour::Text] : theme_[ThemeColour::TextDim]);
  Trace(id, "toggle", label, value ? L"on" : L"off", enabled, rect);
  return flipped;
}

bool Surface::Slider(WidgetId id, const Rect& rect, int& value, int min, int max) {
  // An empty or inverted range returns false without drawing and without touching value.
  if (!(min < max)) return false;
  const float s = scale_;
  // Clamped first, so an out-of-range value from the caller is written back and drawn at an end
  // even when nothing is dragged.
  value = std::clamp(value, min, max);
  const float track_left = rect.left + 8 * s;
  const float track_right = rect.right - 8 * s;
  // The track is inset 8 units on each side. Its width is floored at 1 so the division below never
  // divides by zero on a very narrow rectangle.
  const float track_width = std::max(track_right - track_left, 1.0f);

  bool hovered = false;
  // Only the active and hover state matter here. Dragging continues while this slider stays active
  // with the button held, even after the pointer leaves the rectangle.
  ButtonBehaviour(id, rect, true, &hovered);
  const bool dragging = active_id_ == id && input_.button_down;
  bool changed = false;
  if (dragging) {
    // The pointer is mapped to 0..1 across the track. With min 0, max 10, a 100-pixel track and
    // the mouse 34 pixels past its left end, t = 0.34, exact = 3.4 and next = 3.
    const double t = std::clamp((input_.mouse_x - track_left) / track_width, 0.0f, 1.0f);
    // std::lround rounds halves away from zero, which is the rule for negative ranges too.
    const double exact = min + (static_cast<double>(max) - min) * t;
    const int next = std::clamp(static_cast<int>(std::lround(exact)), min, max);
    // True only when the integer value actually moves, so a drag within one step returns false.
    changed = next != value;
    value = next;
  }

  const float mid = (rect.top + rect.bottom) * 0.5f;
  const float track_h = 5 * s;
  const Rect track{track_left, mid - track_h * 0.5f, track_right, mid + track_h * 0.5f};
  // Computed in double so that max - min cannot overflow int on wide ranges.
  const float fraction = static_cast<float>((static_cast<double>(value) - min) / (static_cast<double>(max) - min));
  const float knob_x = track_left + fraction * track_width;
  FillRoundedRect(track, track_h * 0.5f, theme_[ThemeColour::Inset]);
  // The accent fill is drawn only past the track start, so no zero-width rounded rectangle is
  // drawn at the minimum.
  if (knob_x > track_left) {
    FillRoundedRect({track_left, track.top, knob_x, track.bottom}, track_h * 0.5f, theme_[ThemeColour::Accent]);
  }
  FillCircle({knob_x, mid}, 8 * s, hovered || dragging ? 0xFFFFFFFFu : 0xFFE6EAF0u);
  DrawCircle({knob_x, mid}, 8 * s, theme_[ThemeColour::Accent], 2 * s);
  // The value is formatted only while tracing is on, so no string is built each frame otherwise.
  if (trace_.enabled()) Trace(id, "slider", {}, std::to_wstring(value), true, rect);
  return changed;
}

}  // namespace tvx::ui
