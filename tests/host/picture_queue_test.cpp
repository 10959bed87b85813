#include "host/picture_queue.h"

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

namespace tvx {
namespace {

using namespace std::chrono_literals;

PictureBatch SmallBatch() {
  PictureBatch batch;
  batch.payload = {1, 2, 3};
  return batch;
}

// The streaming thread may send a batch itself only when nothing could reach the viewer before
// it: whatever waits, or the sender holding work, would otherwise be overtaken.
TEST(PictureQueueTest, ADirectTurnOnlyWhenNothingWaitsOrIsBeingSent) {
  struct Case {
    const char* what;
    std::function<void(PictureQueue&)> before;
    bool allowed;
  };
  const Case cases[] = {
      {"idle", [](PictureQueue&) {}, true},
      {"a batch waits",
       [](PictureQueue& q) {
         TileSet pending;
         q.HandOver(SmallBatch(), pending);
       },
       false},
      // The new picture's description must reach the viewer before any of its tiles.
      {"a new picture", [](PictureQueue& q) { q.ResetPicture(); }, false},
      {"permissions due", [](PictureQueue& q) { q.MarkDue(false, false, true); }, false},
      {"a clipboard text", [](PictureQueue& q) { q.AddClipboard("x"); }, false},
      {"a goodbye asked for", [](PictureQueue& q) { q.RequestGoodbye(); }, false},
      {"the goodbye said",
       [](PictureQueue& q) {
         q.RequestGoodbye();
         PictureQueue::Work work;
         ASSERT_TRUE(q.Wait(work, 0ms, false));
         ASSERT_TRUE(work.goodbye);
         EXPECT_FALSE(q.Wait(work, 0ms, true));
       },
       false},
      {"closed", [](PictureQueue& q) { q.Close(); }, false},
      {"the sender holds work",
       [](PictureQueue& q) {
         q.MarkDue(false, false, true);
         PictureQueue::Work work;
         ASSERT_TRUE(q.Wait(work, 0ms, false));
       },
       false},
      {"the sender finished its work",
       [](PictureQueue& q) {
         q.MarkDue(false, false, true);
         PictureQueue::Work work;
         ASSERT_TRUE(q.Wait(work, 0ms, false));
         EXPECT_FALSE(q.Wait(work, 0ms, false));  // asking for more: it holds nothing now
       },
       true},
      {"another direct turn", [](PictureQueue& q) { ASSERT_TRUE(q.StartDirect()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureQueue queue;
    c.before(queue);
    EXPECT_EQ(queue.StartDirect(), c.allowed);
  }
}

TEST(PictureQueueTest, TheSenderWaitsOutADirectTurnAndIsWokenOnlyForWork) {
  PictureQueue queue;
  PictureQueue::Work work;
  // Work that arrives during the turn is taken after it.
  ASSERT_TRUE(queue.StartDirect());
  queue.MarkDue(false, false, true);
  EXPECT_FALSE(queue.Wait(work, 0ms, false));
  queue.EndDirect(false, false);
  ASSERT_TRUE(queue.Wait(work, 0ms, false));
  EXPECT_TRUE(work.permissions);
  EXPECT_FALSE(work.kept);

  // A turn that sent everything leaves nothing to do.
  ASSERT_FALSE(queue.Wait(work, 0ms, false));
  ASSERT_TRUE(queue.StartDirect());
  queue.EndDirect(false, false);
  EXPECT_FALSE(queue.Wait(work, 0ms, false));

  // Bytes left in the connection, or a failed send, are the sender's to deal with, once.
  ASSERT_TRUE(queue.StartDirect());
  queue.EndDirect(true, false);
  ASSERT_TRUE(queue.Wait(work, 0ms, false));
  EXPECT_TRUE(work.kept);
  EXPECT_FALSE(work.failed);
  EXPECT_FALSE(queue.Wait(work, 0ms, false));
  ASSERT_TRUE(queue.StartDirect());
  queue.EndDirect(false, true);
  ASSERT_TRUE(queue.Wait(work, 0ms, false));
  EXPECT_TRUE(work.failed);
  // Kept bytes must go even after the goodbye was said.
  ASSERT_FALSE(queue.Wait(work, 0ms, true));
  ASSERT_TRUE(queue.StartDirect());
  queue.EndDirect(true, false);
  ASSERT_TRUE(queue.Wait(work, 0ms, true));
  EXPECT_TRUE(work.kept);
}

}  // namespace
}  // namespace tvx
