// The window frame's arithmetic: DPI scaling, hit-test regions, placement restore, paint pacing.
#include <gtest/gtest.h>

#include <vector>

#include "ui/frame/paint_pacing.h"
#include "ui/frame/window_geometry.h"

namespace tvx::ui {
namespace {

// Lengths scale as value * dpi / 96 with halves rounded away from zero: 1 at 144 DPI is 1.5 and
// becomes 2, 3 is 4.5 and becomes 5, and -3 becomes -5.
TEST(WindowGeometry, ScalesLengthsForDpi) {
  struct Case { int value, dpi, expected; };
  const Case cases[] = {
      {38, 96, 38}, {38, 144, 57}, {46, 144, 69}, {1060, 120, 1325}, {1, 144, 2},  // 1.5 rounds up
      {3, 144, 5}, {-3, 144, -5}, {980, 192, 1960}, {0, 144, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.expected) << c.value << "@" << c.dpi;
}

// The left/top corner stays put and only the width and height are scaled: 900 x 620 at 1.5 becomes
// 1350 x 930, so right = 1450 and bottom = 980.
TEST(WindowGeometry, RescalesARectangleAroundItsCorner) {
  EXPECT_EQ(RescaleForDpi({100, 50, 1000, 670}, 96, 144), (tvx::Rect{100, 50, 1450, 980}));
  // Going down, a width of 300 becomes 200 and a height of 200 becomes 133.3, cut to 133, so
  // bottom = 10 + 133 = 143.
  EXPECT_EQ(RescaleForDpi({-200, 10, 100, 210}, 144, 96), (tvx::Rect{-200, 10, 0, 143}));
  EXPECT_EQ(RescaleForDpi({1, 2, 3, 4}, 96, 96), (tvx::Rect{1, 2, 3, 4}));
  EXPECT_EQ(RescaleForDpi({1, 2, 3, 4}, 0, 96), (tvx::Rect{1, 2, 3, 4}));  // no division by zero
}

// Right and bottom are exclusive, so 499/399 are the last pixels; a point within b = 8 of an edge
// hits that edge (x 100..107 is Left, 492..499 is Right) and within two edges hits the corner.
TEST(WindowGeometry, ResizeEdgesOfAWindow) {
  const tvx::Rect w{100, 100, 500, 400};
  const int b = 8;
  struct Case { int x, y; FrameHit expected; };
  const Case cases[] = {
      {100, 100, FrameHit::TopLeft},     {499, 100, FrameHit::TopRight},
      {100, 399, FrameHit::BottomLeft},  {499, 399, FrameHit::BottomRight},
      {107, 250, FrameHit::Left},        {108, 250, FrameHit::Client},
      {492, 250, FrameHit::Right},       {491, 250, FrameHit::Client},
      {300, 107, FrameHit::Top},         {300, 108, FrameHit::Client},
      {300, 392, FrameHit::Bottom},      {300, 391, FrameHit::Client},
      {107, 392, FrameHit::BottomLeft},  {492, 107, FrameHit::TopRight},
  };
  for (const Case& c : cases) EXPECT_EQ(ResizeEdgeAt(w, c.x, c.y, b), c.expected) << c.x << "," << c.y;
}

TEST(WindowGeometry, TitleBandButtonsAndCaption) {
  // Three buttons of 69 take 207 units, so they start at 693: Minimise covers [693, 762), Maximise
  // [762, 831) and Close [831, 900); y = 57 is already below the band.
  TitleBandLayout withMax{900, 1.5f, true};  // band 57 high, buttons 69 wide from x = 693
  EXPECT_FLOAT_EQ(withMax.ButtonsLeft(), 900 - 3 * 69);
  struct Case { float x, y; TitleBandPart expected; };
  const Case cases[] = {
      {10, 10, TitleBandPart::Caption},     {692.9f, 56.9f, TitleBandPart::Caption},
      {693, 5, TitleBandPart::Minimise},    {761.9f, 5, TitleBandPart::Minimise},
      {762, 5, TitleBandPart::Maximise},    {831, 5, TitleBandPart::Close},
      {899.9f, 0, TitleBandPart::Close},    {10, 57, TitleBandPart::Outside},
      {900, 5, TitleBandPart::Outside},     {-1, 5, TitleBandPart::Outside},
  };
  for (const Case& c : cases) EXPECT_EQ(withMax.PartAt(c.x, c.y), c.expected) << c.x << "," << c.y;

  // Without Maximise only two 46-wide buttons sit at the right, so Minimise starts at 308 and x =
  // 307 still belongs to the caption.
  TitleBandLayout noMax{400, 1.0f, false};
  EXPECT_EQ(noMax.PartAt(400 - 46 - 1, 5), TitleBandPart::Minimise);
  EXPECT_EQ(noMax.PartAt(400 - 92 - 1, 5), TitleBandPart::Caption);
}

// A placement is kept only if it is at least 300 x 200 and overlaps some monitor by at least one
// pixel; an empty monitor list rejects every placement.
TEST(WindowGeometry, RestoresOnlyLargeEnoughPlacementsOnAMonitor) {
  const std::vector<tvx::Rect> monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case { WindowPlacement p; bool expected; };
  const Case cases[] = {
      {{100, 100, 900, 620}, true},
      {{100, 100, 250, 900}, false},       // too narrow
      {{100, 100, 300, 199}, false},       // too low
      {{100, 100, 300, 200}, true},        // smallest accepted
      {{3000, 500, 800, 600}, true},       // second monitor, partly off it
      {{3200, 0, 800, 600}, false},        // just right of everything
      {{-800, -600, 800, 600}, false},     // ends where the first monitor begins
      {{-799, -599, 800, 600}, true},      // one pixel overlaps
      {{0, 1080, 900, 620}, false},        // below both
      {{2147483000, 0, 900, 620}, false},  // far away, no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanRestorePlacement(c.p, monitors), c.expected) << c.p.x << "," << c.p.y << " " << c.p.w << "x" << c.p.h;
  }
  EXPECT_FALSE(CanRestorePlacement({100, 100, 900, 620}, {}));
}

TEST(WindowGeometry, CentresInTheWorkArea) {
  int x = 0, y = 0;
  CentreIn({0, 0, 1280, 760}, 901, 621, x, y);
  EXPECT_EQ(x, 189);
  EXPECT_EQ(y, 69);
  // Spare room can be negative: (1280 - 2000) / 2 = -360 puts the window left of the area, and
  // (984 - 100) / 2 = 442 below its top.
  CentreIn({1920, 40, 3200, 1024}, 2000, 100, x, y);  // larger than the area: left of it
  EXPECT_EQ(x, 1920 - 360);
  EXPECT_EQ(y, 40 + 442);
}

TEST(PaintPacing, AtMostOneFramePerFourMilliseconds) {
  PaintPacing pacing;
  // Times are in microseconds: a paint is allowed once 4,000 have passed since the last paint that
  // was allowed.
  EXPECT_TRUE(pacing.TryPaint(1'000'000));
  EXPECT_FALSE(pacing.TryPaint(1'000'001));
  EXPECT_FALSE(pacing.TryPaint(1'003'999));
  EXPECT_TRUE(pacing.TryPaint(1'004'000));
  EXPECT_FALSE(pacing.TryPaint(1'005'000));  // counted from the last frame drawn, not the last request
  EXPECT_TRUE(pacing.TryPaint(1'008'000));
  PaintPacing fresh;
  EXPECT_TRUE(fresh.TryPaint(0));  // the first frame is never held back
}

// A request waiting since a non-zero time is overdue once 64,000 microseconds have passed; a start
// time of 0 means nothing is waiting.
TEST(PaintPacing, WorkHeldBackByTheQueueIsOverdueAfterFourTimerPeriods) {
  struct Case {
    std::int64_t since;
    std::int64_t now;
    bool overdue;
  };
  const Case cases[] = {
      {0, 10'000'000, false},          // nothing waits
      {5'000'000, 5'000'000, false},   // just asked
      {5'000'000, 5'063'999, false},   // within four timer periods
      {5'000'000, 5'064'000, true},    // four periods: the timer has been held back
      {5'000'000, 9'000'000, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaintPacing::Overdue(c.since, c.now), c.overdue) << c.since << " " << c.now;
  }
}

// A tick asks for a repaint when any of the four flags is set and never when all of them are
// clear.
TEST(PaintPacing, TimerRepaintsOnlyWhenSomethingIsShown) {
  using T = PaintPacing::TickState;
  EXPECT_FALSE(PaintPacing::ShouldInvalidateOnTick(T{}));
  EXPECT_TRUE(PaintPacing::ShouldInvalidateOnTick(T{true, false, false, false}));
  EXPECT_TRUE(PaintPacing::ShouldInvalidateOnTick(T{false, true, false, false}));
  EXPECT_TRUE(PaintPacing::ShouldInvalidateOnTick(T{false, false, true, false}));
  EXPECT_TRUE(PaintPacing::ShouldInvalidateOnTick(T{false, false, false, true}));
}

}  // namespace
}  // namespace tvx::ui
