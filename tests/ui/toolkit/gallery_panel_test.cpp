/*
 * Draws the widget gallery into a 1000 x 800 surface with tracing on. It then checks that the
 * traced widget kinds are exactly the seven expected ones and that every clip pushed was popped.
 * The "Light accent" entry found in the trace is clicked by pressing and then releasing across
 * frames, and the surface's accent colours must switch to the gallery's light accent. Entries are
 * looked up in the trace by their label.
 */
#include <algorithm>
#include <set>

#include "surface_fixture.h"
#include "ui/toolkit/gallery_panel.h"

namespace tvx::ui {
namespace {

using testing::SurfaceTest;

TEST_F(SurfaceTest, GalleryDrawsEveryWidgetKindAndSwitchesTheAccent) {
  width = 1000;
  height = 800;
  GalleryPanel gallery;
  surface.EnableTrace(true);
  const Rect area{0, 0, width, height};
  Frame([&] { gallery.Draw(surface, area); });
  std::set<std::string> kinds;
  const TraceEntry* light = nullptr;
  for (const TraceEntry& e : surface.trace().entries()) {
    kinds.insert(e.kind);
    if (e.label == L"Light accent") light = &e;
  }
  // The set holds each traced kind once, so any kind missing or extra fails the test.
  EXPECT_EQ(kinds, (std::set<std::string>{"button", "tab", "toggle", "slider", "dropdown", "textfield",
                                          "colorpicker"}));
  EXPECT_EQ(canvas.clip_depth(), 0u);
  ASSERT_NE(light, nullptr);
  // Click "Light accent".
  MoveTo(light->x + 5.0f, light->y + 5.0f);
  Press();
  Frame([&] { gallery.Draw(surface, area); });
  Release();
  Frame([&] { gallery.Draw(surface, area); });
  EXPECT_TRUE(gallery.light_accent());
  EXPECT_EQ(surface.Colour(ThemeColour::Accent), GalleryPanel::kLightAccent);
  EXPECT_EQ(surface.Colour(ThemeColour::OnAccent), 0xFF0C1210u);
  // The held-open preview popup is drawn: its rows appear twice (box list and popup).
  EXPECT_NE(canvas.FindText(L"Light on the network"), nullptr);
}

}  // namespace
}  // namespace tvx::ui
