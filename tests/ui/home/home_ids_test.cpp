// The home window's widget ids that scripts outside the program look up in the interface trace
// (the app check clicks by id): moving a panel's scope or a widget inside it must not change them.
#include <gtest/gtest.h>

#include <vector>

#include "ui/home/home_view.h"

namespace tvx {
namespace {

namespace ids = home_ids;

TEST(HomeIds, IdsOthersLookUpKeepTheirValues) {
  struct Case {
    const char* name;
    ui::WidgetId id;
    ui::WidgetId value;
  };
  const std::vector<Case> cases = {
      {"About", ids::kAbout, 100},
      {"Compress colour harder", ids::kCompressColour, 161},
      {"Start sharing", ids::kStartStop, 165},
      {"first screen button", ids::kScreenButtons, 180},
      {"connect panel's Browse...", ui::PartId(ids::kConnectPicker, 1), 231},
      {"Keep sharing", ids::kPromptKeep, 301},
      {"Allow control", ids::kPromptAllow, 303},
      {"About's Close", ids::kAboutClose, 310},
      {"relay sheet's Close", ids::kSheetClose, 323},
      {"first saved relay", ids::SheetRowId(0), 400},
      {"third saved relay", ids::SheetRowId(2), 404},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.value) << c.name;
}

TEST(HomeIds, EveryRowAndScreenGetsItsOwnIdInItsScope) {
  for (ui::WidgetId i = 0; i < ids::kScreenButtonIds.count; ++i) {
    EXPECT_TRUE(ids::kScreenButtonIds.Holds(ids::kScreenButtonIds[i])) << i;
  }
  // A relay's "Remove" (its row id's second part) is not the next relay's address.
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(ui::PartId(ids::SheetRowId(i), 2), ids::SheetRowId(i + 1)) << i;
    EXPECT_TRUE(ids::kSheetRowIds.Holds(ui::PartId(ids::SheetRowId(i), 1))) << i;
  }
  // Past the scope there is no id rather than one of another panel.
  EXPECT_EQ(ids::SheetRowId(ids::kSheetRowIds.count / 2), 0u);
}

}  // namespace
}  // namespace tvx
