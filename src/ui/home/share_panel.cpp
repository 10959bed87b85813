// The share panel and its two cards: "SHARE THIS SCREEN", "PICTURE THEY SEE" and
// "WHAT THE OTHER SIDE MAY DO HERE".
#include <array>

#include "foundation/format.h"
#include "foundation/text.h"
#include "ui/home/home_layout.h"
#include "ui/home/home_view.h"
#include "ui/home/share_rules.h"

namespace tvx {

using home_layout::Rows;
using UiRect = ui::Rect;
using ui::TextAlign;
using ui::TextStyle;
using ui::ThemeColour;
namespace ids = home_ids;
// Each button in the "They may see" row is capped at kMaxMaskedMonitors, so this check guarantees
// that every button drawn has its own widget id.
static_assert(kMaxMaskedMonitors <= ids::kScreenButtonIds.count, "a screen button without an id");

namespace {

// The list index is the value stored in settings.mode. Index 1 is relay mode, which the panel
// tests as st.mode == 1.
const std::vector<std::wstring>& ShareModes() {
  static const std::vector<std::wstring> kModes = {L"This network", L"Relay server"};
  return kModes;
}

// Built once. Index n reads n+1 people, so index 0 is "Just one person" and index 7 is "Up to 8
// people". The panel subtracts one from maxViewers to pick the index.
const std::vector<std::wstring>& ViewerCounts() {
  static const std::vector<std::wstring> kCounts = [] {
    std::vector<std::wstring> items = {L"Just one person"};
    for (int n = 2; n <= 8; ++n) items.push_back(FormatText(L"Up to %d people", n));
    return items;
  }();
  return kCounts;
}

// The index is the value kept in drawingLifetime. The panel clamps it to 0..3, one index per
// label.
const std::vector<std::wstring>& Lifetimes() {
  static const std::vector<std::wstring> kLifetimes = {L"Stay until cleared", L"Fade after 5 seconds",
                                                       L"Fade after 10 seconds", L"Fade after 30 seconds"};
  return kLifetimes;
}

void Label(ui::Surface& ui, const UiRect& rect, std::wstring_view text) {
  ui.Text(text, rect, TextStyle::BodySecondary);
}

}  // namespace

float HomeView::DrawSharePanel(ui::Surface& ui, float x, float y, float width) {
  const float s = ui.scale();
  HomeSettings& st = home_.settings();
  const bool sharing = home_.sharing();
  // Rows hands out successive row rectangles from y, and Height(y) at the end measures everything
  // taken. That measurement becomes next frame's card height.
  Rows rows(x, y, width, s);
  // The card is drawn first with last frame's height, then the rows on top.
  ui.Card(UiRect::FromSize(x, y, width, std::max(shareCardHeight_, 100 * s)), L"SHARE THIS SCREEN");

  // Mode, and beside it where viewers find this PC: the relay server or this network's address.
  {
    const UiRect row = rows.Take();
    // The mode dropdown sits in the label column, 10 units narrower than the column, to the left
    // of the address or relay field.
    const UiRect modeBox{row.left, row.top, row.left + (home_layout::kLabelColumn - 10) * s, row.bottom};
    // Relay mode puts the relay server field in this slot. Every edit is saved at once.
    if (st.mode == 1) {
      if (ui.TextField(ids::kRelayServer, rows.Field(row), st.relayServer, L"relay server address", !sharing, false,
                       64)) {
        home_.SaveHomeSettings();
      }
    } else {
      // Network mode shows this PC's addresses in the same slot. The dropdown's return value is
      // not used here.
      const std::vector<std::wstring> labels = home_.networkLabels();
      ui.Dropdown(ids::kAddress, rows.Field(row), labels, home_.selectedAddress(), true);
    }
    // The mode is copied into a local, so st.mode changes only through home_.ModeChanged. The
    // field above already used this frame's mode, so a switch shows up on the next frame.
    int mode = st.mode;
    if (ui.Dropdown(ids::kShareMode, modeBox, ShareModes(), mode, !sharing)) home_.ModeChanged(mode);
  }
  // Relay mode only: an extra row holds the picker of saved relay servers.
  if (st.mode == 1) {
    const UiRect row = rows.Take();
    const UiRect field = rows.Field(row);
    DrawSavedRelayPicker(ui, field.left, field.top, field.Width(), ids::kSharePicker);
  }
  {
    const UiRect row = rows.Take();
    const UiRect field = rows.Field(row);
    // The port stays text here, limited to 5 characters. It becomes a number only when the share
    // options are built.
    ui.TextField(ids::kSharePort, UiRect{field.left, field.top, field.left + 110 * s, field.bottom}, st.port, L"",
                 !sharing, true, 5);
    Label(ui, rows.Label(row), L"port");
    // What the other side types, ready to paste into a message.
    if (ui.Button(ids::kCopyDetails, UiRect{field.right - 140 * s, field.top, field.right, field.bottom},
                  L"Copy details")) {
      home_.CopyDetails();
    }
  }
  if (st.mode == 1) {
    const UiRect row = rows.Take();
    const UiRect field = rows.Field(row);
    Label(ui, rows.Label(row), L"Your ID");
    // The ID is measured in the title style plus 16 units of margin, so the copy button starts
    // right after the digits.
    const std::wstring grouped = GroupDigits(st.id);
    const float idWidth = ui.MeasureText(grouped, TextStyle::Title) + 16 * s;
    ui.Text(grouped, UiRect{field.left, field.top, field.left + idWidth, field.bottom}, TextStyle::Title,
            TextAlign::Left, ui.Colour(ThemeColour::Accent));
    if (ui.Button(ids::kCopyId, UiRect{field.left + idWidth, field.top, field.left + idWidth + 120 * s, field.bottom},
                  L"Copy my ID")) {
      home_.CopyId();
    }
  }
  {
    const UiRect row = rows.Take();
    const UiRect field = rows.Field(row);
    // The toggle edits a local copy. The setting is written and RequireCodeChanged runs only when
    // the toggle reports a change.
    bool require = st.requireCode;
    if (ui.Toggle(ids::kRequireCode, rows.Label(row), L"Code", require, !sharing)) {
      st.requireCode = require;
      home_.RequireCodeChanged();
    }
    // The code field and the New button can be edited only while a code is required and no share
    // is running.
    const bool codeEditable = st.requireCode && !sharing;
    const float newWidth = 74 * s;
    ui.TextField(ids::kCode, UiRect{field.left, field.top, field.right - newWidth - 10 * s, field.bottom}, st.code,
                 L"none", codeEditable, false, 15);
    if (ui.Button(ids::kNewCode, UiRect{field.right - newWidth, field.top, field.right, field.bottom}, L"New", false,
                  codeEditable)) {
      home_.NewCode();
    }
  }
  {
    const UiRect row = rows.Take();
    // Clamping and shifting to 0-based keeps the dropdown index valid. A stored 12 shows index 7
    // ("Up to 8 people"), and picking index 2 stores 3.
    int count = std::clamp(st.maxViewers, 1, 8) - 1;
    if (ui.Dropdown(ids::kMaxViewers, rows.Field(row), ViewerCounts(), count, true)) {
      st.maxViewers = count + 1;
      home_.MaxViewersChanged();
    }
    Label(ui, rows.Label(row), L"How many");
  }
  {
    const UiRect row = rows.Take();
    // The pick is kept only when monitors exist. With none, the list holds only a placeholder
    // entry and st.monitor stays as it was.
    int monitor = st.monitor;
    if (ui.Dropdown(ids::kMonitor, rows.Field(row), home_.monitorLabels(), monitor, true) &&
        !home_.monitors().empty()) {
      st.monitor = monitor;
      home_.ScreenChanged();
    }
    Label(ui, rows.Label(row), L"Screen");
  }
  const std::size_t monitors = home_.monitors().size();
  // The row appears only with two or more monitors; with one there is nothing to choose.
  if (monitors > 1) {
    const UiRect row = rows.Take();
    Label(ui, rows.Label(row), L"They may see");
    const UiRect field = rows.Field(row);
    const std::size_t buttons = std::min(monitors, kMaxMaskedMonitors);
    const float buttonWidth = 92 * s;
    float bx = field.left;
    // Buttons are 92 units wide with 8-unit gaps, and the loop stops at the first button that
    // would pass the field's right edge (0.5 absorbs rounding). A 300-unit field at scale 1 fits
    // buttons at 0, 100 and 200, and the fourth would end at 392, so three show.
    for (std::size_t i = 0; i < buttons && bx + buttonWidth <= field.right + 0.5f; ++i, bx += buttonWidth + 8 * s) {
      const std::wstring label = FormatText(L"Screen %d", static_cast<int>(i + 1));
      // The settings keep the mask as an int, which is reinterpreted as the unsigned bitmask here.
      const bool selected = ScreenShared(static_cast<std::uint32_t>(st.allowedMonitors), i);
      if (ui.TabButton(ids::kScreenButtonIds[static_cast<ui::WidgetId>(i)], UiRect{bx, row.top, bx + buttonWidth, row.bottom},
                       label, selected)) {
        // The index passed on is 0-based, while the label counts from 1.
        home_.ToggleScreen(i);
      }
    }
  }
  {
    // A 44-unit row makes start/stop the largest control in the card.
    const UiRect row = rows.Take(44);
    if (ui.Button(ids::kStartStop, row, sharing ? L"Stop sharing" : L"Start sharing", true)) {
      if (sharing) {
        home_.StopSharing();
      } else {
        home_.StartSharing();
      }
    }
  }
  {
    const UiRect row = rows.Take(20);
    // The two status lines get fixed heights of 20 and 18 units. Text and colour both come from
    // home_.
    const ColouredText line = home_.StatusLine();
    ui.Text(line.text, row, TextStyle::Body, TextAlign::Left, ui.Colour(line.colour));
    const UiRect second = rows.Take(18);
    const ColouredText relay = home_.RelayLine();
    ui.Text(relay.text, second, TextStyle::Small, TextAlign::Left, ui.Colour(relay.colour));
  }
  // Stored so the next frame's card background matches the rows drawn this frame.
  shareCardHeight_ = rows.Height(y);
  return shareCardHeight_;
}

float HomeView::DrawPictureCard(ui::Surface& ui, float x, float y, float width) {
  const float s = ui.scale();
  HomeSettings& st = home_.settings();
  Rows rows(x, y, width, s);
  // Fixed height: the title band, four rows each with its gap, plus padding, less the trailing
  // gap. The four rows are the two sliders and two toggles below.
  const float height = (home_layout::kTitleBand + 4 * (home_layout::kRowHeight + home_layout::kRowGap) +
                        home_layout::kPadding - home_layout::kRowGap) * s;
  ui.Card(UiRect::FromSize(x, y, width, height), L"PICTURE THEY SEE");
  bool changed = false;
  {
    const UiRect row = rows.Take();
    Label(ui, rows.Label(row), L"Sharpness");
    const UiRect field = rows.Field(row);
    // Changes are gathered across all four controls, so PictureChanged runs at most once per
    // frame.
    changed |= ui.Slider(ids::kQuality, UiRect{field.left, field.top, field.right - 60 * s, field.bottom}, st.quality,
                         20, 100);
    // "%%" prints a literal percent sign after the number, right-aligned in the 52 units left of
    // the slider.
    ui.Text(FormatText(L"%d%%", st.quality), UiRect{field.right - 52 * s, field.top, field.right, field.bottom},
            TextStyle::Body, TextAlign::Right);
  }
  {
    const UiRect row = rows.Take();
    Label(ui, rows.Label(row), L"Smoothness");
    const UiRect field = rows.Field(row);
    changed |= ui.Slider(ids::kFps, UiRect{field.left, field.top, field.right - 60 * s, field.bottom}, st.fps, 4, 75);
    ui.Text(FormatText(L"%d fps", st.fps), UiRect{field.right - 60 * s, field.top, field.right, field.bottom},
            TextStyle::Body, TextAlign::Right);
  }
  // The toggles write straight into the settings fields they are handed; only the notification
  // waits for the end.
  changed |= ui.Toggle(ids::kHalfResolution, rows.Take(), L"Halve the resolution (lighter on Wi-Fi)",
                       st.halfResolution);
  changed |= ui.Toggle(ids::kCompressColour, rows.Take(), L"Compress colour harder", st.compressColour);
  if (changed) home_.PictureChanged();
  return rows.Height(y);
}

float HomeView::DrawPermissionsCard(ui::Surface& ui, float x, float y, float width) {
  const float s = ui.scale();
  HomeSettings& st = home_.settings();
  Rows rows(x, y, width, s);
  // Seven rows: five toggles, the lifetime row and the file toggle, plus the 20-unit note line
  // under remote control.
  const float height = (home_layout::kTitleBand + 7 * (home_layout::kRowHeight + home_layout::kRowGap) +
                        (20 + home_layout::kRowGap) + home_layout::kPadding - home_layout::kRowGap) * s;
  ui.Card(UiRect::FromSize(x, y, width, height), L"WHAT THE OTHER SIDE MAY DO HERE");
  bool changed = false;
  changed |= ui.Toggle(ids::kShowPointer, rows.Take(), L"Show their pointer", st.showPointer);
  changed |= ui.Toggle(ids::kShowDrawings, rows.Take(), L"Show their arrows and drawings", st.showDrawings);
  changed |= ui.Toggle(ids::kAllowControl, rows.Take(), L"Let them use my mouse and keyboard", st.allowRemoteControl);
  {
    const UiRect line = rows.Take(20);
    // The note is indented 44 units. With control allowed it turns the warning colour.
    const UiRect indented{line.left + 44 * s, line.top, line.right, line.bottom};
    if (st.allowRemoteControl) {
      ui.Text(L"They can click and type on this PC right now.", indented, TextStyle::Small, TextAlign::Left,
              ui.Colour(ThemeColour::Warning));
    } else {
      ui.Text(L"Off - they can point at things, but not touch them.", indented, TextStyle::SmallSecondary);
    }
  }
  changed |= ui.Toggle(ids::kShareClipboard, rows.Take(), L"Share copy and paste", st.shareClipboard);
  changed |= ui.Toggle(ids::kShareAudio, rows.Take(), L"Send this PC's sound", st.shareAudio);
  // Covers only the five toggles above it. The lifetime row and the file toggle have their own
  // notifications.
  if (changed) home_.PermissionsChanged();
  {
    const UiRect row = rows.Take();
    const float clearWidth = 92 * s;
    // Clamping keeps a stored value outside 0..3 from selecting a missing item. The setting is
    // written back only when the user picks.
    int lifetime = std::clamp(st.drawingLifetime, 0, 3);
    if (ui.Dropdown(ids::kLifetime, UiRect{row.left, row.top, row.right - clearWidth - 10 * s, row.bottom}, Lifetimes(),
                    lifetime, true)) {
      st.drawingLifetime = lifetime;
      home_.LifetimeChanged();
    }
    if (ui.Button(ids::kClear, UiRect{row.right - clearWidth, row.top, row.right, row.bottom}, L"Clear")) {
      home_.ClearDrawings();
    }
  }
  // The toggle edits st.declineAllFiles directly. The notification follows the change.
  if (ui.Toggle(ids::kDeclineFiles, rows.Take(), L"Decline every file offer", st.declineAllFiles)) {
    home_.DeclineAllFilesChanged();
  }
  return rows.Height(y);
}

}  // namespace tvx
