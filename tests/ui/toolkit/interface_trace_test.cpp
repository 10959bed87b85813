/*
 * Exercises the surface's widget trace, which stays empty until EnableTrace(true). With tracing
 * on, each frame records an entry per drawn widget, and TakeTraceLine(x, y) renders them as one
 * single-line JSON object with alphabetically ordered keys. Each widget's position is shifted by
 * the given window origin. A line comes back only when it differs from the last one taken, and an
 * open dropdown adds one "dropdown-item" entry per row after its own entry.
 */
#include <string>
#include <vector>

#include "surface_fixture.h"

namespace tvx::ui {
namespace {

using testing::SurfaceTest;

TEST_F(SurfaceTest, TraceIsOffByDefault) {
  // A widget drawn while tracing is off leaves no entry, so there is nothing to take.
  Frame([&] { surface.Button(1, {0, 0, 10, 10}, L"A"); });
  EXPECT_TRUE(surface.trace().entries().empty());
  EXPECT_FALSE(surface.TakeTraceLine(0, 0).has_value());
}

TEST_F(SurfaceTest, TraceLineListsTheFramesWidgetsOnceUntilTheyChange) {
  surface.EnableTrace(true);
  surface.SetTraceWindowName(L"Tavrix");
  std::vector<std::wstring> items{L"Arrow", L"Pen"};
  int tool = 1;
  bool sound = true;
  std::wstring address = L"10.0.0.\"2\"";
  auto draw = [&](bool enabled) {
    // The fractional rect checks rounding: with window origin 1000, left 10.4 appears as x 1010
    // and width 72.4 - 10.4 as w 62.
    surface.Button(404, {10.4f, 20, 72.4f, 50}, L"Undo", false, enabled);
    surface.Toggle(417, {100, 20, 200, 50}, L"Sound", sound);
    surface.Dropdown(400, {210, 20, 310, 50}, items, tool);
    surface.TextField(419, {320, 20, 420, 50}, address, L"address");
  };
  Frame([&] { draw(true); });
  const auto line = surface.TakeTraceLine(1000, 500);
  ASSERT_TRUE(line.has_value());
  // The button's value is empty, the toggle reports "on", the dropdown reports its selected item
  // (tool 1 is "Pen") and the text field reports its text with the embedded quotes escaped.
  EXPECT_EQ(*line,
            "{\"widgets\": [{\"enabled\": true, \"h\": 30, \"id\": 404, \"kind\": \"button\", \"label\": \"Undo\", "
            "\"value\": \"\", \"w\": 62, \"x\": 1010, \"y\": 520}, "
            "{\"enabled\": true, \"h\": 30, \"id\": 417, \"kind\": \"toggle\", \"label\": \"Sound\", \"value\": "
            "\"on\", \"w\": 100, \"x\": 1100, \"y\": 520}, "
            "{\"enabled\": true, \"h\": 30, \"id\": 400, \"kind\": \"dropdown\", \"label\": \"\", \"value\": "
            "\"Pen\", \"w\": 100, \"x\": 1210, \"y\": 520}, "
            "{\"enabled\": true, \"h\": 30, \"id\": 419, \"kind\": \"textfield\", \"label\": \"address\", "
            "\"value\": \"10.0.0.\\\"2\\\"\", \"w\": 100, \"x\": 1320, \"y\": 520}], \"window\": \"Tavrix\"}");
  EXPECT_EQ(line->find('\n'), std::string::npos);

  Frame([&] { draw(true); });
  // The same widgets at the same origin produce an identical line, so none is returned.
  EXPECT_FALSE(surface.TakeTraceLine(1000, 500).has_value()) << "nothing changed";
  // Moving the origin by one pixel changes every x, and that alone makes a new line.
  EXPECT_TRUE(surface.TakeTraceLine(1001, 500).has_value()) << "the window moved";
  Frame([&] { draw(false); });
  const auto disabled = surface.TakeTraceLine(1001, 500);
  ASSERT_TRUE(disabled.has_value());
  EXPECT_NE(disabled->find("\"enabled\": false"), std::string::npos);
}

TEST_F(SurfaceTest, TraceShowsTheRowsOfAnOpenDropdown) {
  surface.EnableTrace(true);
  std::vector<std::wstring> items{L"Thin", L"Medium", L"Thick"};
  int width = 0;
  const Rect box{100, 100, 200, 130};
  // Pressing over the box in the first frame opens the dropdown, and the second frame, after
  // release, draws its three rows.
  MoveTo(150, 115);
  Press();
  Frame([&] { surface.Dropdown(402, box, items, width); });
  Release();
  Frame([&] { surface.Dropdown(402, box, items, width); });
  const auto& entries = surface.trace().entries();
  // The dropdown itself plus one entry per row; entries[1] is the first row.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].kind, "dropdown-item");
  EXPECT_EQ(entries[3].label, L"Thick");
  EXPECT_EQ(entries[3].y, 134 + 56);
  // width 0 picks "Thin", the first row, so that row reports "selected".
  EXPECT_EQ(entries[1].value, L"selected");
}

}  // namespace
}  // namespace tvx::ui
