// A clipped view whose content scrolls with the wheel. Each frame the owner calls Begin, draws
// its content from the returned top, and calls End with the content's height, which bounds the
// scrolling from the next frame on (the content is only measured by drawing it).
#pragma once

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/surface.h"

namespace tvx::ui {

class ScrollArea {
 public:
  // Takes the wheel over `view` when `wheel` is true (`step` DIP a notch), keeps the offset
  // within the last content height, clips to the view and returns the content's top.
  float Begin(Surface& surface, const Rect& view, float step, bool wheel = true);
  // Pops the clip and keeps the content's height for the next frame.
  void End(Surface& surface, float contentHeight);
  void ScrollToTop() { offset_ = 0; }
  // A thin bar at the view's right edge with a thumb for the part shown.
  void DrawBar(Surface& surface) const;

  // True when the last content did not fit the view.
  bool Overflows() const { return content_height_ > view_.Height(); }
  float offset() const { return offset_; }
  float content_height() const { return content_height_; }

 private:
  Rect view_;
  float offset_ = 0;
  float content_height_ = 0;
};

}  // namespace tvx::ui
