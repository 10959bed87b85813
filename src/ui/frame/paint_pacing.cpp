/*
 * Implements PaintPacing's gate, which remembers the last drawn frame, and its two stateless
 * timing checks.
 */
#include "ui/frame/paint_pacing.h"

namespace tvx::ui {

bool PaintPacing::TryPaint(std::int64_t now) {
  // The first request always passes. A request at 4500 after one at 1000 is refused, because only
  // 3500 µs have passed.
  if (painted_ && now - lastPaint_ < kMinPaintIntervalMicros) return false;
  painted_ = true;
  lastPaint_ = now;
  return true;
}

bool PaintPacing::ShouldInvalidateOnTick(const TickState& s) {
  return s.tickWantsRepaint || s.dirty || s.popupOpen || s.textFocused;
}

bool PaintPacing::Overdue(std::int64_t since, std::int64_t now) {
  return since != 0 && now - since >= kOverdueMicros;
}

}  // namespace tvx::ui
