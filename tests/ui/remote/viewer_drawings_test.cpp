// The viewer's drawings: gestures into records and messages, notes, the list's limits and expiry.
#include "ui/remote/viewer_drawings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

// Records every message as a line: "live 1 pts=2", "done 3 pts=2 text=hi", "edit 1", "ping 0.5 0.5".
class RecordingOutbox final : public DrawingOutbox {
 public:
  // Each call hands out the next id, starting at 0, so out.ids shows the order in which messages
  // were numbered.
  std::uint32_t NextDrawingId() override { return nextId++; }
  void SendLiveDrawing(const DrawingRecord& r) override { Add("live", r); }
  void SendFinishedDrawing(const DrawingRecord& r) override {
    Add("done", r);
    finished.push_back(r);
  }
  // Undo arrives as action 1 and Clear as action 0, judging by the sequence the list test expects.
  void SendDrawingsEdit(std::uint32_t action) override { sent.push_back("edit " + std::to_string(action)); }
  void SendPing(float x, float y) override {
    char line[48];
    std::snprintf(line, sizeof line, "ping %.2f %.2f", x, y);
    sent.push_back(line);
  }

  std::uint32_t nextId = 0;
  std::vector<std::string> sent;
  std::vector<DrawingRecord> finished;
  // The id of every live and finished drawing message, in sending order; pings add none.
  std::vector<std::uint32_t> ids;

 private:
  void Add(const char* kind, const DrawingRecord& r) {
    ids.push_back(r.id);
    // The shape is printed as its number, so 1 is an arrow, 2 a pen, 3 a box, 4 a circle, 6 a
    // heart and 7 a note. A preview with shape 0 and no points is what clears the live drawing.
    std::string line = std::string(kind) + " " + std::to_string(r.shape) + " pts=" + std::to_string(r.points.size());
    if (!r.text.empty()) line += " text=" + std::string(r.text.begin(), r.text.end());
    sent.push_back(line);
  }
};

// Builds a pen; by default it sends and keeps its drawings forever.
DrawingPen Pen(DrawingShape shape, bool send = true, std::uint32_t lifetime = kDrawingKeepForever) {
  DrawingPen pen;
  pen.shape = shape;
  pen.send = send;
  pen.lifetimeMs = lifetime;
  return pen;
}

// These cases show that Begin sends nothing, each Extend sends a live update, and Commit sends a
// final live update. Commit then either sends the finished drawing, or clears the preview and
// sends a ping when the gesture is a click.
TEST(ViewerDrawings, GesturesBecomeDrawingsOrPings) {
  struct Case {
    const char* name;
    DrawingShape shape;
    std::vector<DrawingPoint> path;  // press at the first, moves, release at the last
    std::vector<std::string> sent;
    std::size_t kept;
  } cases[] = {
      {"an arrow dragged", DrawingShape::kArrow, {{0.1f, 0.1f}, {0.3f, 0.2f}, {0.5f, 0.4f}},
       {"live 1 pts=2", "live 1 pts=2", "done 1 pts=2"}, 1},
      {"a box clicked is a ping", DrawingShape::kBox, {{0.5f, 0.5f}, {0.5f, 0.5f}},
       {"live 3 pts=2", "live 0 pts=0", "ping 0.50 0.50"}, 0},
      {"a circle moved less than the click span is a ping", DrawingShape::kCircle, {{0.2f, 0.2f}, {0.202f, 0.201f}},
       {"live 4 pts=2", "live 0 pts=0", "ping 0.20 0.20"}, 0},
      {"a heart just past the click span is kept", DrawingShape::kHeart, {{0.2f, 0.2f}, {0.203f, 0.202f}},
       {"live 6 pts=2", "done 6 pts=2"}, 1},
      {"a pen dot stays a pen dot", DrawingShape::kPen, {{0.4f, 0.4f}, {0.4f, 0.4f}}, {"live 2 pts=2", "done 2 pts=2"}, 1},
      {"a pen skips steps under its threshold", DrawingShape::kPen, {{0, 0}, {0.001f, 0}, {0.01f, 0}, {0.0105f, 0.0005f}},
       {"live 2 pts=2", "live 2 pts=3", "live 2 pts=3", "done 2 pts=3"}, 1},
      {"positions beyond the picture are clamped", DrawingShape::kArrow, {{-1, 0.5f}, {2, 0.5f}},
       {"live 1 pts=2", "done 1 pts=2"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOutbox out;
    ViewerDrawings drawings(out);
    drawings.Begin(Pen(c.shape), c.path.front());
    // Only the points between the first and the last are moves; a two-point path has none.
    for (std::size_t i = 1; i + 1 < c.path.size(); ++i) drawings.Extend(c.path[i]);
    drawings.Commit(c.path.back(), 1000);
    EXPECT_EQ(out.sent, c.sent);
    EXPECT_EQ(drawings.records().size(), c.kept);
    EXPECT_FALSE(drawings.drawing());
    for (const DrawingRecord& r : out.finished) {
      for (const DrawingPoint& p : r.points) {
        // Every kept point, even one from the off-picture arrow, lies within 0..1 on both axes.
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
      }
    }
  }
}

TEST(ViewerDrawings, EveryMessageTakesTheNextIdentifier) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.Begin(Pen(DrawingShape::kArrow), {0.1f, 0.1f});
  drawings.Extend({0.2f, 0.2f});
  drawings.Commit({0.3f, 0.3f}, 0);
  // Two live updates and the finished drawing take ids 0, 1 and 2.
  EXPECT_EQ(out.ids, (std::vector<std::uint32_t>{0, 1, 2}));
  ASSERT_EQ(out.finished.size(), 1u);
  // An arrow keeps only its press and release points, not the move between them.
  EXPECT_EQ(out.finished[0].points, (std::vector<DrawingPoint>{{0.1f, 0.1f}, {0.3f, 0.3f}}));
}

TEST(ViewerDrawings, APenStrokeKeepsItsFirst4096Points) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.Begin(Pen(DrawingShape::kPen, false), {0, 0});
  // The y value alternates by 0.002 on each step, which is past the pen's skip threshold, so every
  // step adds a point until the cap.
  for (int i = 1; i < 5000; ++i) drawings.Extend({static_cast<float>(i) * 0.0002f, static_cast<float>(i % 2) * 0.002f});
  drawings.Commit({1, 1}, 0);
  ASSERT_EQ(drawings.records().size(), 1u);
  const auto& points = drawings.records().front().points;
  ASSERT_EQ(points.size(), ViewerDrawings::kMaxPenPoints);
  EXPECT_EQ(points[0], (DrawingPoint{0, 0}));
  // Index n holds step n - 1, so index 4095 is step 4094, and the steps from 4096 on are dropped.
  EXPECT_FLOAT_EQ(points[4095].x, 4094 * 0.0002f);  // the first point twice, then one per step
}

TEST(ViewerDrawings, WithDrawingsOffNothingIsSentButTheViewerStillSeesThem) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.Begin(Pen(DrawingShape::kBox, false), {0.1f, 0.1f});
  drawings.Extend({0.4f, 0.4f});
  drawings.Commit({0.5f, 0.5f}, 0);
  drawings.StartNote(Pen(DrawingShape::kNote, false), {0.2f, 0.2f}, 0);
  drawings.EditNote(L"secret", 500);
  drawings.CommitNote(600);
  // With sending off, the box and the note stay local, yet both are recorded.
  EXPECT_TRUE(out.sent.empty());
  EXPECT_EQ(drawings.records().size(), 2u);
  // A click still points: a ping is not a drawing.
  drawings.Begin(Pen(DrawingShape::kArrow, false), {0.7f, 0.7f});
  drawings.Commit({0.7f, 0.7f}, 0);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"ping 0.70 0.70"}));
}

TEST(ViewerDrawings, NotesPreviewAtMostEvery180msAndAreKeptOnlyWithText) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.StartNote(Pen(DrawingShape::kNote), {0.3f, 0.3f}, 1000);
  drawings.EditNote(L"h", 1000);
  // At 1100 only 100 ms have passed since the 1000 preview; at 1180 the full 180 ms have passed,
  // so that edit is previewed.
  drawings.EditNote(L"hi", 1100);  // too soon
  drawings.EditNote(L"hi", 1180);
  drawings.EditNote(L"hi", 1400);  // unchanged
  drawings.CommitNote(1500);
  // Committing sends the finished note, and then a text-less preview that clears the live one.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"live 7 pts=1 text=h", "live 7 pts=1 text=hi", "done 7 pts=1 text=hi",
                                                "live 7 pts=1"}));
  ASSERT_EQ(drawings.records().size(), 1u);
  EXPECT_EQ(drawings.records().back().text, L"hi");

  // An empty note is not kept or sent, but its preview goes.
  out.sent.clear();
  drawings.StartNote(Pen(DrawingShape::kNote), {0.6f, 0.6f}, 2000);
  // The first note had no text, so committing it only clears its preview and records nothing.
  drawings.StartNote(Pen(DrawingShape::kNote), {0.7f, 0.7f}, 2100);  // a new press commits the first
  EXPECT_EQ(out.sent, (std::vector<std::string>{"live 7 pts=1"}));
  EXPECT_EQ(drawings.records().size(), 1u);

  // Undo while typing cancels the note and sends no edit.
  out.sent.clear();
  drawings.EditNote(L"gone", 2500);
  // The edit applies to the note begun at 2100. Undo then clears that note's preview and sends no
  // edit message.
  drawings.Undo();
  EXPECT_FALSE(drawings.note());
  EXPECT_EQ(out.sent, (std::vector<std::string>{"live 7 pts=1 text=gone", "live 7 pts=1"}));
  EXPECT_EQ(drawings.records().size(), 1u);

  // A note is cut at 200 characters.
  drawings.StartNote(Pen(DrawingShape::kNote), {0.1f, 0.1f}, 3000);
  // 300 characters are cut to kMaxNoteChars, both in the record and in what is sent.
  drawings.EditNote(std::wstring(300, L'x'), 3000);
  drawings.CommitNote(3100);
  EXPECT_EQ(drawings.records().back().text.size(), ViewerDrawings::kMaxNoteChars);
  EXPECT_EQ(out.finished.back().text.size(), ViewerDrawings::kMaxNoteChars);
}

TEST(ViewerDrawings, TheListHolds256AndUndoAndClearTellTheHost) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  for (int i = 0; i < 257; ++i) {
    // Each arrow gets its own lifetime, 1000 + i, so that the records can be told apart.
    drawings.Begin(Pen(DrawingShape::kArrow, false, 1000 + i), {0, 0});
    drawings.Commit({0.5f, 0.5f}, 0);
  }
  ASSERT_EQ(drawings.records().size(), ViewerDrawings::kMaxRecords);
  // The 257th drawing pushed out the oldest one, which had lifetime 1000.
  EXPECT_EQ(drawings.records().front().lifetime, 1001u);  // the first one went
  drawings.Undo();
  // Undo removed the newest, 1256, which leaves 1255 last.
  EXPECT_EQ(drawings.records().back().lifetime, 1255u);
  drawings.Clear();
  EXPECT_TRUE(drawings.records().empty());
  drawings.Undo();  // an empty list still asks the host
  // Undo and Clear are sent even though these drawings were not sent.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"edit 1", "edit 0", "edit 1"}));
}

TEST(ViewerDrawings, ADrawingFadesInItsLast700msAndIsThenRemoved) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.Begin(Pen(DrawingShape::kArrow, true, 5000), {0, 0});
  drawings.Commit({0.5f, 0.5f}, 10'000);
  drawings.Begin(Pen(DrawingShape::kArrow, true, kDrawingKeepForever), {0, 0});
  drawings.Commit({0.5f, 0.5f}, 10'000);
  const Drawing fading = drawings.records().front();
  struct Step {
    std::uint64_t atMs;
    float opacity;
  } steps[] = {{10'000, 1}, {14'300, 1}, {14'650, 0.5f}, {15'000, 0}};
  for (const Step& s : steps) EXPECT_NEAR(ViewerDrawings::Opacity(fading, s.atMs), s.opacity, 0.01f) << s.atMs;
  EXPECT_FALSE(drawings.Expire(15'000));
  // Expire removes a drawing only after its end time, and returns true when it removed one.
  EXPECT_TRUE(drawings.Expire(15'001));
  ASSERT_EQ(drawings.records().size(), 1u);
  EXPECT_EQ(ViewerDrawings::Opacity(drawings.records().front(), 10'000'000), 1);
  // A kept-forever drawing survives even a time past the 32-bit range.
  EXPECT_FALSE(drawings.Expire(0xFFFFFFFFull * 4));
}

TEST(ViewerDrawings, CancelRemovesThePreviewAndForgetSendsNothing) {
  RecordingOutbox out;
  ViewerDrawings drawings(out);
  drawings.Begin(Pen(DrawingShape::kPen), {0.1f, 0.1f});
  drawings.Extend({0.3f, 0.3f});
  drawings.Cancel();
  // The pen's Begin sends nothing. Extend sends 3 points, and Cancel sends the empty preview that
  // clears them.
  EXPECT_EQ(out.sent, (std::vector<std::string>{"live 2 pts=3", "live 0 pts=0"}));
  EXPECT_TRUE(drawings.records().empty());
  drawings.Begin(Pen(DrawingShape::kBox), {0.1f, 0.1f});
  drawings.Commit({0.4f, 0.4f}, 0);
  out.sent.clear();
  // Forget empties the list without telling the host, unlike Clear.
  drawings.Forget();
  EXPECT_TRUE(drawings.records().empty());
  EXPECT_TRUE(out.sent.empty());
}

}  // namespace
}  // namespace tvx
