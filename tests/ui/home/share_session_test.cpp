// The share session without a running share: the overlay's one "clear and hide" on every way a
// share ends, its repaint pacing, clearing the drawings, and the share panel's clamped values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/home/share_session.h"

namespace tvx {
namespace {

// Records the overlay calls in order.
class FakeOverlay final : public HomeOverlay {
 public:
  // Each overlay call is recorded by name, so tests can compare the exact order of calls.
  void Place(const Rect&) override { calls.push_back("Place"); }
  void Show() override {
    shown = true;
    calls.push_back("Show");
  }
  void Hide() override {
    shown = false;
    calls.push_back("Hide");
  }
  // Shown reports the flag set by Show and Hide, which the session reads to decide whether to hide
  // again.
  bool Shown() const override { return shown; }
  void Render(const AnnotationSnapshot& snapshot, std::uint64_t) override {
    lastDrawings = snapshot.drawings.size();
    calls.push_back("Render");
  }
  void Clear() override { calls.push_back("Clear"); }
  void Teardown() override { calls.push_back("Teardown"); }

  bool shown = false;
  std::size_t lastDrawings = 0;
  std::vector<std::string> calls;
};

// A finished pen drawing with three points, used to fill the annotation store.
DrawingRecord Pen(std::uint32_t id) {
  DrawingRecord m;
  m.id = id;
  m.shape = static_cast<std::uint8_t>(DrawingShape::kPen);
  m.colour = 0xFF123456;
  m.width = 4;
  m.lifetimeMs = 0xFFFFFFFF;
  m.points.assign(3, DrawingPoint{0.5f, 0.5f});
  return m;
}

class ShareSessionTest : public ::testing::Test {
 protected:
  ShareSession& Make(HomeOverlay* overlay) {
    ServerDependencies deps;
    // A fixed clock of 100 ms keeps the drawing times predictable; Snapshot(100) below reads at
    // the same time.
    deps.clockMs = [] { return std::uint64_t{100}; };
    // Time in microseconds comes from micros_ through the lambda, so a test moves the clock just
    // by changing micros_.
    session_ = std::make_unique<ShareSession>(settings_, deps, nullptr, overlay, [this] { return micros_; });
    return *session_;
  }

  HomeSettings settings_;
  FakeOverlay overlay_;
  std::int64_t micros_ = 1'000'000;
  std::unique_ptr<ShareSession> session_;
};

TEST_F(ShareSessionTest, EveryEndOfAShareClearsTheOverlayBeforeHidingIt) {
  struct Case {
    const char* name;
    void (*end)(ShareSession&);
  };
  // The three ways a share can end, each of which must clear the overlay before hiding it.
  const Case cases[] = {
      {"Stop", [](ShareSession& s) { s.Stop(); }},
      {"engine stopped", [](ShareSession& s) { s.OnStopped(); }},
      {"tick while not sharing", [](ShareSession& s) { EXPECT_FALSE(s.Tick()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShareSession& session = Make(&overlay_);
    // The overlay is marked shown so that ending the share has something to hide.
    overlay_.shown = true;
    overlay_.calls.clear();
    c.end(session);
    EXPECT_EQ(overlay_.calls, (std::vector<std::string>{"Clear", "Hide"}));
    EXPECT_FALSE(overlay_.shown);

    // Already hidden: nothing is painted or hidden again.
    overlay_.calls.clear();
    // Because Shown is now false, a second end must leave the overlay alone.
    c.end(session);
    EXPECT_TRUE(overlay_.calls.empty());
  }
}

TEST_F(ShareSessionTest, WithoutAnOverlayNothingBreaks) {
  // Every call below must accept having no overlay at all.
  ShareSession& session = Make(nullptr);
  session.Stop();
  session.OnStopped();
  session.OnScreensChanged();
  session.OnDrawingsChanged();
  session.RefreshOverlay(true);
  session.ClearDrawings();
  EXPECT_FALSE(session.Tick());
  session.Teardown();
}

TEST_F(ShareSessionTest, OverlayRepaintsAtMostEvery5MsUnlessForced) {
  ShareSession& session = Make(&overlay_);
  // The first refresh always renders. Not sharing, it paints but does not call Show.
  session.RefreshOverlay(false);
  EXPECT_EQ(overlay_.calls, std::vector<std::string>{"Render"});  // not sharing: painted, not shown
  // One microsecond short of the interval, a repaint that is not forced is skipped.
  micros_ += kOverlayRefreshMicros - 1;
  session.RefreshOverlay(false);
  EXPECT_EQ(overlay_.calls.size(), 1u);
  // A forced repaint goes through regardless of the time since the last one.
  session.RefreshOverlay(true);
  EXPECT_EQ(overlay_.calls.size(), 2u);
  // A full interval after the last render, a repaint that is not forced goes through again.
  micros_ += kOverlayRefreshMicros;
  session.RefreshOverlay(false);
  EXPECT_EQ(overlay_.calls.size(), 3u);
}

TEST_F(ShareSessionTest, ClearingDrawingsEmptiesTheStoreAndRepaintsAtOnce) {
  ShareSession& session = Make(&overlay_);
  AnnotationStore& store = session.server().annotations();
  // The drawing is added at time 100 with a 5000 ms lifetime, so it is still alive in the snapshot
  // taken at 100.
  ASSERT_TRUE(store.ApplyDrawingFinished(AnnotationViewer{1, 0xFFFF0000, L"Ana"}, Pen(1), 5000, 100));
  session.RefreshOverlay(true);
  EXPECT_EQ(overlay_.lastDrawings, 1u);
  overlay_.calls.clear();
  session.ClearDrawings();  // within 5 ms of the last repaint, still painted
  EXPECT_EQ(overlay_.calls, std::vector<std::string>{"Render"});
  EXPECT_EQ(overlay_.lastDrawings, 0u);
  // The store itself must be empty, not just the painted picture.
  EXPECT_TRUE(store.Snapshot(100).drawings.empty());
}

TEST_F(ShareSessionTest, PanelValuesAreClampedIntoTheSettings) {
  struct Case {
    int maxViewers, expectedViewers;
    int monitor;
    std::size_t monitors;
    int expectedMonitor;
  };
  // maxViewers is kept within 1 to 8 (0 becomes 1, 9 becomes 8). The monitor is kept within the
  // list, and with no monitors it becomes 0.
  const Case cases[] = {
      {0, 1, -1, 2, 0},
      {9, 8, 5, 2, 1},
      {3, 3, 1, 2, 1},
      {-4, 1, 1, 0, 0},
  };
  ShareSession& session = Make(&overlay_);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.maxViewers << " viewers, screen " << c.monitor << " of " << c.monitors);
    settings_.maxViewers = c.maxViewers;
    settings_.monitor = c.monitor;
    session.MaxViewersChanged();
    session.ScreenChanged(c.monitors);
    EXPECT_EQ(settings_.maxViewers, c.expectedViewers);
    EXPECT_EQ(settings_.monitor, c.expectedMonitor);
  }
  // The shared-screen mask is stored exactly as given.
  session.SharedScreensChanged(0b101);
  EXPECT_EQ(settings_.allowedMonitors, 0b101);
}

TEST_F(ShareSessionTest, TeardownTakesTheOverlayAway) {
  ShareSession& session = Make(&overlay_);
  // The overlay was never shown, so teardown makes the single Teardown call with no Clear or Hide
  // before it.
  session.Teardown();
  EXPECT_EQ(overlay_.calls, std::vector<std::string>{"Teardown"});
}

}  // namespace
}  // namespace tvx
