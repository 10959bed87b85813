// The extended picture's turns without threads or sockets: a synthetic screen captured turn by
// turn, the rectangles planned and encoded once, each viewer's batch drawn into that viewer's own
// picture (or held back and replaced, as a slow viewer's outbox does). Every viewer must end with
// the host's picture exactly once the screen stands still and the refinements have gone out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "host/extended_picture.h"
#include "media/picture_form_decoder.h"
#include "media/screen_capture.h"
#include "media/synthetic_source.h"

namespace tvx {
namespace {

constexpr std::int64_t kTurnMicros = 33'333;

// One viewer as the host sees it (owed tiles, lossy tiles, the one-batch outbox) and as it is
// (its decoder and picture).
struct Viewer {
  Viewer(std::uint32_t w, std::uint32_t h) : picture(std::size_t{w} * h * 4, 0), width(w), height(h) {}
  TileSet owed;
  TileSet lossy;
  PictureOutbox outbox;
  bool fullRefresh = true;
  bool slow = false;  // its batches wait until Deliver is called
  JpegTableRecord tablesHeld;
  PictureFormDecoder decoder;
  std::vector<std::uint8_t> picture;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t bytes = 0;
  std::uint32_t tableLoads = 0;
  std::uint32_t copies = 0;

  PixelView View() { return {picture.data(), width, height, width * 4}; }

  // What the picture sender would send, drawn as the viewer draws it.
  void Deliver() {
    std::optional<PictureBatch> batch = outbox.Take();
    if (batch) Draw(*batch);
  }

  void Draw(const PictureBatch& b) {
    const PictureBatch* batch = &b;
    ASSERT_TRUE(batch->extended);
    std::wstring error;
    for (const BatchTables& t : batch->tables) {
      if (!tablesHeld.Due(t)) continue;
      JpegTables message{t.slot, *t.stream};
      const Bytes payload = Encode(message);
      JpegTables decoded;
      ASSERT_TRUE(Decode(payload, decoded));
      ASSERT_TRUE(decoder.LoadTables(decoded, error)) << WideToUtf8(error);
      bytes += payload.size();
      ++tableLoads;
    }
    if (!batch->copies.empty()) {
      PictureCopies message;
      ASSERT_TRUE(Decode(batch->copies, message));
      ASSERT_TRUE(decoder.ApplyCopies(message, View(), error)) << WideToUtf8(error);
      bytes += batch->copies.size();
      copies += static_cast<std::uint32_t>(message.copies.size());
    }
    PictureRects rects;
    ASSERT_TRUE(Decode(batch->payload, rects));
    ASSERT_TRUE(decoder.ApplyRects(rects, View(), error)) << WideToUtf8(error);
    bytes += batch->payload.size();
    for (const PictureBatch& next : batch->chained) Draw(next);
  }
};

class ExtendedPictureTest : public ::testing::Test {
 protected:
  void Open(SyntheticWorkload workload, std::uint32_t w = 1920, std::uint32_t h = 1080, bool moves = true) {
    SyntheticOptions options;
    options.width = w;
    options.height = h;
    options.workload = workload;
    options.reportMoves = moves;
    capture_ = std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(options));
    std::wstring error;
    ASSERT_TRUE(capture_->Open(0, error)) << WideToUtf8(error);
    capture_->SetRollingRefresh(false);
    picture_.Reset(capture_->width(), capture_->height(), capture_->tileSize(), capture_->tilesX(), capture_->tilesY());
    encoder_ = PictureFormEncoder::Create(error);
    ASSERT_TRUE(encoder_);
  }

  Viewer& AddViewer() {
    viewers_.push_back(std::make_unique<Viewer>(capture_->width(), capture_->height()));
    return *viewers_.back();
  }

  ConstPixelView Host() const {
    return {capture_->framebuffer(), capture_->width(), capture_->height(), capture_->stride()};
  }

  // One streaming turn; `capture` false is a still turn (nothing captured).
  void Turn(bool capture = true) {
    now_ += kTurnMicros;
    TileSet changed;
    std::vector<CopyRect> copies;
    if (capture && capture_->AcquireFrame(0) == CaptureResult::Changed) {
      changed = capture_->changed();
      for (const MoveRect& m : capture_->moves()) {
        const Rect& d = m.destination;
        copies.push_back({static_cast<std::uint32_t>(m.sourceX), static_cast<std::uint32_t>(m.sourceY),
                          {static_cast<std::uint32_t>(d.left), static_cast<std::uint32_t>(d.top),
                           static_cast<std::uint32_t>(d.Width()), static_cast<std::uint32_t>(d.Height())}});
      }
    }
    picture_.BeginTurn(Host(), changed, copies, now_);
    std::vector<Viewer*> needy;
    std::vector<bool> chain;
    for (auto& v : viewers_) {
      const bool late = v->outbox.full();
      const bool chained = late && v->outbox.CanChain();
      const bool full = v->fullRefresh;
      v->fullRefresh = false;
      if (picture_.AddViewer(v->owed, v->lossy, full, chained ? TileSet{} : v->outbox.waiting(), late)) {
        needy.push_back(v.get());
        chain.push_back(chained);
      }
    }
    if (!needy.empty()) {
      const std::vector<FormTask>& tasks = picture_.Plan();
      encodedTasks_ += tasks.size();
      std::vector<EncodedForm>& results = picture_.results();
      EncodeSettings settings;
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        results[i].ok = encoder_->Encode(Host(), tasks[i].rect, settings, tasks[i].lossyAllowed, results[i].encoded);
      }
      ++turn_;
      for (std::size_t i = 0; i < needy.size(); ++i) {
        std::optional<PictureBatch> batch = picture_.Build(i, turn_, needy[i]->owed, needy[i]->lossy);
        if (batch) needy[i]->outbox.HandOver(std::move(*batch), needy[i]->owed, chain[i]);
      }
    }
    picture_.EndTurn(Host(), changed);
    for (auto& v : viewers_) {
      if (!v->slow) v->Deliver();
    }
  }

  // Still turns until the refinements are through.
  void Settle() {
    for (int i = 0; i < 60; ++i) Turn(false);
  }

  static bool Same(const std::vector<std::uint8_t>& viewer, const ConstPixelView& host) {
    for (std::uint32_t y = 0; y < host.height; ++y) {
      for (std::uint32_t x = 0; x < host.width; ++x) {
        const std::uint8_t* a = host.At(x, y);
        const std::uint8_t* b = viewer.data() + (std::size_t{y} * host.width + x) * 4;
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
      }
    }
    return true;
  }

  std::unique_ptr<ScreenCapture> capture_;
  ExtendedPicture picture_;
  std::unique_ptr<PictureFormEncoder> encoder_;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  std::int64_t now_ = 1'000'000;
  std::uint32_t turn_ = 0;
  std::size_t encodedTasks_ = 0;
};

TEST_F(ExtendedPictureTest, EveryWorkloadEndsExactAndChangesCostFewBytes) {
  struct Case {
    SyntheticWorkload workload;
    std::uint64_t maxBytesPerTurn;  // while it changes, after the first picture
    bool moves = true;              // the capture reports its moves
  };
  for (const Case c : {Case{SyntheticWorkload::Typing, 200}, Case{SyntheticWorkload::Scroll, 3000},
                       Case{SyntheticWorkload::Scroll, 3000, false}, Case{SyntheticWorkload::Caret, 60},
                       Case{SyntheticWorkload::Video, 400'000}}) {
    SCOPED_TRACE(::testing::Message() << SyntheticWorkloadName(c.workload) << (c.moves ? "" : " without moves"));
    viewers_.clear();
    Open(c.workload, 1920, 1080, c.moves);
    Viewer& v = AddViewer();
    Turn();
    Settle();
    ASSERT_TRUE(Same(v.picture, Host()));
    const std::uint64_t before = v.bytes;
    constexpr int kTurns = 30;
    for (int i = 0; i < kTurns; ++i) Turn();
    const std::uint64_t perTurn = (v.bytes - before) / kTurns;
    EXPECT_LE(perTurn, c.maxBytesPerTurn);
    std::printf("%s: %llu bytes per turn\n", SyntheticWorkloadName(c.workload),
                static_cast<unsigned long long>(perTurn));
    if (c.workload == SyntheticWorkload::Scroll) EXPECT_GE(v.copies, static_cast<std::uint32_t>(kTurns));
    Settle();
    EXPECT_TRUE(Same(v.picture, Host()));
    EXPECT_TRUE(v.owed.none());
    EXPECT_TRUE(v.lossy.none());
  }
}

TEST_F(ExtendedPictureTest, ASlowViewerMissesBatchesAndCopiesYetEndsExact) {
  for (const SyntheticWorkload workload : {SyntheticWorkload::Scroll, SyntheticWorkload::Typing,
                                           SyntheticWorkload::Video}) {
    SCOPED_TRACE(SyntheticWorkloadName(workload));
    viewers_.clear();
    Open(workload);
    Viewer& quick = AddViewer();
    Viewer& slow = AddViewer();
    slow.slow = true;
    for (int i = 0; i < 40; ++i) {
      Turn();
      // The slow viewer takes one batch in three: the next one follows the waiting one, the one
      // after that replaces both.
      if (i % 3 == 2) slow.Deliver();
    }
    slow.slow = false;
    Settle();
    EXPECT_TRUE(Same(quick.picture, Host()));
    EXPECT_TRUE(Same(slow.picture, Host()));
  }
}

TEST_F(ExtendedPictureTest, ANewcomerGetsWholeTilesWhileOthersGetChangesEncodedOnce) {
  Open(SyntheticWorkload::Typing);
  Viewer& first = AddViewer();
  Turn();
  Settle();
  for (int i = 0; i < 5; ++i) Turn();
  Viewer& second = AddViewer();
  const std::uint64_t firstBefore = first.bytes;
  encodedTasks_ = 0;
  Turn();
  // The whole picture for the newcomer, a few pixels for the first viewer, and no rectangle
  // encoded twice: every task serves at least one of them.
  EXPECT_LT(first.bytes - firstBefore, 400u);
  EXPECT_GT(second.bytes, 10 * (first.bytes - firstBefore));
  EXPECT_LE(encodedTasks_, std::size_t{capture_->tilesX()} * capture_->tilesY() + 1);
  for (int i = 0; i < 10; ++i) Turn();
  Settle();
  EXPECT_TRUE(Same(first.picture, Host()));
  EXPECT_TRUE(Same(second.picture, Host()));
}

TEST_F(ExtendedPictureTest, TablesGoToEachViewerOnceAndJpegTilesAreRefinedWhenStill) {
  Open(SyntheticWorkload::Video);
  Viewer& v = AddViewer();
  for (int i = 0; i < 10; ++i) Turn();
  EXPECT_EQ(v.tableLoads, 1u) << "the tables of one quality travel once";
  EXPECT_TRUE(v.lossy.any()) << "video goes out as JPEG";
  EXPECT_FALSE(Same(v.picture, Host()));
  Settle();
  EXPECT_TRUE(v.lossy.none());
  EXPECT_TRUE(Same(v.picture, Host()));
}

}  // namespace
}  // namespace tvx
