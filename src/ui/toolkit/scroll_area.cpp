/*
 * Scrolls one clipped view; Begin clamps against the height End stored last frame, so the pair
 * must bracket the content every frame.
 */
#include "ui/toolkit/scroll_area.h"

#include <algorithm>

namespace tvx::ui {

float ScrollArea::Begin(Surface& surface, const Rect& view, float step, bool wheel) {
  view_ = view;
  // A positive wheel value lowers the offset by step × scale per notch.
  if (wheel) offset_ -= surface.TakeWheel(view) * step * surface.scale();
  offset_ = std::clamp(offset_, 0.0f, std::max(0.0f, content_height_ - view.Height()));
  surface.PushClip(view);
  return view.top - offset_;
}

void ScrollArea::End(Surface& surface, float contentHeight) {
  surface.PopClip();
  content_height_ = contentHeight;
}

void ScrollArea::DrawBar(Surface& surface) const {
  const float s = surface.scale();
  const float viewHeight = view_.Height();
  const Rect track{view_.right - 8 * s, view_.top + 2 * s, view_.right - 2 * s, view_.bottom - 2 * s};
  surface.FillRoundedRect(track, 3 * s, surface.Colour(ThemeColour::Inset));
  // The thumb shows the visible fraction of the track but never under 30 DIP; range is floored at
  // 1 so content that fits does not divide by zero.
  const float thumbHeight = std::max(viewHeight / content_height_ * track.Height(), 30 * s);
  const float range = std::max(1.0f, content_height_ - viewHeight);
  const float thumbTop = track.top + (track.Height() - thumbHeight) * std::clamp(offset_ / range, 0.0f, 1.0f);
  surface.FillRoundedRect(Rect{track.left, thumbTop, track.right, thumbTop + thumbHeight}, 3 * s,
                          surface.Colour(ThemeColour::BorderHover));
}

}  // namespace tvx::ui
