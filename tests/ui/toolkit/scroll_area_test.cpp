// The scroll area: the wheel over its view moves the content within the last frame's height,
// its clip holds the content, and a modal card sits centred with its shadow beneath.
#include <gtest/gtest.h>

#include <vector>

#include "surface_fixture.h"
#include "ui/toolkit/modal_card.h"
#include "ui/toolkit/scroll_area.h"

namespace tvx::ui {
namespace {

class ScrollAreaTest : public testing::SurfaceTest {
 protected:
  // One frame of a 300-high view at y = 100 holding `content` pixels; returns the content's top.
  float Draw(float content, bool wheel = true) {
    float top = 0;
    Frame([&] {
      top = area.Begin(surface, view, 60, wheel);
      area.End(surface, content);
    });
    return top;
  }
  void Wheel(float notches, float x = 50, float y = 200) {
    MoveTo(x, y);
    input.wheel = notches;
  }

  ScrollArea area;
  const Rect view{0, 100, 400, 400};
};

TEST_F(ScrollAreaTest, TheWheelScrollsWithinTheContent) {
  EXPECT_EQ(Draw(1000), 100);  // the first frame learns the content's height
  struct Step {
    float notches;
    float scale;
    float offset;
  };
  const std::vector<Step> steps = {
      {-1, 1, 60},     // towards the user: down by one step
      {-2, 1, 180},
      {-20, 1, 700},   // no further than content - view
      {3, 1, 520},
      {-1, 1.5f, 610},  // a step is DIP
      {40, 1, 0},      // no further up than the top
  };
  for (const Step& st : steps) {
    input.scale = st.scale;
    Wheel(st.notches);
    EXPECT_EQ(Draw(1000), 100 - st.offset) << st.notches;
    EXPECT_EQ(area.offset(), st.offset) << st.notches;
  }
}

TEST_F(ScrollAreaTest, OnlyAWheelOverTheViewAndAllowedCounts) {
  Draw(1000);
  Wheel(-1, 50, 50);  // over the header above the view
  Draw(1000);
  EXPECT_EQ(area.offset(), 0);
  EXPECT_EQ(input.wheel, 0);  // cleared by the frame either way
  Wheel(-1);
  Draw(1000, false);  // a modal is open
  EXPECT_EQ(area.offset(), 0);
  Wheel(-1);
  Draw(1000);
  EXPECT_EQ(area.offset(), 60);
}

TEST_F(ScrollAreaTest, ShorterContentPullsTheOffsetBack) {
  Draw(1000);
  Wheel(-10);
  Draw(1000);
  EXPECT_EQ(area.offset(), 600);
  EXPECT_TRUE(area.Overflows());
  Draw(500);  // content shrank (a relay removed): still drawn at the old offset once
  Draw(500);
  EXPECT_EQ(area.offset(), 200);
  Draw(200);
  Draw(200);
  EXPECT_EQ(area.offset(), 0);
  EXPECT_FALSE(area.Overflows());
  area.ScrollToTop();
  EXPECT_EQ(area.offset(), 0);
}

TEST_F(ScrollAreaTest, ContentIsClippedToTheView) {
  Draw(1000);
  Frame([&] {
    area.Begin(surface, view, 60);
    surface.FillRect({0, 50, 400, 900}, 0xFF112233u);
    area.End(surface, 1000);
    surface.FillRect({0, 0, 10, 10}, 0xFF445566u);  // after End: no longer clipped
  });
  const auto fills = canvas.Find(DrawOp::Kind::FillRect);
  ASSERT_GE(fills.size(), 2u);
  EXPECT_TRUE(fills[fills.size() - 2]->has_clip);
  EXPECT_EQ(fills[fills.size() - 2]->clip, view);
  EXPECT_FALSE(fills.back()->has_clip);
}

TEST_F(ScrollAreaTest, AModalCardIsCentredOverItsShadow) {
  input.scale = 2;
  Rect card;
  Frame([&] { card = DrawModalCard(surface, 800, 600, 400, 200, 0xFFFF0000u, 3); });
  EXPECT_EQ(card, (Rect{200, 200, 600, 400}));
  const auto fills = canvas.Find(DrawOp::Kind::FillRoundedRect);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0]->rect, card.Offset(6, 10));  // the shadow, beneath: drawn first
  EXPECT_EQ(fills[1]->rect, card);
  EXPECT_EQ(fills[1]->radius_x, kModalCardRadius * 2);
  const auto borders = canvas.Find(DrawOp::Kind::StrokeRoundedRect);
  ASSERT_EQ(borders.size(), 1u);
  EXPECT_EQ(borders[0]->colour, 0xFFFF0000u);
  EXPECT_EQ(borders[0]->width, 3);
}

}  // namespace
}  // namespace tvx::ui
