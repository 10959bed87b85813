/*
 * Geometry for painting annotations, as pure functions of the picture's size. Widths and sizes
 * scale with the height relative to 1080 lines and have fixed floors, and opacity follows a
 * drawing's age. Notes and pointer labels get boxes kept near the picture. DirtyBounds unions
 * generous rectangles around each item and then clips the result to whole pixels inside the
 * picture.
 */
#include "ui/annotations/annotation_layout.h"

#include <algorithm>
#include <cmath>

namespace tvx::ui {

// Example: width 4 on a 540-high picture gives 2; on a 270-high picture it gives 1, raised to
// minStroke when that is larger.
float StrokeWidth(float height, float width, float minStroke) {
  return std::max(height * width / kAnnotationReferenceHeight, minStroke);
}

// The halo reaches at least 2 px past the line: stroke 2 gives 4, and stroke 10 gives 17.
float HaloWidth(float stroke) { return stroke + std::max(0.7f * stroke, 2.0f); }

float ArrowHeadSize(float stroke) { return std::max(4.2f * stroke, 12.0f); }

// Example: with lifetime 5000 and age 4650, 350 ms remain, half of the 700 ms fade, so the opacity
// is 0.5.
float DrawingOpacity(std::uint32_t lifetime, std::uint64_t age) {
  if (lifetime == 0) return 1;
  if (age >= lifetime) return 0;
  const std::uint64_t remaining = lifetime - age;
  if (remaining < kAnnotationFadeMs) return static_cast<float>(remaining) / kAnnotationFadeMs;
  return 1;
}

// Only the top byte changes; alpha 255 at factor 0.5 becomes 128, since 127.5 rounds away from
// zero.
std::uint32_t ScaleAlpha(std::uint32_t colour, float factor) {
  // NaN falls to 0 as well.
  const float f = factor > 0 ? std::min(factor, 1.0f) : 0.0f;
  const auto alpha = static_cast<std::uint32_t>(std::lround(static_cast<float>(colour >> 24) * f));
  return (std::min(alpha, 255u) << 24) | (colour & 0x00FFFFFFu);
}

namespace {

// A height of 1 or less scales as a 1080-line picture does, so notes never shrink to nothing.
float NoteScale(float height) { return height > 1 ? height / kAnnotationReferenceHeight : 1.0f; }

}  // namespace

float NoteFontSize(float width, float height) { return std::max(6.6f * width * NoteScale(height), 11.0f); }

// Capped at 560 px (scaled) and at 42% of the width, but never below 120. On 1920x1080 this is
// min(560, 806.4), which is 560.
float NoteMaxWidth(Size picture) {
  return std::max(std::min(560 * NoteScale(picture.height), 0.42f * picture.width), 120.0f);
}

// Puts the box right of the anchor, and above it when there is room, kept 4 px inside the picture.
// A triangular tail then runs from the box edge that faces the anchor to the anchor.
NoteLayout LayoutNote(Point anchor, Size text, float fontSize, float width, Size picture) {
  const float f = fontSize;
  NoteLayout note;
  note.pad = std::max(0.55f * f, 7.0f);
  note.radius = std::max(0.5f * f, 6.0f);
  const float tail = std::max(0.9f * f, 10.0f);
  const float bw = text.width + 2 * note.pad;
  const float bh = text.height + 2 * note.pad;
  const float W = picture.width;
  const float H = picture.height;

  float x = anchor.x + 0.6f * tail;
  // The box is pushed left if it would cross the right margin, then clamped to the left margin, so
  // a box wider than the picture starts at 4.
  if (x + bw > W - 4) x = W - 4 - bw;
  x = std::max(x, 4.0f);
  float y = anchor.y - bh - tail;  // above the anchor where there is room
  // With no room above, the box goes below the anchor. If that overflows the bottom, it slides up,
  // but never above 4.
  if (y < 4) y = anchor.y + tail;
  if (y + bh > H - 4) y = std::max(H - 4 - bh, 4.0f);
  note.box = Rect::FromSize(x, y, bw, bh);

  const Rect& box = note.box;
  // The tail leaves the top edge when the box lies below the anchor, otherwise the bottom edge.
  const float base = box.top > anchor.y ? box.top : box.bottom;
  // The centre of the tail's base sits one radius in from the left corner when the box is right of
  // the anchor. Otherwise it sits one radius right of the anchor's x, capped one radius short of
  // the right corner.
  const float cx = box.left > anchor.x ? box.left + note.radius
                                        : std::min(std::max(box.right - note.radius, box.left + note.radius),
                                                   anchor.x + note.radius);
  const float t = std::max(0.42f * f, 5.0f);
  note.tail[0] = {cx - t, base};
  note.tail[1] = {cx + t, base};
  note.tail[2] = anchor;
  // The border is half the stroke the same width gets on the overlay, at least 1.5.
  note.border = std::max(0.5f * StrokeWidth(H, width, kOverlayMinStroke), 1.5f);
  return note;
}

// Ring 1 runs 0.22 of the life behind ring 0. At age 375 ms ring 0 has t 0.5 and radius 1.025 R,
// while ring 1 has t 0.28.
PingRingShape PingRingAt(std::uint64_t age, int ring, float height) {
  PingRingShape shape;
  if (age >= kPingLifeMs) return shape;
  const float t = static_cast<float>(age) / kPingLifeMs - 0.22f * static_cast<float>(ring);
  // Written negated, so a NaN t also hides the ring.
  if (!(t > 0 && t < 1)) return shape;
  const float R = std::max(0.028f * height, 28.0f);
  shape.visible = true;
  shape.radius = (0.35f + 1.35f * t) * R;
  shape.lineWidth = (1 - 0.5f * t) * std::max(3 * height / kAnnotationReferenceHeight, 1.0f);
  shape.alpha = (1 - t) * 0.9f;
  return shape;
}

// At least 1.35, and growing only for pictures taller than 1080 lines.
float PointerScale(float height) { return std::max(height / kAnnotationReferenceHeight, 1.0f) * 1.35f; }

// 14 px up to 1080 lines, growing with taller pictures only.
float PointerLabelFontSize(float height) { return 14 * PointerScale(height) / 1.35f; }

PointerLabelLayout LayoutPointerLabel(Point tip, Size text, float height) {
  const float s = PointerScale(height);
  const float padX = 7 * s;
  const float padY = 4 * s;
  PointerLabelLayout label;
  // The label sits below and right of the tip. A radius of half the box's height rounds its ends
  // fully.
  label.box = Rect::FromSize(tip.x + 12 * s, tip.y + 16 * s, text.width + 2 * padX, text.height + 2 * padY);
  label.radius = label.box.Height() / 2;
  label.border = std::max(1.1f * s, 1.4f);
  return label;
}

void DirtyBounds::Add(float left, float top, float right, float bottom) {
  // The first rectangle replaces the zero-initialised fields instead of being unioned with 0, 0.
  if (!any_) {
    left_ = left, top_ = top, right_ = right, bottom_ = bottom;
    any_ = true;
    return;
  }
  left_ = std::min(left_, left);
  top_ = std::min(top_, top);
  right_ = std::max(right_, right);
  bottom_ = std::max(bottom_, bottom);
}

void DirtyBounds::AddDrawing(const Drawing& drawing, float minStroke) {
  const float W = picture_.width;
  const float H = picture_.height;
  if (drawing.kind == DrawingShape::kNote) {
    if (drawing.points.empty()) return;
    const Point a{drawing.points[0].x * W, drawing.points[0].y * H};
    // The note's text is not measured here, so room for the widest note and 14 font sizes of
    // height, plus 24 px, is reserved on every side of the anchor.
    const float dx = NoteMaxWidth(picture_) + 24;
    const float dy = 14 * NoteFontSize(drawing.width, H) + 24;
    Add(a.x - dx, a.y - dy, a.x + dx, a.y + dy);
    return;
  }
  // Each point is padded by five strokes plus 8 px on every side, which leaves room for the halo
  // and arrow heads around it.
  const float margin = 5 * StrokeWidth(H, drawing.width, minStroke) + 8;
  for (const DrawingPoint& p : drawing.points) {
    Add(p.x * W - margin, p.y * H - margin, p.x * W + margin, p.y * H + margin);
  }
}

void DirtyBounds::AddPing(const PingRing& ping) {
  const float H = picture_.height;
  // Covers the widest ring: its radius reaches 1.7 R, and the margin adds 1.75 R, the largest line
  // width and 4 px spare.
  const float margin = std::max(3 * H / kAnnotationReferenceHeight, 1.0f) + 1.75f * std::max(0.028f * H, 28.0f) + 4;
  const Point c{ping.x * picture_.width, ping.y * H};
  Add(c.x - margin, c.y - margin, c.x + margin, c.y + margin);
}

void DirtyBounds::AddPointer(const RemotePointer& pointer) {
  if (!pointer.visible) return;
  const float s = PointerScale(picture_.height);
  const Point p{pointer.x * picture_.width, pointer.y * picture_.height};
  // The reserved area reaches mostly right and down, where the cursor and its name label are
  // painted.
  Add(p.x - 6 * s, p.y - 6 * s, p.x + 420 * s, p.y + 60 * s);
}

tvx::Rect DirtyBounds::Result() const {
  if (!any_) return {};
  // Clamped before the conversion, so no value (not even NaN) leaves int's range.
  const auto clampTo = [](float v, float high) { return static_cast<int>(v > 0 ? std::min(v, high) : 0.0f); };
  const float W = std::floor(picture_.width);
  const float H = std::floor(picture_.height);
  tvx::Rect bounds{clampTo(std::floor(left_), W), clampTo(std::floor(top_), H), clampTo(std::ceil(right_), W),
                     clampTo(std::ceil(bottom_), H)};
  // Bounds lying wholly outside the picture clamp to an empty rectangle, and the empty default is
  // returned instead.
  if (bounds.Empty()) return {};
  return bounds;
}

}  // namespace tvx::ui
