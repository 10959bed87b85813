// The extended picture messages' layouts: exact bytes, round trips, and payloads that break their
// own framing refused before anything is allocated from their counts.
#include <gtest/gtest.h>

#include "net/picture_form_messages.h"

namespace tvx {
namespace {

TEST(PictureFormMessagesTest, CopiesHaveTheirLayoutAndRoundTrip) {
  const PictureCopies copies{300, {{1, 2, 3, 4, 5, 6}, {0xFFFF, 0, 127, 128, 9, 10}}};
  const Bytes payload = Encode(copies);
  // Every number is written seven bits per byte. 300 becomes AC 02 (44 with the high bit set, then
  // 2), 65535 becomes FF FF 03, and 128 becomes 80 01, while 127 and below take one byte each.
  // Each copy is six such numbers after the first number and the count.
  const Bytes expected = {0xAC, 0x02, 2, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 0x03, 0, 127, 0x80, 0x01, 9, 10};
  EXPECT_EQ(payload, expected);
  PictureCopies back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back, copies);

  struct Case {
    const char* name;
    Bytes payload;
  };
  Bytes moreEntries = payload;
  // Raises the count from 2 to 3 while only two entries are present.
  moreEntries[2] = 3;
  // The coordinate case is 1, count 1, then 80 80 04, which is 4 << 14 = 65536, one past what 16
  // bits hold. The over-long case has five continuation bytes before its closing byte.
  const Case cases[] = {
      {"cut in the header", {0xAC}},
      {"cut in the last number", Bytes(payload.begin(), payload.end() - 1)},
      {"one entry more than there is", moreEntries},
      {"a coordinate above 65535", {1, 1, 0x80, 0x80, 0x04, 0, 0, 0, 1, 1}},
      {"a number longer than five bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0}},
      {"a byte after the last entry", [&] {
         Bytes b = payload;
         b.push_back(0);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.payload, back));
    // back still holds the round-tripped copies when the first case starts, so the empty check
    // shows that a failed Decode clears its output instead of keeping earlier or partial entries.
    EXPECT_TRUE(back.copies.empty());
  }
}

TEST(PictureFormMessagesTest, TablesNameASlot) {
  const Bytes tables = {0xFF, 0xD8, 0xFF, 0xD9};
  const Bytes payload = Encode(JpegTables{5, tables});
  // Four table bytes make an eight-byte payload, so four bytes of framing go with them, the slot
  // being the first.
  ASSERT_EQ(payload.size(), 8u);
  JpegTables back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back.slot, 5);
  EXPECT_EQ(Bytes(back.tables.begin(), back.tables.end()), tables);
  Bytes badSlot = payload;
  // A slot equal to kJpegTableSlots lies one past the last accepted slot and is refused, as is a
  // payload cut to three bytes.
  badSlot[0] = kJpegTableSlots;
  EXPECT_FALSE(Decode(badSlot, back));
  EXPECT_FALSE(Decode(ByteSpan(payload).first(3), back));
}

TEST(PictureFormMessagesTest, RectEntriesAreCompact) {
  // A typed glyph: a 3-colour palette of 9 x 14 pixels, one byte of form, six of place and length.
  const Bytes glyph = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xBB};
  PictureRectsBuilder builder(5);
  ASSERT_TRUE(builder.Add({1000, 300, 9, 14, PictureForm::PaletteBits, 3, glyph}));
  ASSERT_TRUE(builder.Add({0, 0, 1, 1, PictureForm::Solid, 0, Bytes{7, 8, 9}}));
  // 2 header bytes; then the glyph's form byte, six place bytes (1000 and 300 take two each), one
  // length byte and 11 data bytes; then the solid's form byte, four place bytes and three data
  // bytes: 29 bytes in all.
  EXPECT_EQ(builder.size(), 2 + 1 + 6 + 1 + glyph.size() + 5 + 3);
  const Bytes payload = builder.Take();
  // One form byte (0x25 here, 0x01 for the solid) carries both the form and its parameter. The
  // solid's three bytes follow its place with no length before them.
  const Bytes expected = {5,    2,                                    // turn, count
                          0x25, 0xE8, 0x07, 0xAC, 0x02, 9, 14, 11,  // bits, 3 colours; place; length
                          1,    2,    3,    4,    5,    6,    7,  8, 9, 0xAA, 0xBB,
                          0x01, 0,    0,    1,    1,    7,    8,  9};  // solid: no length
  EXPECT_EQ(payload, expected);
  // Take hands over the payload and leaves the builder holding only its two-byte header again.
  EXPECT_EQ(builder.size(), 2u) << "empty after Take";
}

TEST(PictureFormMessagesTest, RectsRoundTripAndBrokenFramingIsRefusedWhole) {
  const Bytes a = {1, 2, 3};
  const Bytes b(1000, 9);
  PictureRectsBuilder builder(42);
  ASSERT_TRUE(builder.Add({10, 20, 30, 40, PictureForm::Solid, 0, a}));
  ASSERT_TRUE(builder.Add({0, 0, 128, 128, PictureForm::Jpeg, 3, b}));
  // Coordinates of 65535 take three bytes each and still decode unchanged.
  ASSERT_TRUE(builder.Add({65535, 65535, 65535, 65535, PictureForm::Palette, 16, a}));
  // The Lossless entry costs one form byte, four one-byte place numbers, two length bytes for 1000
  // (E8 07) and 1000 data bytes. A limit of size + 1000 falls 7 short, while size + 1007 fits
  // exactly, so reaching the limit is allowed.
  EXPECT_FALSE(builder.Add({0, 0, 1, 1, PictureForm::Lossless, 0, b}, builder.size() + 1000)) << "past the limit";
  EXPECT_TRUE(builder.Add({0, 0, 1, 1, PictureForm::Lossless, 0, b}, builder.size() + 1000 + 1 + 4 + 2));
  EXPECT_EQ(builder.count(), 4);
  const std::size_t size = builder.size();
  const Bytes payload = builder.Take();
  ASSERT_EQ(payload.size(), size);
  PictureRects back;
  ASSERT_TRUE(Decode(payload, back));
  EXPECT_EQ(back.turn, 42u);
  ASSERT_EQ(back.rects.size(), 4u);
  EXPECT_EQ(back.rects[0].x, 10);
  EXPECT_EQ(back.rects[0].height, 40);
  EXPECT_EQ(Bytes(back.rects[0].data.begin(), back.rects[0].data.end()), a);
  EXPECT_EQ(back.rects[1].form, PictureForm::Jpeg);
  EXPECT_EQ(back.rects[1].parameter, 3);
  EXPECT_EQ(back.rects[1].data.size(), 1000u);
  EXPECT_EQ(back.rects[2].form, PictureForm::Palette);
  EXPECT_EQ(back.rects[2].parameter, 16);
  EXPECT_EQ(back.rects[2].width, 65535);
  EXPECT_EQ(back.rects[3].data.size(), 1000u);

  // Entries the layout cannot carry are refused by the builder.
  struct Refused {
    const char* name;
    PictureRect rect;
  };
  // Each refused Add leaves the count at 0. A solid with three bytes is accepted above but not
  // with four; palettes take 16 colours but not 17 or 0; a slot or form of 16 is refused.
  for (const Refused& c : {Refused{"a solid of four bytes", {0, 0, 1, 1, PictureForm::Solid, 0, ByteSpan(b).first(4)}},
                           Refused{"a palette of 17 colours", {0, 0, 1, 1, PictureForm::Palette, 17, a}},
                           Refused{"a palette of no colours", {0, 0, 1, 1, PictureForm::PaletteBits, 0, a}},
                           Refused{"a table slot of 16", {0, 0, 1, 1, PictureForm::Jpeg, 16, a}},
                           Refused{"form 16", {0, 0, 1, 1, static_cast<PictureForm>(16), 0, a}}}) {
    SCOPED_TRACE(c.name);
    PictureRectsBuilder refusing(1);
    EXPECT_FALSE(refusing.Add(c.rect));
    EXPECT_EQ(refusing.count(), 0);
  }

  struct Case {
    const char* name;
    Bytes payload;
  };
  // The second entry starts after 1 + 4 + 3 bytes of the first (a solid).
  const std::size_t second = 2 + 1 + 4 + 3;
  Bytes moreEntries = payload;
  moreEntries[1] = 5;
  Bytes hugeCount = payload;
  hugeCount[1] = 0xFF;
  // The count becomes FF FF 03, which is 65535, while only four entries follow.
  hugeCount.insert(hugeCount.begin() + 2, {0xFF, 0x03});
  // The JPEG entry's form byte is at second, and its place 0, 0, 128, 128 takes 1+1+2+2 bytes, so
  // second + 7 and second + 8 hold its length E8 07. Writing 7F into the second gives 0x68 + (0x7F
  // << 7) = 16360.
  Bytes longData = payload;
  longData[second + 1 + 7] = 0x7F;  // the JPEG claims 16360 bytes
  Bytes fewerEntries = payload;
  // A count of 3 leaves the fourth entry as bytes that no entry reads.
  fewerEntries[1] = 3;
  // The last two cases put 80 80 04 (65536) first into the count and then into the width of a
  // solid entry whose other numbers fit.
  const Case cases[] = {
      {"header cut", Bytes(payload.begin(), payload.begin() + 1)},
      {"last data cut", Bytes(payload.begin(), payload.end() - 1)},
      {"one entry more than there is", moreEntries},
      {"65535 entries", hugeCount},
      {"a length past the payload", longData},
      {"bytes after the last entry", fewerEntries},
      {"a count above 65535", {42, 0x80, 0x80, 0x04, 1, 0, 0, 1, 1, 1, 2, 3}},
      {"a width above 65535", {42, 1, 1, 0, 0, 0x80, 0x80, 0x04, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.payload, back));
    EXPECT_TRUE(back.rects.empty());
  }
}

}  // namespace
}  // namespace tvx
