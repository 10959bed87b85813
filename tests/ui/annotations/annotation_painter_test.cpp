/*
 * Checks the annotation arithmetic (stroke, halo and head sizes, fade, note and label layout, ping
 * rings, dirty bounds) as plain functions, then paints through AnnotationPainter onto a
 * RecordingCanvas and inspects the recorded DrawOps in order. Drawing points are fractions of the
 * picture, so (0.25, 0.5) on 1920 × 1080 lands at (480, 540). Sizes scale with picture height
 * against 1080 lines, so every expected width doubles on k2160. The painting tests rely on the
 * layout functions from the first half to compute where boxes, rings and labels should land.
 */
#include "ui/annotations/annotation_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/toolkit/recording_canvas.h"

namespace tvx::ui {
namespace {


// The two picture sizes; 2160 lines gives a scale of 2, so a width-3 stroke becomes 6.
constexpr Size k1080{1920, 1080};
constexpr Size k2160{3840, 2160};
// ARGB with alpha in the top byte, as the ScaleAlpha checks show (0xFF becomes 0x80 at one half).
constexpr std::uint32_t kRed = 0xFFFF0000u;

// Width defaults to 3, the width most expected numbers below are worked from; colour is always
// kRed.
Drawing MakeDrawing(DrawingShape kind, std::vector<DrawingPoint> points, float width = 3) {
  Drawing d;
  d.kind = kind;
  d.colour = kRed;
  d.width = width;
  d.points = std::move(points);
  return d;
}

// --- Arithmetic -------------------------------------------------------------------------------

TEST(AnnotationLayout, StrokeHaloAndHeadScaleWithTheScreenHeight) {
  // height is the picture height; width is the drawing's width before scaling; minStroke is the
  // lower bound passed in.
  struct Case {
    float height, width, minStroke, stroke, halo, head;
  } cases[] = {
      {1080, 3, kOverlayMinStroke, 3, 5.1f, 12.6f},
      {2160, 3, kOverlayMinStroke, 6, 10.2f, 25.2f},
      {1080, 1, kOverlayMinStroke, 1, 3, 12},          // thin: the halo and head keep their least sizes
      {540, 1, kOverlayMinStroke, 1, 3, 12},           // 0.5 px is raised to the overlay's 1 px
      {540, 1, kRemoteMinStroke, 1.5f, 3.5f, 12},      // and to the remote window's 1.5 px
  };
  // Expected rows: stroke = width × height / 1080, raised to minStroke; head = 4.2 × stroke but at
  // least 12; the halo values fit the larger of 1.7 × stroke and stroke + 2 (1.5 gives 3.5).
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.height << " lines, width " << c.width);
    // The clamped stroke feeds the other two, so the halo and head follow the raised width, not
    // the requested one.
    const float stroke = StrokeWidth(c.height, c.width, c.minStroke);
    EXPECT_FLOAT_EQ(stroke, c.stroke);
    EXPECT_FLOAT_EQ(HaloWidth(stroke), c.halo);
    EXPECT_FLOAT_EQ(ArrowHeadSize(stroke), c.head);
  }
}

// Opacity stays 1 until 700 ms before the end, then falls linearly: at 4650 of 5000, 350 ms
// remain, so 350 / 700 = 0.5. A lifetime of 0 never fades, and a 300 ms lifetime starts part way
// down at 300 / 700.
TEST(AnnotationLayout, DrawingsFadeOverTheLast700MsOfTheirLifetime) {
  struct Case {
    std::uint32_t lifetime;
    std::uint64_t age;
    float opacity;
  } cases[] = {
      {5000, 0, 1},    {5000, 4300, 1},    {5000, 4650, 0.5f}, {5000, 4965, 0.05f},
      {5000, 5000, 0}, {5000, 90000, 0},   {0, 1u << 30, 1},    {300, 0, 300.0f / 700},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(DrawingOpacity(c.lifetime, c.age), c.opacity, 1e-6) << c.lifetime << " ms at " << c.age;
  }
  // 0xFF × 0.5 = 127.5 rounds to 0x80; the colour bits are untouched.
  EXPECT_EQ(ScaleAlpha(0xFF123456u, 0.5f), 0x80123456u);
  // A factor above 1 leaves alpha as it was rather than raising it, and a negative one gives 0.
  EXPECT_EQ(ScaleAlpha(0x80123456u, 2.0f), 0x80123456u);
  EXPECT_EQ(ScaleAlpha(0xFF123456u, -1.0f), 0x00123456u);
}

// Worked at 1080 lines and width 3: tail 0.9 × 19.8 = 17.82, padding 0.55 × 19.8 = 10.89 per side,
// so the box is 221.78 × 51.78.
TEST(AnnotationLayout, NoteOpensAboveItsAnchorAndStaysInside) {
  const float f = NoteFontSize(3, 1080);  // 19.8
  ASSERT_FLOAT_EQ(f, 19.8f);
  const float tail = 0.9f * f;
  const Size text{200, 30};
  const float bw = text.width + 2 * 0.55f * f;
  const float bh = text.height + 2 * 0.55f * f;

  // Room everywhere: above the anchor, shifted right by 0.6 tail, tail on the bottom edge.
  NoteLayout n = LayoutNote({500, 500}, text, f, 3, k1080);
  // 500 + 0.6 × 17.82 = 510.692, and the bottom is 500 − 17.82 = 482.18.
  EXPECT_FLOAT_EQ(n.box.left, 500 + 0.6f * tail);
  EXPECT_FLOAT_EQ(n.box.bottom, 500 - tail);
  EXPECT_FLOAT_EQ(n.tail[0].y, n.box.bottom);
  EXPECT_FLOAT_EQ(n.tail[2].x, 500);
  EXPECT_FLOAT_EQ(n.box.Width(), bw);

  // Near the top: below the anchor, tail on the top edge.
  n = LayoutNote({500, 10}, text, f, 3, k1080);
  // Above y = 10 there is no room (bottom would be −7.82), so the box flips below: top = 10 +
  // 17.82 = 27.82.
  EXPECT_FLOAT_EQ(n.box.top, 10 + tail);
  EXPECT_FLOAT_EQ(n.tail[0].y, n.box.top);
  EXPECT_FLOAT_EQ(n.tail[1].y, n.box.top);

  // Near the right edge: shifted left to end 4 px inside; the tail's base then sits by the anchor.
  n = LayoutNote({1910, 500}, text, f, 3, k1080);
  // Unshifted, the left edge would be 1920.69; the box moves left until its right edge is 1916.
  EXPECT_FLOAT_EQ(n.box.right, 1916);
  // The tail's base centre is pulled in from the box's rounded corner but never further right than
  // one radius past the anchor.
  EXPECT_FLOAT_EQ((n.tail[0].x + n.tail[1].x) / 2, std::min(n.box.right - n.radius, 1910 + n.radius));

  // Near the bottom-left corner of a small picture: at least 4 px from the left and the top.
  n = LayoutNote({0, 50}, {400, 300}, f, 3, {300, 200});
  EXPECT_FLOAT_EQ(n.box.left, 4);
  EXPECT_FLOAT_EQ(n.box.top, 4);
  // The height is still text plus padding (321.78), so the box is moved, never shrunk, even when
  // it exceeds the picture.
  EXPECT_FLOAT_EQ(n.box.Height(), 300 + bh - text.height);
}

// The expected rows show ring 0 visible from 1 to 749 ms, ring 1 from 166 ms, both gone at 750;
// age 0 draws nothing.
TEST(AnnotationLayout, PingRingsStartApartAndEndBy750Ms) {
  const float R = 0.028f * 1080;  // 30.24
  struct Case {
    std::uint64_t age;
    bool ring0, ring1;
  } cases[] = {{0, false, false}, {1, true, false}, {165, true, false}, {166, true, true},
               {749, true, true}, {750, false, false}, {5000, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(PingRingAt(c.age, 0, 1080).visible, c.ring0) << c.age;
    EXPECT_EQ(PingRingAt(c.age, 1, 1080).visible, c.ring1) << c.age;
  }
  const PingRingShape half = PingRingAt(375, 0, 1080);
  // At 375 ms ring 0 is half way, so radius = (0.35 + 0.675) × 30.24 ≈ 31.0; line width is 0.75 of
  // the stroke (3 at 1080, 6 at 2160).
  EXPECT_FLOAT_EQ(half.radius, (0.35f + 1.35f * 0.5f) * R);
  EXPECT_FLOAT_EQ(half.lineWidth, 0.75f * 3);
  EXPECT_FLOAT_EQ(half.alpha, 0.45f);
  EXPECT_FLOAT_EQ(PingRingAt(375, 0, 2160).lineWidth, 0.75f * 6);
  EXPECT_FLOAT_EQ(PingRingAt(375, 0, 500).radius, (0.35f + 1.35f * 0.5f) * 28);  // least radius 28
}

// At 1080 lines s = 1.35: left = 100 + 12 s = 116.2, top = 200 + 16 s = 221.6, width = text + 14 s
// = 68.9.
TEST(AnnotationLayout, PointerLabelSitsBelowRightOfTheTip) {
  const PointerLabelLayout label = LayoutPointerLabel({100, 200}, {50, 17.5f}, 1080);
  EXPECT_FLOAT_EQ(label.box.left, 116.2f);
  EXPECT_FLOAT_EQ(label.box.top, 221.6f);
  EXPECT_FLOAT_EQ(label.box.Width(), 50 + 14 * 1.35f);
  // A radius of half the height makes the label a pill.
  EXPECT_FLOAT_EQ(label.radius, label.box.Height() / 2);
  EXPECT_FLOAT_EQ(PointerLabelFontSize(1080), 14);
  EXPECT_FLOAT_EQ(PointerLabelFontSize(2160), 28);
}

// Each case builds fresh bounds on a 1080 picture, so nothing carries over between kinds.
TEST(AnnotationLayout, DirtyBoundsOfEachKind) {
  // Takes a callback that adds one kind of item to a fresh DirtyBounds and returns its Result.
  const auto bounds = [](auto add) {
    DirtyBounds b(k1080);
    add(b);
    return b.Result();
  };
  // A line of width 3: every point ± (5 × 3 + 8).
  EXPECT_EQ(bounds([](DirtyBounds& b) {
              // Points (480, 540) and (960, 810) widened by 5 × 3 + 8 = 23 on every side.
              b.AddDrawing(MakeDrawing(DrawingShape::kArrow, {{0.25f, 0.5f}, {0.5f, 0.75f}}), kOverlayMinStroke);
            }),
            (tvx::Rect{480 - 23, 540 - 23, 960 + 23, 810 + 23}));
  // A note: its anchor ± (wrap width + 24) and ± (14 f + 24); cut at the window's edges.
  Drawing note = MakeDrawing(DrawingShape::kNote, {{0.5f, 0.5f}});
  note.text = L"hi";
  // dx = 584 and dy = 14 × 19.8 + 24 = 301.2; the rect is floored and ceiled outward, giving 238
  // and 842 vertically.
  const float dx = NoteMaxWidth(k1080) + 24;  // 560 + 24
  const float dy = 14 * 19.8f + 24;
  EXPECT_EQ(bounds([&](DirtyBounds& b) { b.AddDrawing(note, kOverlayMinStroke); }),
            (tvx::Rect{static_cast<int>(std::floor(960 - dx)), static_cast<int>(std::floor(540 - dy)),
                         static_cast<int>(std::ceil(960 + dx)), static_cast<int>(std::ceil(540 + dy))}));
  // A ping: ± (3 + 1.75 R + 4) = ± 59.92.
  EXPECT_EQ(bounds([](DirtyBounds& b) { b.AddPing({0.5f, 0.5f, kRed, 0, 0}); }),
            (tvx::Rect{960 - 60, 540 - 60, 960 + 60, 540 + 60}));
  // A pointer: -6 s .. +420 s across, -6 s .. +60 s down, s = 1.35; clipped at the right edge.
  RemotePointer pointer;
  // At (1920, 0): −6 s = −8.1 gives left 1911; +420 s = 567 is cut to 1920; −8.1 is cut to 0; +60
  // s = 81 down.
  pointer.x = 1.0f;
  pointer.y = 0.0f;
  pointer.visible = true;
  EXPECT_EQ(bounds([&](DirtyBounds& b) { b.AddPointer(pointer); }), (tvx::Rect{1911, 0, 1920, 81}));
  // A hidden pointer adds nothing, the same as adding nothing at all.
  pointer.visible = false;
  EXPECT_TRUE(bounds([&](DirtyBounds& b) { b.AddPointer(pointer); }).Empty());
  EXPECT_TRUE(bounds([](DirtyBounds&) {}).Empty());

  // The union with what was painted before.
  const tvx::Rect a{10, 20, 30, 40};
  // Union is the bounding box; an empty rect on either side leaves the other unchanged.
  EXPECT_EQ(a.Union({100, 5, 120, 25}), (tvx::Rect{10, 5, 120, 40}));
  EXPECT_EQ(a.Union({}), a);
  EXPECT_EQ(tvx::Rect{}.Union(a), a);
}

// --- Painting ---------------------------------------------------------------------------------

TEST(AnnotationPainter, ArrowPaintsHaloThenLineThenItsHead) {
  // k rescales the 1080-line expectations, checking that the painter scales with picture height.
  for (const Size picture : {k1080, k2160}) {
    const float k = picture.height / 1080;
    RecordingCanvas canvas;
    AnnotationPainter(kOverlayMinStroke)
        .PaintDrawing(canvas, MakeDrawing(DrawingShape::kArrow, {{0.1f, 0.5f}, {0.2f, 0.5f}}), 1, picture);
    // Exactly two lines: the 5.1-wide black halo first, then the 3-wide red shaft with round caps.
    const auto lines = canvas.Find(DrawOp::Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0]->width, 5.1f * k);
    EXPECT_EQ(lines[0]->colour, 0x73000000u);  // black at 0.45
    EXPECT_FLOAT_EQ(lines[1]->width, 3 * k);
    EXPECT_EQ(lines[1]->colour, kRed);
    EXPECT_EQ(lines[1]->stroke, StrokeStyle::Rounded());
    // The shaft stops 0.75 of the head short of the tip.
    EXPECT_NEAR(lines[1]->to.x, 0.2f * picture.width - 0.75f * 12.6f * k, 1e-3);
    // Two heads in the same halo-then-colour order: the halo head is scaled by half the halo width
    // plus the head (2.55 + 12.6 = 15.15), the coloured head by 12.6 alone.
    const auto heads = canvas.Find(DrawOp::Kind::FillPath);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0]->path, Figures().arrowHead);
    EXPECT_NEAR(heads[0]->transform.m11, (5.1f / 2 + 12.6f) * k, 1e-4);
    EXPECT_NEAR(heads[1]->transform.m11, 12.6f * k, 1e-4);
    EXPECT_NEAR(heads[1]->transform.dx, 0.2f * picture.width, 1e-3);
    // Each head's transform is undone afterwards, so the canvas ends at identity.
    EXPECT_TRUE(canvas.GetTransform().IsIdentity());
  }
}

// The arrow runs from (960, 540) straight down to (960, 810), so the tip is (960, 810).
TEST(AnnotationPainter, ArrowHeadStylesAndTheirTransforms) {
  const Drawing base = MakeDrawing(DrawingShape::kArrow, {{0.5f, 0.5f}, {0.5f, 0.75f}});  // pointing down
  const Point tip{960, 810};
  struct Case {
    std::uint8_t style;
    const Path* figure;
    Point bodyEnd;  // where the figure's far end lands at the coloured scale
  } cases[] = {
      {kStyleRound, &Figures().arrowHead, {tip.x, tip.y - 12.6f}},  // (-1, 0) turned to point down
      {kStyleStar, &Figures().star, {tip.x, tip.y - 12.6f}},        // upright: (0, -1) above the tip
      {kStyleHeart, &Figures().heart, {tip.x, tip.y - 12.6f * 1.35f}},  // its top (0, -0.35) is 1.35 away
  };
  // Each style maps a known point of its figure and checks where it lands relative to the tip.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    Drawing d = base;
    d.style = c.style;
    RecordingCanvas canvas;
    AnnotationPainter(kOverlayMinStroke).PaintDrawing(canvas, d, 1, k1080);
    const auto heads = canvas.Find(DrawOp::Kind::FillPath);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1]->path, *c.figure);
    // The round head is turned along the shaft, so its back (−1, 0) lands 12.6 above the tip; the
    // star is not turned; the heart's top lies 1 + 0.35 = 1.35 head sizes above its point.
    const Point far = heads[1]->transform.Apply(c.style == kStyleRound ? Point{-1, 0}
                                                : c.style == kStyleStar ? Point{0, -1}
                                                                        : Point{0, -0.35f});
    EXPECT_NEAR(far.x, c.bodyEnd.x, 1e-3);
    EXPECT_NEAR(far.y, c.bodyEnd.y, 1e-3);
    // The heart's and the arrow head's point is at the tip.
    const Point point = heads[1]->transform.Apply(c.style == kStyleHeart ? Point{0, 1} : Point{0, 0});
    // Only the round head and the heart are checked for a point at the tip.
    if (c.style != kStyleStar) {
      EXPECT_NEAR(point.x, tip.x, 1e-3);
      EXPECT_NEAR(point.y, tip.y, 1e-3);
    }
  }
}

// px and py are one pixel in normalised units on 1920 × 1080.
TEST(AnnotationPainter, TooSmallShapesPaintNothing) {
  const float px = 1.0f / 1920, py = 1.0f / 1080;
  struct Case {
    DrawingShape kind;
    float dx, dy;  // pixels between the first and last points
    bool paints;
  } cases[] = {
      {DrawingShape::kCircle, 1, 40, false}, {DrawingShape::kCircle, 2, 2, true},
      {DrawingShape::kHeart, 3, 40, false},  {DrawingShape::kHeart, 40, 3.9f, false},
      {DrawingShape::kHeart, 4, 4, true},    {DrawingShape::kArrow, 0.3f, 0.3f, false},
      {DrawingShape::kLine, 0.5f, 0, true},  {DrawingShape::kPoint, 100, 100, false},
  };
  // The expected rows show that a circle needs at least 2 px each way, a heart 4 px, a line paints
  // even at half a pixel, and kPoint records nothing even at 100 × 100.
  for (const Case& c : cases) {
    RecordingCanvas canvas;
    AnnotationPainter(kOverlayMinStroke)
        .PaintDrawing(canvas, MakeDrawing(c.kind, {{0.5f, 0.5f}, {0.5f + c.dx * px, 0.5f + c.dy * py}}), 1, k1080);
    // Anything recorded at all counts as painting; no op kinds are checked here.
    EXPECT_EQ(!canvas.ops().empty(), c.paints) << static_cast<int>(c.kind) << " " << c.dx << "x" << c.dy;
  }
}

// The box (480, 270) to (960, 810) has its centre at (720, 540).
TEST(AnnotationPainter, HeartIsFlattenedAndStrokedInItsBox) {
  // The stored heart has no cubic segments: it is already flattened to lines.
  for (const ui::Path::Segment& s : Figures().heart.segments()) EXPECT_NE(s.verb, Path::Verb::Cubic);
  RecordingCanvas canvas;
  AnnotationPainter(kOverlayMinStroke)
      .PaintDrawing(canvas, MakeDrawing(DrawingShape::kHeart, {{0.25f, 0.25f}, {0.5f, 0.75f}}), 1, k1080);
  const auto strokes = canvas.Find(DrawOp::Kind::StrokePath);
  ASSERT_EQ(strokes.size(), 2u);
  // Half-extents 240 × 270 around (720, 540); widths divided by the larger one.
  EXPECT_FLOAT_EQ(strokes[1]->transform.m11, 240);
  EXPECT_FLOAT_EQ(strokes[1]->transform.m22, 270);
  EXPECT_FLOAT_EQ(strokes[1]->transform.dx, 720);
  EXPECT_FLOAT_EQ(strokes[1]->transform.dy, 540);
  // Widths are divided by 270, the larger half-extent, because the path's transform scales them
  // back up.
  EXPECT_FLOAT_EQ(strokes[0]->width, 5.1f / 270);
  EXPECT_FLOAT_EQ(strokes[1]->width, 3.0f / 270);
  // The flattened outline keeps the curve's extent: its point, its lobes' tops and sides.
  Path exact;
  // One half of the true curve, from the point (0, 1) to the top dip (0, −0.35).
  exact.MoveTo({0, 1}).CubicTo({-1.35f, 0.05f}, {-1.05f, -0.95f}, {0, -0.35f});
  // Flattened at a 1e-5 tolerance, this stands in for the curve's own extent.
  const Rect lobe = exact.Flattened(1e-5f).Bounds();  // as near the curve as flattening goes
  const Rect bounds = Figures().heart.Bounds();
  EXPECT_FLOAT_EQ(bounds.bottom, 1);
  EXPECT_NEAR(bounds.top, lobe.top, 0.002);
  EXPECT_NEAR(bounds.left, lobe.left, 0.002);
  // The right side mirrors the left lobe.
  EXPECT_NEAR(bounds.right, -lobe.left, 0.002);
}

// Three points make two segments: both halos come before both red lines, so a halo never covers a
// line already painted.
TEST(AnnotationPainter, PenPaintsEveryHaloBeforeAnyLine) {
  RecordingCanvas canvas;
  AnnotationPainter painter(kOverlayMinStroke);
  painter.PaintDrawing(canvas, MakeDrawing(DrawingShape::kPen, {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.2f}}), 1, k1080);
  ASSERT_EQ(canvas.ops().size(), 4u);
  EXPECT_EQ(canvas.ops()[0].colour, 0x73000000u);
  EXPECT_EQ(canvas.ops()[1].colour, 0x73000000u);
  EXPECT_EQ(canvas.ops()[2].colour, kRed);
  EXPECT_EQ(canvas.ops()[3].colour, kRed);
  canvas.ClearOps();
  // A single point paints one filled dot of radius width / 2 = 4 and no halo.
  painter.PaintDrawing(canvas, MakeDrawing(DrawingShape::kPen, {{0.1f, 0.1f}}, 8), 1, k1080);
  ASSERT_EQ(canvas.ops().size(), 1u);
  EXPECT_EQ(canvas.ops()[0].kind, DrawOp::Kind::FillEllipse);
  EXPECT_FLOAT_EQ(canvas.ops()[0].radius_x, 4);
}

// Opacity 0.5 multiplies each colour's own alpha, not just the coloured stroke's.
TEST(AnnotationPainter, OpacityScalesEveryColour) {
  RecordingCanvas canvas;
  AnnotationPainter(kOverlayMinStroke)
      .PaintDrawing(canvas, MakeDrawing(DrawingShape::kBox, {{0.1f, 0.1f}, {0.2f, 0.2f}}), 0.5f, k1080);
  const auto outlines = canvas.Find(DrawOp::Kind::StrokeRoundedRect);
  ASSERT_EQ(outlines.size(), 2u);
  // 0.45 × 0.5 × 255 = 57.4 rounds to 0x39.
  EXPECT_EQ(outlines[0]->colour, 0x39000000u);  // 0.45 × 0.5
  EXPECT_EQ(outlines[1]->colour, 0x80FF0000u);
  // The box corner radius is 1.2 × the 3 px stroke = 3.6.
  EXPECT_FLOAT_EQ(outlines[1]->radius_x, 1.2f * 3);
}

TEST(AnnotationPainter, NotePaintsShadowTailBoxOutlineAndText) {
  Drawing note = MakeDrawing(DrawingShape::kNote, {{0.5f, 0.5f}});
  note.text = L"Look here";
  RecordingCanvas canvas;
  const float f = 19.8f;
  // Measured with the same settings the painter uses: weight 600, 19.8 px, wrapping, at most 560
  // wide and 4000 high.
  const Size text = canvas.MeasureTextLayout(note.text, {kAnnotationFontFamily, 600, f, true}, 560, 4000);
  AnnotationPainter(kOverlayMinStroke).PaintDrawing(canvas, note, 1, k1080);
  ASSERT_EQ(canvas.ops().size(), 5u);
  // The painter's box comes from this layout, so the rects below can be compared exactly.
  const NoteLayout layout = LayoutNote({960, 540}, text, f, 3, k1080);
  EXPECT_EQ(canvas.ops()[0].kind, DrawOp::Kind::FillRoundedRect);  // shadow
  // The shadow is the box moved by one border across and 1.6 borders down.
  EXPECT_EQ(canvas.ops()[0].rect, layout.box.Offset(layout.border, 1.6f * layout.border));
  EXPECT_EQ(canvas.ops()[0].colour, 0x61000000u);
  EXPECT_EQ(canvas.ops()[1].kind, DrawOp::Kind::FillPath);  // tail
  EXPECT_EQ(canvas.ops()[1].colour, kRed);
  EXPECT_EQ(canvas.ops()[2].rect, layout.box);
  EXPECT_EQ(canvas.ops()[2].colour, 0xF00B0E12u);
  EXPECT_EQ(canvas.ops()[3].kind, DrawOp::Kind::StrokeRoundedRect);
  EXPECT_FLOAT_EQ(canvas.ops()[3].width, 1.5f);
  const DrawOp& drawn = canvas.ops()[4];
  EXPECT_EQ(drawn.text, L"Look here");
  EXPECT_FLOAT_EQ(drawn.format.size, f);
  EXPECT_TRUE(drawn.format.wrap);
  EXPECT_FLOAT_EQ(drawn.rect.left, layout.box.left + layout.pad);
  // The text rect is one pixel wider than the measured width.
  EXPECT_FLOAT_EQ(drawn.rect.Width(), text.width + 1);
  EXPECT_EQ(drawn.colour, 0xF7FFFFFFu);
  // Long text wraps at the note's widest.
  note.text.assign(300, L'w');
  canvas.ClearOps();
  AnnotationPainter(kOverlayMinStroke).PaintDrawing(canvas, note, 1, k1080);
  // 300 characters wrap near the 560 limit, so a line fills between 541 and 561 px wide.
  EXPECT_GT(canvas.ops()[4].rect.Width(), 540 + 1);
  EXPECT_LE(canvas.ops()[4].rect.Width(), 560 + 1);
  // More than five lines of 1.25 × 19.8 = 24.75 px.
  EXPECT_GT(canvas.ops()[4].rect.Height(), 5 * 1.25f * f);
}

TEST(AnnotationPainter, PointerCursorAndLabel) {
  RemotePointer pointer;
  pointer.x = 0.5f;
  pointer.y = 0.5f;
  pointer.visible = true;
  pointer.colour = 0xFF00FF00u;
  pointer.name = L"Ann";
  RecordingCanvas canvas;
  // Five ops: cursor outline, cursor fill, a dark label rect, the label in the pointer's colour,
  // then centred text.
  AnnotationPainter(kOverlayMinStroke).PaintPointer(canvas, pointer, k1080);
  ASSERT_EQ(canvas.ops().size(), 5u);
  EXPECT_EQ(canvas.ops()[0].kind, DrawOp::Kind::StrokePath);
  EXPECT_EQ(canvas.ops()[0].colour, 0xBF000000u);
  EXPECT_FLOAT_EQ(canvas.ops()[0].width, 2.2f);
  // The cursor scales by s = 1.35 at 1080 lines.
  EXPECT_FLOAT_EQ(canvas.ops()[0].transform.m11, 1.35f);
  EXPECT_EQ(canvas.ops()[1].colour, 0xFF00FF00u);
  // The label sits at the tip plus (16.2, 21.6), as in the layout test.
  EXPECT_FLOAT_EQ(canvas.ops()[2].rect.left, 960 + 16.2f);
  EXPECT_FLOAT_EQ(canvas.ops()[2].rect.top, 540 + 21.6f);
  EXPECT_EQ(canvas.ops()[2].colour, 0x9E000000u);
  EXPECT_EQ(canvas.ops()[3].colour, 0xE600FF00u);
  EXPECT_EQ(canvas.ops()[4].format.align, TextAlign::Centre);
  EXPECT_EQ(canvas.ops()[4].format.paragraph, ParagraphAlign::Centre);
  // The text shares the label's rect and is centred both ways.
  EXPECT_EQ(canvas.ops()[4].rect, canvas.ops()[2].rect);

  pointer.visible = false;
  canvas.ClearOps();
  AnnotationPainter(kOverlayMinStroke).PaintPointer(canvas, pointer, k1080);
  EXPECT_TRUE(canvas.ops().empty());
}

// The canvas transform is set before painting, so the painter must compose with it rather than
// replace it.
TEST(AnnotationPainter, PingShapesAndOffsetPicture) {
  RecordingCanvas canvas;
  // The remote window paints on a picture placed at (100, 50).
  canvas.SetTransform(Transform::Translation(100, 50));
  AnnotationPainter painter(kRemoteMinStroke);
  // Created at 1000 and painted at 1200: age 200 ≥ 166, so both rings show.
  painter.PaintPing(canvas, {0.5f, 0.5f, kRed, 1000, kStyleRound}, 1200, k1080);
  ASSERT_EQ(canvas.ops().size(), 2u);  // both rings at 200 ms
  EXPECT_EQ(canvas.ops()[0].kind, DrawOp::Kind::StrokeEllipse);
  EXPECT_EQ(canvas.ops()[0].transform, Transform::Translation(100, 50));
  canvas.ClearOps();
  // At age 100 only ring 0 shows, drawn as the star path scaled by the ring radius.
  painter.PaintPing(canvas, {0.5f, 0.5f, kRed, 1000, kStyleStar}, 1100, k1080);
  ASSERT_EQ(canvas.ops().size(), 1u);
  EXPECT_EQ(canvas.ops()[0].path, Figures().star);
  const PingRingShape ring = PingRingAt(100, 0, 1080);
  EXPECT_FLOAT_EQ(canvas.ops()[0].transform.m11, ring.radius);
  // The picture's 100 px offset is added to the centre's 960.
  EXPECT_FLOAT_EQ(canvas.ops()[0].transform.dx, 960 + 100);
  // The line width is divided by the radius because the transform scales it back up.
  EXPECT_FLOAT_EQ(canvas.ops()[0].width, ring.lineWidth / ring.radius);
  // The caller's translation is restored after painting.
  EXPECT_EQ(canvas.GetTransform(), Transform::Translation(100, 50));
  // The remote window's thinner lower bound only changes the thinnest strokes.
  canvas.ClearOps();
  // On 640 × 360 a width of 1 scales to 1 / 3 px and is raised to 1.5; from.x is 0.1 × 640 = 64.
  painter.PaintDrawing(canvas, MakeDrawing(DrawingShape::kLine, {{0.1f, 0.1f}, {0.2f, 0.1f}}, 1), 1, {640, 360});
  EXPECT_FLOAT_EQ(canvas.ops()[1].width, 1.5f);
  EXPECT_FLOAT_EQ(canvas.ops()[1].from.x, 64);
}

// At 14650 the drawing created at 0 is long gone, while the one created at 10000 is 4650 ms old,
// half way through its fade.
TEST(AnnotationPainter, SnapshotOrderFadingAndPreviews) {
  AnnotationSnapshot snapshot;
  Drawing fading = MakeDrawing(DrawingShape::kLine, {{0.1f, 0.1f}, {0.2f, 0.1f}});
  fading.lifetime = 5000;
  fading.created = 10000;
  Drawing gone = fading;
  gone.created = 0;
  snapshot.drawings = {gone, fading};
  snapshot.previews = {MakeDrawing(DrawingShape::kLine, {{0.3f, 0.3f}, {0.4f, 0.3f}})};
  snapshot.pings = {{0.5f, 0.5f, kRed, 14500, 0}};
  RecordingCanvas canvas;
  // Five ops: the fading line's halo and line, the preview's halo and line, then one ring (the
  // ping is 150 ms old, under 166).
  AnnotationPainter(kOverlayMinStroke).PaintSnapshot(canvas, snapshot, 14650, k1080);
  ASSERT_EQ(canvas.ops().size(), 5u);
  EXPECT_EQ(canvas.ops()[1].colour, 0x80FF0000u);  // half way through its fade
  // 0.85 × 255 = 216.75 rounds to 0xD9.
  EXPECT_EQ(canvas.ops()[3].colour, 0xD9FF0000u);  // the preview at 0.85
  EXPECT_EQ(canvas.ops()[4].kind, DrawOp::Kind::StrokeEllipse);
  EXPECT_FALSE(SnapshotEmpty(snapshot));
  AnnotationSnapshot pointersOnly;
  pointersOnly.pointers.resize(1);
  // Pointers alone do not make a snapshot non-empty.
  EXPECT_TRUE(SnapshotEmpty(pointersOnly));
}

}  // namespace
}  // namespace tvx::ui
