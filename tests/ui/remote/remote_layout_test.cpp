// The remote window's arithmetic: letterbox and mouse mapping, the toolbar row and its overflow,
// the overflow menu, the control button, the automatic level, the status line and the banner.
#include "ui/remote/remote_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "net/message_types.h"

namespace tvx::remote {
namespace {

TEST(RemotePlacement, LetterboxesOnTheTurnedSizeAndRefusesWhatCannotShow) {
  struct Case {
    const char* name;
    int w, h, rotation;
    ui::Rect area;
    std::optional<PicturePlacement> expected;
  } cases[] = {
      {"wide in wide", 1920, 1080, 0, {0, 78, 960, 618}, PicturePlacement{0, 78, 960, 540, 0.5f}},
      {"bars left and right", 1000, 1000, 0, {0, 0, 300, 200}, PicturePlacement{50, 0, 200, 200, 0.2f}},
      {"floors the corner", 100, 100, 0, {0.5f, 0.5f, 100.5f, 50.5f}, PicturePlacement{25, 0, 50, 50, 0.5f}},
      {"quarter turn swaps", 200, 100, 1, {0, 0, 200, 200}, PicturePlacement{50, 0, 100, 200, 1.0f}},
      {"half turn keeps", 200, 100, 2, {0, 0, 200, 200}, PicturePlacement{0, 50, 200, 100, 1.0f}},
      {"three quarters swaps", 200, 100, 3, {0, 0, 400, 400}, PicturePlacement{100, 0, 200, 400, 2.0f}},
      {"enlarged", 100, 50, 0, {10, 10, 410, 410}, PicturePlacement{10, 110, 400, 200, 4.0f}},
      {"no width", 0, 100, 0, {0, 0, 100, 100}, std::nullopt},
      {"no height turned", 100, 0, 1, {0, 0, 100, 100}, std::nullopt},
      {"area under 4 wide", 100, 100, 0, {0, 0, 3.9f, 100}, std::nullopt},
      {"area under 4 high", 100, 100, 0, {0, 0, 100, 3}, std::nullopt},
      {"area exactly 4", 8, 8, 0, {0, 0, 4, 4}, PicturePlacement{0, 0, 4, 4, 0.5f}},
  };
  // A failure names its case.
  for (const Case& c : cases) {
    EXPECT_EQ(PlacePicture(c.w, c.h, c.rotation, c.area), c.expected) << c.name;
  }
}

// For every turn, the bitmap rectangle keeps the unturned 300x100 shape times the scale. The turn
// transform carries its corners onto exactly the placed rectangle, whose sides are swapped for
// turns 1 and 3.
TEST(RemotePlacement, TheTurnShowsTheBitmapExactlyOnThePlacedRectangle) {
  for (int rotation = 0; rotation <= 3; ++rotation) {
    const ui::Rect area{0, 40, 500, 340};
    const auto p = PlacePicture(300, 100, rotation, area);
    ASSERT_TRUE(p);
    const ui::Rect bitmap = BitmapDestination(*p, rotation);
    EXPECT_FLOAT_EQ(bitmap.Width(), 300 * p->scale) << rotation;
    EXPECT_FLOAT_EQ(bitmap.Height(), 100 * p->scale) << rotation;
    const ui::Transform turn = PictureTurn(*p, rotation);
    // Opposite corners are taken as min and max, because a turn can swap which corner ends up
    // leftmost or topmost.
    const ui::Point a = turn.Apply({bitmap.left, bitmap.top});
    const ui::Point b = turn.Apply({bitmap.right, bitmap.bottom});
    // The 0.01 tolerance absorbs float rounding in the transform.
    EXPECT_NEAR(std::min(a.x, b.x), p->left, 0.01) << rotation;
    EXPECT_NEAR(std::max(a.x, b.x), p->left + p->width, 0.01) << rotation;
    EXPECT_NEAR(std::min(a.y, b.y), p->top, 0.01) << rotation;
    EXPECT_NEAR(std::max(a.y, b.y), p->top + p->height, 0.01) << rotation;
  }
  // A quarter turn is clockwise: the bitmap's top-left corner lands at the top-right.
  const auto p = PlacePicture(300, 100, 1, {0, 0, 100, 300});
  // Here the 300x100 picture turned to 100x300 fills the 100x300 area at scale 1.
  ASSERT_TRUE(p);
  const ui::Rect bitmap = BitmapDestination(*p, 1);
  const ui::Point corner = PictureTurn(*p, 1).Apply({bitmap.left, bitmap.top});
  EXPECT_NEAR(corner.x, p->left + p->width, 0.01);
  EXPECT_NEAR(corner.y, p->top, 0.01);
}

// Smooth cubic sampling starts only above a scale of 1.02. Exactly 1.02 and any shrinking or
// unchanged size stay linear.
TEST(RemotePlacement, CubicOnlyWhenEnlargedByMoreThanTwoPercent) {
  const struct {
    float scale;
    ui::Interpolation expected;
  } cases[] = {{0.5f, ui::Interpolation::Linear},
               {1.0f, ui::Interpolation::Linear},
               {1.02f, ui::Interpolation::Linear},
               {1.021f, ui::Interpolation::HighQualityCubic},
               {3.0f, ui::Interpolation::HighQualityCubic}};
  for (const auto& c : cases) {
    // Only the scale matters here, so the rectangle is arbitrary.
    PicturePlacement p{0, 0, 100, 100, c.scale};
    EXPECT_EQ(PictureInterpolation(p), c.expected) << c.scale;
  }
}

// Coordinates are (mouse minus the corner) over the placed size. For example, x = 99 gives (99 -
// 100) / 400 = -0.0025. Both edges count as inside, so 0 and 1 are inclusive.
TEST(RemoteMouse, InsideOnlyWithinZeroToOneInclusive) {
  const PicturePlacement p{100, 50, 400, 200, 0.5f};
  const struct {
    ui::Point mouse;
    float x, y;
    bool inside;
  } cases[] = {
      {{100, 50}, 0, 0, true},      // top-left corner
      {{500, 250}, 1, 1, true},     // bottom-right corner, still inside
      {{300, 150}, 0.5f, 0.5f, true},
      {{99, 150}, -0.0025f, 0.5f, false},
      {{501, 150}, 1.0025f, 0.5f, false},
      {{300, 49}, 0.5f, -0.005f, false},
      {{300, 251}, 0.5f, 1.005f, false},
  };
  for (const auto& c : cases) {
    const PicturePoint m = MapToPicture(p, c.mouse);
    EXPECT_NEAR(m.x, c.x, 1e-5) << c.mouse.x << "," << c.mouse.y;
    EXPECT_NEAR(m.y, c.y, 1e-5) << c.mouse.x << "," << c.mouse.y;
    EXPECT_EQ(m.inside, c.inside) << c.mouse.x << "," << c.mouse.y;
  }
  // A turned picture maps on its placed (swapped) size: the host's height runs across.
  const auto turned = PlacePicture(1920, 1080, 1, {0, 0, 1080, 1920});
  ASSERT_TRUE(turned);
  EXPECT_FLOAT_EQ(turned->width, 1080);
  const PicturePoint m = MapToPicture(*turned, {540, 480});
  EXPECT_FLOAT_EQ(m.x, 0.5f);
  EXPECT_FLOAT_EQ(m.y, 0.25f);
}

// Item widths sum to 470. The row starts 8 from the left, with a gap of 6 between items, and must
// end 6 left of the full-screen button, or of the control button when connected. Items that do not
// fit are not placed; overflowFirst is the index of the first of them.
TEST(RemoteToolbar, ItemsThatDoNotFitGoIntoTheMenuInToolbarOrder) {
  const std::vector<float> widths = {100, 46, 100, 100, 62, 62};
  const float s = 1;
  struct Case {
    const char* name;
    float clientWidth;
    bool connected;
    std::size_t placed;
  } cases[] = {
      // Room: from 8, items + 6 each; right buttons at width - 120 (- 166 with control); 6 kept.
      {"everything fits", 1000, false, 6},
      {"everything fits with control", 1000, true, 6},
      // The last item needs no room for "...": 8 + 470 + 5 * 6 = 508 <= width - 126.
      {"last item exactly", 634, false, 6},
      {"one pixel short", 633, false, 5},
      {"control takes room", 634, true, 3},
      {"nothing fits", 150, false, 0},
  };
  for (const Case& c : cases) {
    // A caption height of 38 puts the row at 43..73: 5 below the caption and 30 high.
    const ToolbarLayout t = LayoutToolbar(widths, c.clientWidth, 38 * s, c.connected, s);
    EXPECT_EQ(t.items.size(), c.placed) << c.name;
    EXPECT_EQ(t.overflowFirst, c.placed) << c.name;
    EXPECT_EQ(t.more.has_value(), c.placed < widths.size()) << c.name;
    EXPECT_EQ(t.control.has_value(), c.connected) << c.name;
    // The full-screen button is 112 wide and ends 8 from the right edge, whatever is placed.
    EXPECT_EQ(t.fullScreen, (ui::Rect{c.clientWidth - 120, 43, c.clientWidth - 8, 73})) << c.name;
    float x = 8;
    for (std::size_t i = 0; i < t.items.size(); ++i) {
      EXPECT_EQ(t.items[i], (ui::Rect{x, 43, x + widths[i], 73})) << c.name << " item " << i;
      x += widths[i] + 6;
    }
    if (t.more) {
      EXPECT_EQ(*t.more, (ui::Rect{x, 43, x + 40, 73})) << c.name;
    }
    if (t.more && !t.items.empty()) {
      const float kept = c.connected ? c.clientWidth - 120 - 166 : c.clientWidth - 120;
      EXPECT_LE(t.more->right, kept - 6) << c.name;
    }
    if (t.control) {
      // The control button is 160 wide and sits 6 left of the full-screen button.
      EXPECT_EQ(*t.control, (ui::Rect{c.clientWidth - 286, 43, c.clientWidth - 126, 73})) << c.name;
    }
  }
  // Scaled lengths at 144 dpi.
  const ToolbarLayout big = LayoutToolbar(widths, 2000, 57, true, 1.5f);
  EXPECT_EQ(big.items.front(), (ui::Rect{12, 64.5f, 112, 109.5f}));
  EXPECT_EQ(big.fullScreen, (ui::Rect{2000 - 180, 64.5f, 2000 - 12, 109.5f}));
}

// The full-screen button's width comes from its label. A label of 80 keeps the usual 112, while
// one of 110 gets 136. The control button then shifts left by the difference, to 690..850.
TEST(RemoteToolbar, TheFullScreenButtonGrowsForAWiderLabelAndPushesTheRestLeft) {
  const std::vector<float> widths = {100, 100, 100};
  // A label that fits keeps the usual 112; a substitute font's wider one gets its width and room.
  EXPECT_EQ(LayoutToolbar(widths, 1000, 38, true, 1, ButtonWidthFor(80, 1)).fullScreen, (ui::Rect{880, 43, 992, 73}));
  const float wide = ButtonWidthFor(110, 1);
  EXPECT_FLOAT_EQ(wide, 136);
  const ToolbarLayout t = LayoutToolbar(widths, 1000, 38, true, 1, wide);
  EXPECT_EQ(t.fullScreen, (ui::Rect{856, 43, 992, 73}));
  ASSERT_TRUE(t.control);
  EXPECT_EQ(*t.control, (ui::Rect{690, 43, 850, 73}));
  // The items end 6 left of the control button: the three need 8 + 3 * 100 + 2 * 6 = 320, so at
  // 620 they fit beside the usual button (limit 328) but the last goes to the menu beside the wider
  // one (limit 304).
  EXPECT_EQ(LayoutToolbar(widths, 1000, 38, true, 1, wide).items.size(), 3u);
  EXPECT_EQ(LayoutToolbar(widths, 620, 38, true, 1).items.size(), 3u);
  EXPECT_EQ(LayoutToolbar(widths, 620, 38, true, 1, wide).items.size(), 2u);
  // Scaled: the usual width is 112 × S.
  EXPECT_EQ(LayoutToolbar(widths, 2000, 57, false, 1.5f, ButtonWidthFor(100, 1.5f)).fullScreen.Width(), 168);
}

// The menu card opens 6 below the "..." button at its left edge. Each row is a 96-wide label plus
// the widget at its own width, and rows are 30 high with gaps of 8.
TEST(RemoteToolbar, TheMenuStaysInsideTheWindow) {
  const std::vector<float> widths = {100, 200, 62};
  const ui::Rect more{300, 43, 340, 73};
  OverflowMenuLayout m = LayoutOverflowMenu(widths, more, 1000, 800, 1);
  // 10 + 96 + max(200, 150) + 10 wide; 10 + 3 * 30 + 2 * 8 + 10 high; 6 below the button.
  EXPECT_EQ(m.card, (ui::Rect{300, 79, 616, 79 + 126}));
  ASSERT_EQ(m.labels.size(), 3u);
  // The second row starts at 79 + 10 + 30 + 8 = 127.
  EXPECT_EQ(m.labels[1], (ui::Rect{310, 127, 406, 157}));
  EXPECT_EQ(m.widgets[1], (ui::Rect{406, 127, 606, 157}));
  EXPECT_EQ(m.widgets[2], (ui::Rect{406, 165, 468, 195}));
  // Near the right edge it moves left to stay 8 inside; in a tiny window it keeps 8 from the left
  // and the top.
  m = LayoutOverflowMenu(widths, {900, 43, 940, 73}, 1000, 800, 1);
  // The card is 316 wide, so starting at 900 it would reach 1216. It is moved left to end at 1000
  // - 8.
  EXPECT_EQ(m.card.right, 992);
  m = LayoutOverflowMenu(widths, more, 200, 100, 1);
  EXPECT_EQ(m.card.left, 8);
  EXPECT_EQ(m.card.top, 8);
  // A short window moves it up so it ends 8 above the bottom.
  m = LayoutOverflowMenu(widths, more, 1000, 180, 1);
  EXPECT_EQ(m.card.bottom, 172);
  // The widget column is at least 150 wide.
  m = LayoutOverflowMenu(std::vector<float>{46}, more, 1000, 800, 1);
  EXPECT_EQ(m.card.Width(), 10 + 96 + 150 + 10);
}

// The button is Hidden unless connected. Control permission together with the control tool gives
// Release, and permission alone gives Take, even during a pending request. Without permission, an
// open request shows Waiting for under 20000 units after it was made, then Ask again.
TEST(RemoteControlButton, FourStatesAndTheTwentySecondLockOut) {
  constexpr std::uint8_t kControl = kPermitControl;
  const struct {
    const char* name;
    bool connected;
    std::uint8_t permissions;
    bool controlTool;
    std::int64_t now;
    std::optional<std::int64_t> asked;
    ControlButton expected;
  } cases[] = {
      {"not connected", false, kControl, true, 0, {}, ControlButton::Hidden},
      {"never asked", true, 0, false, 50000, {}, ControlButton::Ask},
      {"just asked", true, 0, false, 50000, 50000, ControlButton::Waiting},
      {"asked 19999 ms ago", true, 0, false, 69999, 50000, ControlButton::Waiting},
      {"asked 20000 ms ago", true, 0, false, 70000, 50000, ControlButton::Ask},
      {"allowed", true, kControl, false, 0, {}, ControlButton::Take},
      {"allowed while waiting", true, kControl, false, 50001, 50000, ControlButton::Take},
      {"driving", true, kControl | kPermitClipboard, true, 0, {}, ControlButton::Release},
      {"control tool without leave", true, 0, true, 0, {}, ControlButton::Ask},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControlButtonFor(c.connected, c.permissions, c.controlTool, c.now, c.asked), c.expected) << c.name;
  }
  EXPECT_STREQ(ControlButtonLabel(ControlButton::Release), L"Release control  F12");
  EXPECT_STREQ(ControlButtonLabel(ControlButton::Waiting), L"Waiting for them...");
  EXPECT_STREQ(ControlButtonLabel(ControlButton::Ask), L"Ask for control");
  EXPECT_STREQ(ControlButtonLabel(ControlButton::Take), L"Take control");
}

// In a window, a scale of 0.659 or below picks level 2, while 0.66 and above pick 3. Full screen,
// or no placement at all, always picks 3.
TEST(RemoteAutoLevel, BalancedBelowTwoThirdsInAWindowSharpOtherwise) {
  const struct {
    bool fullScreen;
    std::optional<PicturePlacement> placement;
    int expected;
  } cases[] = {
      {false, PicturePlacement{0, 0, 600, 300, 0.5f}, 2},
      {false, PicturePlacement{0, 0, 600, 300, 0.659f}, 2},
      {false, PicturePlacement{0, 0, 600, 300, 0.66f}, 3},
      {false, PicturePlacement{0, 0, 600, 300, 1.5f}, 3},
      {true, PicturePlacement{0, 0, 600, 300, 0.5f}, 3},
      {false, std::nullopt, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutoPictureLevel(c.fullScreen, c.placement), c.expected)
        << c.fullScreen << " " << (c.placement ? c.placement->scale : -1);
  }
}

// While not connected, the given text is returned unchanged and permissions are ignored. When
// connected, the line lists size, fps, kbit/s and the delay taken from the stats.
TEST(RemoteStatus, StatisticsWithTheTurnedSizeAndWhatIsShared) {
  ScreenDescription screen;
  screen.width = 1920;
  screen.height = 1080;
  const ViewerStats stats{12, 3400, 30, 0};
  EXPECT_EQ(StatusLine(false, L"Connecting to 127.0.0.1 : 7788 ...", screen, stats, 7),
            L"Connecting to 127.0.0.1 : 7788 ...");
  EXPECT_EQ(StatusLine(true, L"", screen, stats, 0), L"Connected   1920 x 1080   30 fps   3400 kbit/s   12 ms");
  // Turns 1 and 3 show the size swapped. kPermitSound adds no words of its own.
  screen.rotation = 1;
  EXPECT_EQ(StatusLine(true, L"", screen, stats, kPermitControl | kPermitClipboard | kPermitSound),
            L"Connected   1080 x 1920   30 fps   3400 kbit/s   12 ms     control allowed     clipboard shared");
  screen.rotation = 2;
  EXPECT_EQ(StatusLine(true, L"", screen, stats, kPermitClipboard),
            L"Connected   1920 x 1080   30 fps   3400 kbit/s   12 ms     clipboard shared");
  screen.rotation = 3;
  EXPECT_EQ(StatusLine(true, L"", screen, stats, 0).substr(0, 23), L"Connected   1080 x 1920");
}

// A banner shows only while now is before until, so an until of 0 or a now equal to it shows none.
// Only a who of 1 names the person, falling back to "Someone else watching" without a name. Any
// other who, 0 or 2 here, means the host's own mouse.
TEST(RemoteStatus, BusyBannerNamesWhoHasTheMouseUntilItExpires) {
  const struct {
    std::uint64_t until;
    std::uint8_t who;
    const wchar_t* name;
    std::uint64_t now;
    const wchar_t* expected;  // null: no banner
  } cases[] = {
      {1000, 0, L"", 999, L"They are using their mouse"},
      {1000, 2, L"Ana", 10, L"They are using their mouse"},
      {1000, 1, L"Ana", 10, L"Ana is using the mouse"},
      {1000, 1, L"", 10, L"Someone else watching is using the mouse"},
      {1000, 1, L"Ana", 1000, nullptr},
      {0, 0, L"", 5, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::wstring> banner = BusyBannerText(BusyNotice{c.until, c.who, c.name}, c.now);
    ASSERT_EQ(banner.has_value(), c.expected != nullptr) << c.until << " " << c.now;
    if (banner) {
      EXPECT_EQ(*banner, c.expected);
    }
  }
}

// An empty list gives one generic entry and no indexes. Labels number monitors by position and
// mark the main one, while indexes keep the host's own numbers.
TEST(RemoteStatus, MonitorListLabelsAndTheSharedOne) {
  MonitorChoice none = MonitorChoices({}, 0);
  EXPECT_EQ(none.labels, std::vector<std::wstring>{L"Their screen"});
  EXPECT_TRUE(none.indexes.empty());
  const std::vector<RemoteMonitor> monitors = {{4, 1920, 1080, true, L"A"}, {7, 1280, 1024, false, L"B"}};
  MonitorChoice two = MonitorChoices(monitors, 7);
  EXPECT_EQ(two.labels,
            (std::vector<std::wstring>{L"Monitor 1   1920 x 1080   (main)", L"Monitor 2   1280 x 1024"}));
  EXPECT_EQ(two.indexes, (std::vector<std::uint32_t>{4, 7}));
  // Selected is the position whose index matches the shared one, here 7 at position 1. An unknown
  // index falls back to 0.
  EXPECT_EQ(two.selected, 1);
  EXPECT_EQ(MonitorChoices(monitors, 99).selected, 0);
}

// The draggable strip is the top 38 of the window, minus the rightmost 138 at scale 1. So x = 861
// is in it and 862 is not. At 1.5 these grow to 57 and 207. Full screen has no caption at all.
TEST(RemoteCaption, CaptionStripLeftOfTheButtonsAndNeverInFullScreen) {
  const struct {
    bool fullScreen;
    ui::Point p;
    float s;
    bool expected;
  } cases[] = {
      {false, {10, 10}, 1, true},        {false, {10, 38}, 1, false},      {false, {861, 10}, 1, true},
      {false, {862, 10}, 1, false},      {true, {10, 10}, 1, false},       {false, {10, 56}, 1.5f, true},
      {false, {1000 - 207, 10}, 1.5f, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCaption(c.fullScreen, c.p, 1000, c.s), c.expected) << c.p.x << "," << c.p.y;
}

}  // namespace
}  // namespace tvx::remote
