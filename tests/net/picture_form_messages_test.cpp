// The extended picture messages' layouts: exact bytes, round trips, and payloads that break their
// own framing refused before anything is allocated from their counts.
#include <gtest/gtest.h>

#include "net/picture_form_messages.h"

namespace tvx {
namespace {

TEST(PictureFormMessagesTest, CopiesHaveTheirLayoutAndRoundTrip) {
  const PictureCopies copies{0x01020304, {{1, 2, 3, 4, 5, 6}, {0xFFFF, 0, 7, 8, 9, 10}}};
  const Bytes payload = Encode(copies);
  ASSERT_EQ(payload.size(), 8 + 2 * kPictureCopyEntrySize);
  EXPECT_EQ(payload[0], 0x04);
  EXPECT_EQ(payload[4], 2);
  EXPECT_EQ(payload[8], 1);
  EXPECT_EQ(payload[18], 6);
  PictureCopies back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back, copies);
  // A count the payload cannot hold, and a cut header.
  Bytes lying = payload;
  lying[4] = 3;
  EXPECT_FALSE(Decode(lying, back));
  EXPECT_FALSE(Decode(ByteSpan(payload).first(7), back));
  EXPECT_FALSE(Decode(ByteSpan(payload).first(payload.size() - 1), back));
}

TEST(PictureFormMessagesTest, TablesNameASlot) {
  const Bytes tables = {0xFF, 0xD8, 0xFF, 0xD9};
  const Bytes payload = Encode(JpegTables{5, tables});
  ASSERT_EQ(payload.size(), 8u);
  JpegTables back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back.slot, 5);
  EXPECT_EQ(Bytes(back.tables.begin(), back.tables.end()), tables);
  Bytes badSlot = payload;
  badSlot[0] = kJpegTableSlots;
  EXPECT_FALSE(Decode(badSlot, back));
  EXPECT_FALSE(Decode(ByteSpan(payload).first(3), back));
}

TEST(PictureFormMessagesTest, RectsRoundTripAndBrokenFramingIsRefusedWhole) {
  const Bytes a = {1, 2, 3};
  const Bytes b(1000, 9);
  PictureRectsBuilder builder(42);
  ASSERT_TRUE(builder.Add({10, 20, 30, 40, PictureForm::Solid, 0, a}));
  ASSERT_TRUE(builder.Add({0, 0, 128, 128, PictureForm::Jpeg, 3, b}));
  EXPECT_FALSE(builder.Add({0, 0, 1, 1, PictureForm::Solid, 0, b}, builder.size() + 1000)) << "past the limit";
  EXPECT_EQ(builder.count(), 2);
  const Bytes payload = builder.Take();
  ASSERT_EQ(payload.size(), 8 + 2 * kPictureRectHeaderSize + 3 + 1000);
  PictureRects back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back.turn, 42u);
  ASSERT_EQ(back.rects.size(), 2u);
  EXPECT_EQ(back.rects[0].x, 10);
  EXPECT_EQ(back.rects[0].height, 40);
  EXPECT_EQ(Bytes(back.rects[0].data.begin(), back.rects[0].data.end()), a);
  EXPECT_EQ(back.rects[1].form, PictureForm::Jpeg);
  EXPECT_EQ(back.rects[1].parameter, 3);
  EXPECT_EQ(back.rects[1].data.size(), 1000u);

  struct Case {
    const char* name;
    Bytes payload;
  };
  Bytes moreEntries = payload;
  moreEntries[4] = 3;
  Bytes hugeCount = payload;
  hugeCount[4] = hugeCount[5] = 0xFF;
  Bytes longData = payload;
  longData[8 + 12] = 4;  // the first entry claims 4 bytes: the second header slides
  longData[8 + 15] = 0x7F;
  const Case cases[] = {
      {"header cut", Bytes(payload.begin(), payload.begin() + 6)},
      {"last data cut", Bytes(payload.begin(), payload.end() - 1)},
      {"one entry more than there is", moreEntries},
      {"65535 entries", hugeCount},
      {"a length past the payload", longData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.payload, back));
    EXPECT_TRUE(back.rects.empty());
  }
}

}  // namespace
}  // namespace tvx
