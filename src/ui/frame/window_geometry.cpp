/*
 * Pure integer and float arithmetic for the frame. It covers DPI rounding, which resizing edge a
 * screen point hits, which title-band part a client point hits, whether a saved placement overlaps
 * any monitor, and centring. Nothing is kept between calls. Results depend only on the arguments
 * and the title-bar constants.
 */
#include "ui/frame/window_geometry.h"

#include <cstdint>

namespace tvx::ui {

int ScaleForDpi(int value, int dpi) {
  const std::int64_t product = static_cast<std::int64_t>(value) * dpi;
  const std::int64_t half = 48;
  // Rounds half away from zero. 3 at 144 dpi is 4.5, which becomes (432 + 48) / 96 = 5; -3 becomes
  // (-432 - 48) / 96 = -5.
  return static_cast<int>(product >= 0 ? (product + half) / 96 : (product - half) / 96);
}

tvx::Rect RescaleForDpi(const tvx::Rect& rect, int oldDpi, int newDpi) {
  // A non-positive DPI or no change returns the rectangle as it is.
  if (oldDpi <= 0 || newDpi <= 0 || oldDpi == newDpi) return rect;
  auto scale = [&](int length) {
    const std::int64_t product = static_cast<std::int64_t>(length) * newDpi;
    const std::int64_t half = oldDpi / 2;
    // Same rounding with half of oldDpi. A width of 100 going from 96 to 144 dpi gives (14400 +
    // 48) / 96 = 150.
    return static_cast<int>(product >= 0 ? (product + half) / oldDpi : (product - half) / oldDpi);
  };
  return {rect.left, rect.top, rect.left + scale(rect.Width()), rect.top + scale(rect.Height())};
}

FrameHit ResizeEdgeAt(const tvx::Rect& window, int x, int y, int border) {
  const bool nearLeft = x < window.left + border;
  // The right edge is exclusive. With right 1000 and border 8, x 992 counts as near the right.
  const bool nearRight = x >= window.right - border;
  // Corners are tested first, so a point within the border of both the top and left edges reports
  // TopLeft rather than Left or Top.
  if (y < window.top + border) {
    if (nearLeft) return FrameHit::TopLeft;
    if (nearRight) return FrameHit::TopRight;
  } else if (y >= window.bottom - border) {
    if (nearLeft) return FrameHit::BottomLeft;
    if (nearRight) return FrameHit::BottomRight;
  }
  if (nearLeft) return FrameHit::Left;
  if (nearRight) return FrameHit::Right;
  // Top and Bottom are reached only when the point is near neither side.
  if (y < window.top + border) return FrameHit::Top;
  if (y >= window.bottom - border) return FrameHit::Bottom;
  return FrameHit::Client;
}

TitleBandPart TitleBandLayout::PartAt(float x, float y) const {
  if (y < 0 || y >= Height() || x < 0 || x >= clientWidth) return TitleBandPart::Outside;
  const float left = ButtonsLeft();
  if (x < left) return TitleBandPart::Caption;
  // Counted from the buttons' left edge: minimise, then maximise (if any), then close.
  const int index = static_cast<int>((x - left) / ButtonWidth());
  if (index >= ButtonCount() - 1) return TitleBandPart::Close;
  if (index == 1) return TitleBandPart::Maximise;
  return TitleBandPart::Minimise;
}

bool CanRestorePlacement(const WindowPlacement& saved, std::span<const tvx::Rect> monitors) {
  if (!saved.Restorable()) return false;
  // 64-bit values, so x + w cannot overflow.
  const std::int64_t left = saved.x, top = saved.y;
  const std::int64_t right = left + saved.w, bottom = top + saved.h;
  for (const tvx::Rect& m : monitors) {
    // Strict comparisons: a placement that only shares an edge with a monitor does not count.
    if (left < m.right && m.left < right && top < m.bottom && m.top < bottom) return true;
  }
  return false;
}

void CentreIn(const tvx::Rect& workArea, int width, int height, int& x, int& y) {
  // A window larger than the work area gets a corner left of or above it.
  x = workArea.left + (workArea.Width() - width) / 2;
  y = workArea.top + (workArea.Height() - height) / 2;
}

}  // namespace tvx::ui
