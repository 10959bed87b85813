// A source that reports no rectangles (as GDI) behind TileChangeSource, through ScreenCapture:
// a still screen is idle with no rolling refresh, and a change sends only its tiles.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "media/screen_capture.h"
#include "media/tile_change_source.h"
#include "fake_capture_source.h"

namespace tvx {
namespace {

using testing::FakeCaptureSource;

FakeCaptureSource::Frame GdiLikeFrame() {
  FakeCaptureSource::Frame f;
  f.reportsMetadata = false;  // every frame "wholly new", as GDI says
  return f;
}

TEST(TileChangeSourceTest, OnlyFramesWhereATileChangedAreNewImages) {
  auto fake = std::make_unique<FakeCaptureSource>(640, 384);  // 5 x 3 tiles
  FakeCaptureSource* screen = fake.get();
  ScreenCapture capture(std::make_unique<TileChangeSource>(std::move(fake)));
  std::wstring error;
  ASSERT_TRUE(capture.Open(0, error)) << error;
  EXPECT_EQ(capture.SourceName(), std::wstring(L"fake duplication"));

  struct Step {
    const char* name;
    Rect paint;            // painted before the frame (empty: nothing)
    bool textureFails;
    CaptureResult result;
    std::size_t tiles;     // changed tiles, the rolling refresh's included
    int requiredTile;      // -1: none in particular
  };
  const Step steps[] = {
      {"first frame: everything", {}, false, CaptureResult::Changed, 15, -1},
      {"still", {}, false, CaptureResult::Idle, 0, -1},
      {"still again", {}, false, CaptureResult::Idle, 0, -1},
      {"a caret in tile 7", {300, 150, 301, 166}, false, CaptureResult::Changed, 2, 7},
      {"still after it", {}, false, CaptureResult::Idle, 0, -1},
      {"a band across two tiles", {100, 300, 200, 310}, false, CaptureResult::Changed, 3, 10},
      {"copy failed: the old image stays", {0, 0, 10, 10}, true, CaptureResult::Idle, 0, -1},
      {"the change shows on the next copy", {}, false, CaptureResult::Changed, 2, 0},
  };
  std::uint8_t value = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.paint.Empty()) screen->Paint(s.paint, value++);
    FakeCaptureSource::Frame f = GdiLikeFrame();
    f.textureFails = s.textureFails;
    screen->frames.push_back(f);
    const std::uint32_t sweepBefore = capture.grid().sweepCursor();
    ASSERT_EQ(capture.AcquireFrame(0), s.result);
    if (s.result == CaptureResult::Idle) {
      EXPECT_EQ(capture.grid().sweepCursor(), sweepBefore) << "no rolling refresh on a still screen";
      continue;
    }
    EXPECT_LE(capture.changed().count(), s.tiles);
    if (s.requiredTile >= 0) {
      EXPECT_TRUE(capture.changed().test(static_cast<std::size_t>(s.requiredTile)));
    }
    EXPECT_EQ(0, std::memcmp(capture.framebuffer(), screen->screen.data(), screen->screen.size()));
  }
}

TEST(TileChangeSourceTest, ReopeningForgetsTheHashes) {
  auto fake = std::make_unique<FakeCaptureSource>(256, 128);
  FakeCaptureSource* screen = fake.get();
  ScreenCapture capture(std::make_unique<TileChangeSource>(std::move(fake)));
  std::wstring error;
  ASSERT_TRUE(capture.Open(0, error)) << error;
  screen->frames.push_back(GdiLikeFrame());
  ASSERT_EQ(capture.AcquireFrame(0), CaptureResult::Changed);
  // The duplication is lost and rebuilt: the first frame after it is wholly new again.
  FakeCaptureSource::Frame lost;
  lost.code = capture_code::kAccessLost;
  screen->frames.push_back(lost);
  ASSERT_EQ(capture.AcquireFrame(0), CaptureResult::Reopened);
  screen->frames.push_back(GdiLikeFrame());
  ASSERT_EQ(capture.AcquireFrame(0), CaptureResult::Changed);
  EXPECT_EQ(capture.changed().count(), 2u);
}

}  // namespace
}  // namespace tvx
