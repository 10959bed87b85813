// The toolbar's items, in their order, each with its widget, id, width and what a change does.
#include <algorithm>
#include <span>

#include "net/pointer_messages.h"
#include "ui/remote/remote_view.h"
#include "viewer/picture_preset.h"

namespace tvx {

namespace {

// The position of each label is the index kept as the pen width setting: the Line dropdown reads
// it and writes it back through SetPenWidth. The list is built on the first call and reused after
// that.
const std::vector<std::wstring>& WidthNames() {
  static const std::vector<std::wstring> names = {L"Thin", L"Medium", L"Thick"};
  return names;
}
// Each index here is the value stored as the drawing lifetime, so the order of the labels must
// match the lifetimes the controller expects.
const std::vector<std::wstring>& LifetimeNames() {
  static const std::vector<std::wstring> names = {L"Keep drawings", L"Fade in 5s", L"Fade in 10s", L"Fade in 30s"};
  return names;
}
// One list serves both the Point shape and the Arrow head dropdowns, so the two settings use the
// same index for Round, Star and Heart.
const std::vector<std::wstring>& StyleNames() {
  static const std::vector<std::wstring> names = {L"Round", L"Star", L"Heart"};
  return names;
}
// The preset names for presets 0 through 4, built once, so the Picture dropdown has five entries
// and its index is the stored picture setting.
const std::vector<std::wstring>& PresetNames() {
  static const std::vector<std::wstring> names = [] {
    std::vector<std::wstring> v;
    for (int i = 0; i <= 4; ++i) v.emplace_back(PicturePresetName(static_cast<PicturePreset>(i)));
    return v;
  }();
  return names;
}

// Measures every name in the Body style and keeps the largest width. An empty list gives 0, so its
// dropdown is only its padding.
float Widest(ui::Surface& ui, std::span<const std::wstring> names) {
  float widest = 0;
  for (const std::wstring& name : names) widest = std::max(widest, ui.MeasureText(name, ui::TextStyle::Body));
  return widest;
}

}  // namespace

// Rebuilt every frame. The lambdas hold `ui` and the controller by reference, so the items are
// valid only for the frame that built them. The order of the items is the order of the toolbar:
// LayoutToolbar places them from the left while they fit, and the rest go to the overflow menu.
// The label is what the overflow menu shows and what the compact toolbar filters on.
std::vector<ToolItem> RemoteView::BuildToolItems(ui::Surface& ui) {
  const float s = ui.scale();
  RemoteController& r = remote_;
  const std::uint8_t permissions = r.permissions();
  std::vector<ToolItem> items;
  // The widest entry plus 40 scaled pixels of room for the arrow and inset. For example, a widest
  // name of 80 px at s = 1.5 gives 80 + 60 = 140 px.
  const auto dropdownWidth = [&](std::span<const std::wstring> names) { return Widest(ui, names) + 40 * s; };
  // The label plus 52 scaled pixels, which leaves room for the switch beside the text.
  const auto toggleWidth = [&](const wchar_t* label) { return ui.MeasureText(label, ui::TextStyle::Body) + 52 * s; };

  // Chat and files first while the host offers them: they are what a helper reaches for.
  if (r.ExtrasShown()) {
    // The Chat button is drawn by DrawChatButton, which also paints the unread badge over its
    // corner.
    items.push_back({ui.MeasureText(L"Chat", ui::TextStyle::Body) + 40 * s,
                     [this, &ui](const ui::Rect& rect) { DrawChatButton(ui, rect); }, L"Chat"});
    items.push_back({ui.MeasureText(L"Send files...", ui::TextStyle::Body) + 28 * s,
                     [&ui, &r](const ui::Rect& rect) {
                       if (ui.Button(remote_ids::kSendFiles, rect, L"Send files...")) r.SendFiles();
                     },
                     L"Send files..."});
  }

  // "Tool": Control only while the host allows it.
  std::vector<std::wstring> tools;
  // Control is the last of the eight tool names, so a count of 7 leaves it out while the host does
  // not grant control.
  const int toolCount = (permissions & kPermitControl) != 0 ? 8 : 7;
  for (int i = 0; i < toolCount; ++i) tools.emplace_back(RemoteToolName(i));
  const float toolWidth = dropdownWidth(tools);
  items.push_back({toolWidth,
                   [&ui, &r, tools](const ui::Rect& rect) {
                     // A stored tool beyond the list, such as tool 7 after control was withdrawn
                     // and the list shrank to 7, shows as the arrow tool. The setting itself
                     // changes only if the person picks a new tool.
                     int selected = r.settings().tool < static_cast<int>(tools.size()) ? r.settings().tool
                                                                                        : RemoteSettings::kArrowTool;
                     // SetTool is called only when the dropdown reports a change. Merely drawing
                     // the list never writes the setting back.
                     if (ui.Dropdown(remote_ids::kTool, rect, tools, selected)) r.SetTool(selected);
                   },
                   L"Tool"});
  items.push_back({46 * s,
                   [&ui, &r](const ui::Rect& rect) {
                     std::uint32_t colour = r.settings().penColour;
                     // The picker edits a local copy of the colour, which is passed on only when
                     // it changed.
                     if (ui.ColorPicker(remote_ids::kColour, rect, colour)) r.SetPenColour(colour);
                   },
                   L"Colour"});
  items.push_back({dropdownWidth(WidthNames()),
                   [&ui, &r](const ui::Rect& rect) {
                     int selected = r.settings().penWidth;
                     if (ui.Dropdown(remote_ids::kLine, rect, WidthNames(), selected)) r.SetPenWidth(selected);
                   },
                   L"Line"});
  items.push_back({dropdownWidth(LifetimeNames()),
                   [&ui, &r](const ui::Rect& rect) {
                     int selected = r.settings().drawingLifetime;
                     if (ui.Dropdown(remote_ids::kLifetime, rect, LifetimeNames(), selected)) {
                       r.SetDrawingLifetime(selected);
                     }
                   },
                   L"Lifetime"});
  items.push_back({62 * s,
                   [&ui, &r](const ui::Rect& rect) {
                     if (ui.Button(remote_ids::kUndo, rect, L"Undo")) r.Undo();
                   },
                   L"Undo"});
  items.push_back({62 * s,
                   [&ui, &r](const ui::Rect& rect) {
                     if (ui.Button(remote_ids::kClear, rect, L"Clear")) r.ClearDrawings();
                   },
                   L"Clear"});
  items.push_back({dropdownWidth(PresetNames()),
                   [&ui, &r](const ui::Rect& rect) {
                     int selected = r.settings().picture;
                     if (ui.Dropdown(remote_ids::kPicture, rect, PresetNames(), selected)) r.SetPicture(selected);
                   },
                   L"Picture"});
  // "Screen": the host's monitors; disabled with no list or no session.
  const remote::MonitorChoice monitors = remote::MonitorChoices(r.viewer().Monitors(), r.viewer().ScreenInfo().monitorIndex);
  items.push_back({dropdownWidth(monitors.labels),
                   [&ui, &r, monitors](const ui::Rect& rect) {
                     int selected = monitors.selected;
                     // The list is greyed out when there is no monitor list or no session.
                     const bool enabled = !monitors.indexes.empty() && r.connected();
                     // With no list there is one label ("Their screen") but no index, so the
                     // choice is checked against `indexes` before it is used.
                     if (ui.Dropdown(remote_ids::kScreen, rect, monitors.labels, selected, enabled) &&
                         selected < static_cast<int>(monitors.indexes.size())) {
                       r.ChooseScreen(monitors.indexes[static_cast<std::size_t>(selected)]);
                     }
                   },
                   L"Screen"});
  items.push_back({dropdownWidth(StyleNames()),
                   [&ui, &r](const ui::Rect& rect) {
                     int selected = r.settings().pointStyle;
                     if (ui.Dropdown(remote_ids::kPointShape, rect, StyleNames(), selected)) r.SetPointStyle(selected);
                   },
                   L"Point shape"});
  items.push_back({dropdownWidth(StyleNames()),
                   [&ui, &r](const ui::Rect& rect) {
                     int selected = r.settings().arrowStyle;
                     if (ui.Dropdown(remote_ids::kArrowHead, rect, StyleNames(), selected)) r.SetArrowStyle(selected);
                   },
                   L"Arrow head"});
  items.push_back({toggleWidth(L"My pointer"),
                   [&ui, &r](const ui::Rect& rect) {
                     bool on = r.settings().sendPointer;
                     if (ui.Toggle(remote_ids::kMyPointer, rect, L"My pointer", on)) r.SetSendPointer(on);
                   },
                   L"My pointer"});
  items.push_back({toggleWidth(L"My drawings"),
                   [&ui, &r](const ui::Rect& rect) {
                     bool on = r.settings().sendDrawings;
                     if (ui.Toggle(remote_ids::kMyDrawings, rect, L"My drawings", on)) r.SetSendDrawings(on);
                   },
                   L"My drawings"});
  items.push_back({toggleWidth(L"Clipboard"),
                   [&ui, &r](const ui::Rect& rect) {
                     bool on = r.settings().shareClipboard;
                     // The toggle still shows the stored preference while the host withholds
                     // clipboard permission; it just cannot be changed.
                     const bool enabled = (r.permissions() & kPermitClipboard) != 0;
                     if (ui.Toggle(remote_ids::kClipboard, rect, L"Clipboard", on, enabled)) r.SetShareClipboard(on);
                   },
                   L"Clipboard"});
  items.push_back({toggleWidth(L"My keyboard"),
                   [&ui, &r](const ui::Rect& rect) {
                     bool on = r.settings().matchLayout;
                     const bool enabled = (r.permissions() & kPermitControl) != 0;
                     if (ui.Toggle(remote_ids::kMyKeyboard, rect, L"My keyboard", on, enabled)) r.SetMatchLayout(on);
                   },
                   L"My keyboard"});
  items.push_back({toggleWidth(L"Sound"),
                   [&ui, &r](const ui::Rect& rect) {
                     // Sound reads its state from the viewer engine rather than from the settings,
                     // so the switch follows what is actually playing.
                     bool on = r.viewer().SoundOn();
                     const bool enabled = (r.permissions() & kPermitSound) != 0;
                     if (ui.Toggle(remote_ids::kSound, rect, L"Sound", on, enabled)) r.SetSound(on);
                   },
                   L"Sound"});
  return items;
}

}  // namespace tvx
