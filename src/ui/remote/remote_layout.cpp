/*
 * Pure layout and text helpers for the remote window, with no state of their own. They fit the
 * host's picture, turned, into an area and map the mouse back into picture fractions. They lay out
 * the toolbar with its overflow "more" button and menu card. They also pick the control button's
 * state and label, the automatic picture level, the status line, the busy banner and the monitor
 * list. PlacePicture's placement is what BitmapDestination, PictureTurn, PictureInterpolation,
 * MapToPicture and AutoPictureLevel take.
 */
#include "ui/remote/remote_layout.h"

#include <algorithm>
#include <cmath>

#include "foundation/format.h"

namespace tvx::remote {

namespace {
// PictureTurn turns by 90 degrees per step, so rotations 1 and 3 swap the picture's width and
// height.
bool TurnedSideways(int rotation) { return rotation == 1 || rotation == 3; }
}  // namespace

// Fits the turned picture into `area` keeping its aspect ratio, centred, with left and top floored
// to whole pixels. Example: 1920x1080 in an 800x600 area gives scale min(0.4167, 0.5556) = 0.4167,
// size 800x450, left area.left + 0, top area.top + 75.
std::optional<PicturePlacement> PlacePicture(int bitmapWidth, int bitmapHeight, int rotation, const ui::Rect& area) {
  float sourceWidth = static_cast<float>(bitmapWidth);
  float sourceHeight = static_cast<float>(bitmapHeight);
  if (TurnedSideways(rotation)) std::swap(sourceWidth, sourceHeight);
  if (sourceWidth < 1 || sourceHeight < 1) return std::nullopt;
  const float areaWidth = area.Width();
  const float areaHeight = area.Height();
  // The negated comparisons also reject NaN sizes; an area under 4 units on either side gives no
  // placement.
  if (!(areaWidth >= 4) || !(areaHeight >= 4)) return std::nullopt;
  PicturePlacement p;
  p.scale = std::min(areaWidth / sourceWidth, areaHeight / sourceHeight);
  p.width = sourceWidth * p.scale;
  p.height = sourceHeight * p.scale;
  p.left = std::floor(area.left + (areaWidth - p.width) / 2);
  p.top = std::floor(area.top + (areaHeight - p.height) / 2);
  return p;
}

// The placement is the turned picture's box. The bitmap is drawn unturned, with its sides swapped
// back, around the same centre, and PictureTurn then rotates it into that box.
ui::Rect BitmapDestination(const PicturePlacement& p, int rotation) {
  const ui::Point centre = p.Rect().Centre();
  const float w = TurnedSideways(rotation) ? p.height : p.width;
  const float h = TurnedSideways(rotation) ? p.width : p.height;
  return {centre.x - w / 2, centre.y - h / 2, centre.x + w / 2, centre.y + h / 2};
}

// Rotates about the placement's centre: moved to the origin, turned, moved back; rotation 0 or any
// value outside 1..3 draws unturned.
ui::Transform PictureTurn(const PicturePlacement& p, int rotation) {
  if (rotation < 1 || rotation > 3) return ui::Transform::Identity();
  const ui::Point c = p.Rect().Centre();
  return ui::Transform::Translation(-c.x, -c.y)
      .Then(ui::Transform::Rotation(90.0f * static_cast<float>(rotation)))
      .Then(ui::Transform::Translation(c.x, c.y));
}

// Cubic only when the picture is enlarged by more than 2 percent.
ui::Interpolation PictureInterpolation(const PicturePlacement& p) {
  return p.scale > 1.02f ? ui::Interpolation::HighQualityCubic : ui::Interpolation::Linear;
}

// Gives fractions of the placed picture, 0..1 across each side. Example: left 0, width 800, mouse
// x 200 gives 0.25. `inside` needs both axes in range, and a placement without size returns the
// default point.
PicturePoint MapToPicture(const PicturePlacement& p, ui::Point mouse) {
  PicturePoint out;
  if (!(p.width > 0) || !(p.height > 0)) return out;
  out.x = (mouse.x - p.left) / p.width;
  out.y = (mouse.y - p.top) / p.height;
  out.inside = out.x >= 0 && out.x <= 1 && out.y >= 0 && out.y <= 1;
  return out;
}

// The label plus 10 units of padding on each side and 6 more, scaled.
float ButtonWidthFor(float labelWidth, float s) { return labelWidth + (2 * 10 + 6) * s; }

// The full-screen button sits at the right edge, and the control button goes to its left only when
// connected. Items then pack left to right from the edge. Each item but the last must leave room
// for a gap and the "more" button after it. overflowFirst is the first item not placed, and `more`
// is set only when some overflow.
ToolbarLayout LayoutToolbar(std::span<const float> itemWidths, float clientWidth, float rowTop, bool connected,
                            float s, float fullScreenWidth) {
  ToolbarLayout layout;
  const float itemTop = rowTop + (kToolbarHeight - kItemHeight) / 2 * s;
  const float itemBottom = itemTop + kItemHeight * s;
  const float buttonWidth = std::max(kFullScreenWidth * s, fullScreenWidth);
  const float fullScreenLeft = clientWidth - kEdge * s - buttonWidth;
  layout.fullScreen = {fullScreenLeft, itemTop, fullScreenLeft + buttonWidth, itemBottom};
  float keptLeft = fullScreenLeft;
  if (connected) {
    const float controlLeft = fullScreenLeft - (kItemGap + kControlWidth) * s;
    layout.control = ui::Rect{controlLeft, itemTop, controlLeft + kControlWidth * s, itemBottom};
    keptLeft = controlLeft;
  }
  const float limit = keptLeft - kItemGap * s;
  float x = kEdge * s;
  std::size_t i = 0;
  for (; i < itemWidths.size(); ++i) {
    const bool last = i + 1 == itemWidths.size();
    const float right = x + itemWidths[i];
    const float room = last ? 0 : (kItemGap + kMoreWidth) * s;
    if (right + room > limit) break;
    layout.items.push_back({x, itemTop, right, itemBottom});
    x = right + kItemGap * s;
  }
  layout.overflowFirst = i;
  if (i < itemWidths.size()) layout.more = ui::Rect{x, itemTop, x + kMoreWidth * s, itemBottom};
  return layout;
}

// The card is padding plus a fixed label column plus a widget column as wide as the widest item
// (at least 150 units). Its rows stack with 8-unit gaps.
OverflowMenuLayout LayoutOverflowMenu(std::span<const float> itemWidths, const ui::Rect& more, float clientWidth,
                                      float clientHeight, float s) {
  constexpr float kPadding = 10;
  constexpr float kRowGap = 8;
  constexpr float kLabelColumn = 96;
  constexpr float kMinWidgetColumn = 150;
  OverflowMenuLayout menu;
  float widgetColumn = kMinWidgetColumn * s;
  for (float w : itemWidths) widgetColumn = std::max(widgetColumn, w);
  const std::size_t n = itemWidths.size();
  const float width = 2 * kPadding * s + kLabelColumn * s + widgetColumn;
  const float height = 2 * kPadding * s + static_cast<float>(n) * kItemHeight * s +
                       static_cast<float>(n > 0 ? n - 1 : 0) * kRowGap * s;
  float left = more.left;
  // Pulled inside the right edge, then the left; the left edge wins when the card is wider than
  // the client.
  left = std::min(left, clientWidth - kEdge * s - width);
  left = std::max(left, kEdge * s);
  float top = more.bottom + kItemGap * s;
  // A card running past the bottom is lifted to end at the bottom edge, but never above the top
  // edge.
  if (top + height > clientHeight - kEdge * s) top = std::max(clientHeight - kEdge * s - height, kEdge * s);
  menu.card = ui::Rect::FromSize(left, top, width, height);
  for (std::size_t i = 0; i < n; ++i) {
    const float rowTop = top + kPadding * s + static_cast<float>(i) * (kItemHeight + kRowGap) * s;
    const float labelLeft = left + kPadding * s;
    menu.labels.push_back({labelLeft, rowTop, labelLeft + kLabelColumn * s, rowTop + kItemHeight * s});
    const float widgetLeft = labelLeft + kLabelColumn * s;
    menu.widgets.push_back({widgetLeft, rowTop, widgetLeft + itemWidths[i], rowTop + kItemHeight * s});
  }
  return menu;
}

// Checked in order: disconnected hides it, a control permission gives Release with the Control
// tool selected and Take otherwise. Without permission, Waiting holds for the lockout after the
// last request, then Ask.
ControlButton ControlButtonFor(bool connected, std::uint8_t permissions, bool controlTool, std::int64_t nowMs,
                               std::optional<std::int64_t> lastRequestMs) {
  if (!connected) return ControlButton::Hidden;
  const bool allowed = (permissions & kPermitControl) != 0;
  if (allowed) return controlTool ? ControlButton::Release : ControlButton::Take;
  if (lastRequestMs && nowMs - *lastRequestMs < kControlRequestLockoutMs) return ControlButton::Waiting;
  return ControlButton::Ask;
}

const wchar_t* ControlButtonLabel(ControlButton button) {
  switch (button) {
    case ControlButton::Release:
      return L"Release control  F12";
    case ControlButton::Waiting:
      return L"Waiting for them...";
    case ControlButton::Ask:
      return L"Ask for control";
    case ControlButton::Take:
      return L"Take control";
    case ControlButton::Hidden:
      break;
  }
  return L"";
}

// Level 2 only in a window whose picture is shown below 0.66 of its size; full screen, larger
// scales and no placement give 3.
int AutoPictureLevel(bool fullScreen, const std::optional<PicturePlacement>& placement) {
  if (!fullScreen && placement && placement->scale < 0.66f) return 2;
  return 3;
}

// Disconnected shows the engine's own status. Connected shows the size as seen, so a sideways
// screen's sides swap.
std::wstring StatusLine(bool connected, const std::wstring& engineStatus, const ScreenDescription& screen,
                        const ViewerStats& stats, std::uint8_t permissions) {
  if (!connected) return engineStatus;
  std::uint32_t w = screen.width;
  std::uint32_t h = screen.height;
  if (TurnedSideways(screen.rotation)) std::swap(w, h);
  std::wstring text = FormatText(L"Connected   %d x %d   %u fps   %u kbit/s   %u ms", w, h, stats.framesPerSecond,
                                 stats.kbitPerSecond, stats.latencyMs);
  if (permissions & kPermitControl) text += L"     control allowed";
  if (permissions & kPermitClipboard) text += L"     clipboard shared";
  return text;
}

// The banner ends once now reaches untilMs. A `who` other than 1 gives the fixed "They" text, and
// a `who` of 1 uses the name when one is given.
std::optional<std::wstring> BusyBannerText(const BusyNotice& notice, std::uint64_t nowMs) {
  if (nowMs >= notice.untilMs) return std::nullopt;
  if (notice.who != 1) return std::wstring(L"They are using their mouse");
  if (notice.name.empty()) return std::wstring(L"Someone else watching is using the mouse");
  return notice.name + L" is using the mouse";
}

// With no monitors there is one generic label, no indexes and the default selection. Labels number
// from 1 in list order, while indexes keep each monitor's own index so a choice maps back.
// `selected` is the last entry matching sharedIndex.
MonitorChoice MonitorChoices(const std::vector<RemoteMonitor>& monitors, std::uint32_t sharedIndex) {
  MonitorChoice choice;
  if (monitors.empty()) {
    choice.labels.push_back(L"Their screen");
    return choice;
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const RemoteMonitor& m = monitors[i];
    choice.labels.push_back(FormatText(L"Monitor %d   %d x %d%s", static_cast<int>(i + 1), m.width, m.height,
                                       m.primary ? L"   (main)" : L""));
    choice.indexes.push_back(m.index);
    if (m.index == sharedIndex) choice.selected = static_cast<int>(i);
  }
  return choice;
}

// The drag area is the top strip left of the caption buttons, and there is none in full screen.
bool IsCaption(bool fullScreen, ui::Point point, float clientWidth, float s) {
  if (fullScreen) return false;
  return point.y < kCaptionHeight * s && point.x < clientWidth - kCaptionButtonsWidth * s;
}

}  // namespace tvx::remote
