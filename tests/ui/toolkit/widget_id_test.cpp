// Id scopes: the check that catches two panels sharing ids, and the ids a scope hands out.
#include <gtest/gtest.h>

#include <vector>

#include "ui/toolkit/widget_id.h"

namespace tvx::ui {
namespace {

// The check runs at compile time where windows use it.
static_assert(IdScopesDisjoint({{100, 50}, {150, 30}, {0x7F000001u, 3}}));
static_assert(!IdScopesDisjoint({{100, 50}, {149, 2}}));
static_assert(IdScope{180, 32}[31] == 211);

TEST(IdScopes, OverlapsAreCaughtAndNeighboursAreNot) {
  struct Case {
    IdScope a, b;
    bool disjoint;
  };
  const std::vector<Case> cases = {
      {{100, 50}, {150, 30}, true},    // the next panel starts where this one ends
      {{100, 50}, {149, 1}, false},    // its last id
      {{100, 50}, {100, 1}, false},    // its first id
      {{150, 30}, {100, 51}, false},   // order does not matter
      {{100, 50}, {120, 5}, false},    // one inside the other
      {{120, 5}, {100, 50}, false},
      {{100, 50}, {50, 50}, true},     // ends just before
      {{100, 50}, {50, 51}, false},
      {{0xFFFFFFF0u, 16}, {0xFFFFFFFFu, 1}, false},  // at the top of the range, no wrap-around
      {{100, 50}, {0, 5}, false},      // 0 is "none": no scope may hold it
      {{100, 0}, {200, 5}, false},     // an empty scope is a mistake, not a free pass
      {{0xFFFFFFF0u, 17}, {5, 5}, false},  // runs past the largest id
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdScopesDisjoint({c.a, c.b}), c.disjoint)
        << c.a.first << "+" << c.a.count << " vs " << c.b.first << "+" << c.b.count;
  }
  // Any pair of a longer list counts, not only neighbours.
  EXPECT_FALSE(IdScopesDisjoint({{100, 10}, {200, 10}, {300, 10}, {205, 1}}));
  EXPECT_TRUE(IdScopesDisjoint({{100, 10}, {200, 10}, {300, 10}, {210, 90}}));
}

TEST(IdScopes, HandOutTheirOwnIdsOnly) {
  const IdScope share{150, 30};
  EXPECT_EQ(share[0], 150u);
  EXPECT_EQ(share[29], 179u);
  WidgetId past = 30;  // not a constant: past the end at run time is "none"
  EXPECT_EQ(share[past], 0u);
  EXPECT_TRUE(share.Holds(150));
  EXPECT_TRUE(share.Holds(179));
  EXPECT_FALSE(share.Holds(180));
  EXPECT_FALSE(share.Holds(149));

  // A part of a panel with its own block stays inside the panel's.
  const IdScope part = share.Sub(20, 10);
  EXPECT_EQ(part.first, 170u);
  EXPECT_EQ(part.count, 10u);
  EXPECT_FALSE(IdScopesDisjoint({share, part}));
  EXPECT_EQ(share.Sub(25, 10).count, 0u);  // does not fit
  EXPECT_EQ(share.Sub(31, 0).count, 0u);
}

TEST(IdScopes, WidgetsWithSeveralIdsDeriveThemFromTheirFirst) {
  EXPECT_EQ(PartId(260, 0), 260u);
  EXPECT_EQ(PartId(260, 1), 261u);
  // The next widget after a colour picker starts past its extra ids.
  const IdScope appearance{260, 20};
  const WidgetId picker = appearance[0];
  const WidgetId next = appearance[kColorPickerIds];
  for (WidgetId part = 0; part < kColorPickerIds; ++part) EXPECT_NE(PartId(picker, part), next);
}

}  // namespace
}  // namespace tvx::ui
