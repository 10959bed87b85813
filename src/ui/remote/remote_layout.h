// The remote window's arithmetic, free of the window: where the picture sits and how the mouse maps
// onto the host's screen, the toolbar row with its overflow, the overflow menu, the control button,
// the automatic picture level, the status line and the busy banner. Lengths are physical pixels;
// `s` is the DPI scale (1 at 96 dpi).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/picture_messages.h"
#include "ui/toolkit/canvas.h"
#include "ui/toolkit/geometry.h"
#include "viewer/viewer_client.h"

namespace tvx::remote {

// Fixed lengths of the layout, in DIP.
inline constexpr float kCaptionHeight = 38;
inline constexpr float kCaptionButtonsWidth = 138;
inline constexpr float kToolbarHeight = 40;
inline constexpr float kStatusHeight = 26;
inline constexpr float kMinPictureHeight = 40;
inline constexpr float kItemHeight = 30;
inline constexpr float kItemGap = 6;
inline constexpr float kEdge = 8;
inline constexpr float kMoreWidth = 40;
inline constexpr float kFullScreenWidth = 112;
inline constexpr float kControlWidth = 160;
inline constexpr float kFullScreenToolbarReach = 70;  // the compact toolbar shows this near the top
inline constexpr std::uint32_t kPictureBackground = 0xFF0B0D10;

// Where the picture is drawn inside the picture area.
struct PicturePlacement {
  float left = 0;
  float top = 0;
  float width = 0;   // drawn size, as seen (the source swapped when turned by 90 or 270 degrees)
  float height = 0;
  float scale = 0;   // drawn size over source size

  ui::Rect Rect() const { return ui::Rect::FromSize(left, top, width, height); }
  bool operator==(const PicturePlacement&) const = default;
};

// Letterboxes a `bitmapWidth` × `bitmapHeight` picture turned by `rotation` quarter turns into
// `area`: none when a source side is below 1 or the area is less than 4 pixels wide or high.
std::optional<PicturePlacement> PlacePicture(int bitmapWidth, int bitmapHeight, int rotation, const ui::Rect& area);

// The bitmap's own rectangle (unturned, centred where the picture is) and the turn about the
// picture's centre that shows it as placed.
ui::Rect BitmapDestination(const PicturePlacement& placement, int rotation);
ui::Transform PictureTurn(const PicturePlacement& placement, int rotation);
// High-quality cubic when enlarged by more than 2 %, else linear.
ui::Interpolation PictureInterpolation(const PicturePlacement& placement);

// A mouse position as fractions of the host's screen; inside only when both lie in 0..1.
struct PicturePoint {
  float x = 0;
  float y = 0;
  bool inside = false;
};
PicturePoint MapToPicture(const PicturePlacement& placement, ui::Point mouse);

// The toolbar row: items from the left while they fit, the rest in the overflow list.
struct ToolbarLayout {
  std::vector<ui::Rect> items;      // the placed items, in order
  std::size_t overflowFirst = 0;    // index of the first item in the overflow list (= count when none)
  std::optional<ui::Rect> more;     // the "..." button when something overflows
  std::optional<ui::Rect> control;  // the control button while connected
  ui::Rect fullScreen;              // the full-screen button
};
// `fullScreenWidth`: the full-screen button's width in pixels when its label needs more than the
// usual 112 (a substitute font); never less than that.
ToolbarLayout LayoutToolbar(std::span<const float> itemWidths, float clientWidth, float rowTop, bool connected,
                            float s, float fullScreenWidth = 0);
// The width a button needs for a label `labelWidth` pixels wide: the button's text inset (10 each
// side) and a little room, so that a wider font than the layout was made for still fits.
float ButtonWidthFor(float labelWidth, float s);

// The overflow menu under the "..." button: a card and, per item, its label and widget cells.
struct OverflowMenuLayout {
  ui::Rect card;
  std::vector<ui::Rect> labels;
  std::vector<ui::Rect> widgets;
};
OverflowMenuLayout LayoutOverflowMenu(std::span<const float> itemWidths, const ui::Rect& more, float clientWidth,
                                      float clientHeight, float s);

// The control button, shown only while connected.
enum class ControlButton { Hidden, Release, Waiting, Ask, Take };
inline constexpr std::int64_t kControlRequestLockoutMs = 20000;
ControlButton ControlButtonFor(bool connected, std::uint8_t permissions, bool controlTool, std::int64_t nowMs,
                               std::optional<std::int64_t> lastRequestMs);
const wchar_t* ControlButtonLabel(ControlButton button);

// The level Auto asks for: Sharp (3), or Balanced (2) in a window when the picture is drawn at less
// than 0.66 of the host's size.
int AutoPictureLevel(bool fullScreen, const std::optional<PicturePlacement>& placement);

// The left part of the status line.
std::wstring StatusLine(bool connected, const std::wstring& engineStatus, const ScreenDescription& screen,
                        const ViewerStats& stats, std::uint8_t permissions);

// The banner over the picture while someone else uses the host's mouse; none once it expired.
std::optional<std::wstring> BusyBannerText(const BusyNotice& notice, std::uint64_t nowMs);

// The "Screen" list: one entry per host monitor and the one shared now; with no list, the single
// entry "Their screen".
struct MonitorChoice {
  std::vector<std::wstring> labels;
  std::vector<std::uint32_t> indexes;  // the host's monitor index of each entry (empty with no list)
  int selected = 0;
};
MonitorChoice MonitorChoices(const std::vector<RemoteMonitor>& monitors, std::uint32_t sharedIndex);

// Whether a point of the client area drags the window: never in full screen; in a window the
// caption strip left of the window buttons.
bool IsCaption(bool fullScreen, ui::Point point, float clientWidth, float s);

}  // namespace tvx::remote
