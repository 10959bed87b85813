// The picture channel's extended messages, which a host sends only to a viewer that set bit 1 of
// its HELLO's frame flags (kHelloFlagPictureForms). A viewer without it never receives them, so
// the classic catalogue is unchanged. All fields are little-endian.
//
//   0xA0 picture copies   u32 turn, u16 count, u16 0, then count entries of 12 bytes:
//                         u16 sourceX, sourceY, x, y, width, height. The viewer applies them in
//                         order, before the rectangles of the same turn; each moves the pixels as
//                         they are at that moment (source and destination may overlap). Every
//                         source and destination lies inside the picture, and the destinations of
//                         one message do not overlap one another.
//   0xA1 JPEG tables      u8 slot (0..7), u8 0, u16 0, then a tables-only JPEG stream (SOI, the
//                         quantisation and Huffman tables, EOI). Replaces what the slot held.
//   0xA2 picture rects    u32 turn, u16 count, u16 0, then count entries: u16 x, y, width, height,
//                         u8 form, u8 parameter, u16 0, u32 length, then `length` bytes of data.
//                         Each rectangle lies inside the picture. The forms:
//     1 solid      data: B, G, R.
//     2 palette    parameter: colour count n (2..16); data: n x (B, G, R), then a zlib stream of
//                  the indices, 1 bit each for n = 2, 2 bits for n <= 4, else 4 bits, high bits
//                  first, every row starting on a byte; it inflates to exactly rows x row bytes.
//     3 lossless   data: a zlib stream of the rectangle's B, G, R rows (exactly w x h x 3 bytes).
//     4 JPEG       parameter: table slot; data: an abbreviated JPEG (no tables) of exactly
//                  width x height pixels, decoded with the tables the slot last received.
//
// Decode never reads past the payload and checks every count against the payload size before
// allocating; the pixel rules (inside the picture, the data's sizes) are the decoder's.
#pragma once

#include <cstdint>
#include <vector>

#include "net/message_types.h"

namespace tvx {

inline constexpr std::uint16_t kHelloFlagPictureForms = 0x0002;

inline constexpr std::uint16_t kPictureCopies = 0xA0;
inline constexpr std::uint16_t kJpegTables = 0xA1;
inline constexpr std::uint16_t kPictureRects = 0xA2;

inline constexpr std::uint8_t kJpegTableSlots = 8;
inline constexpr std::size_t kPictureCopyEntrySize = 12;
inline constexpr std::size_t kPictureRectHeaderSize = 16;

struct PictureCopy {
  std::uint16_t sourceX = 0;
  std::uint16_t sourceY = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  bool operator==(const PictureCopy&) const = default;
};

struct PictureCopies {
  std::uint32_t turn = 0;
  std::vector<PictureCopy> copies;

  bool operator==(const PictureCopies&) const = default;
};
// Empty when there are more than 65535 copies.
Bytes Encode(const PictureCopies& message);
// False when the payload is shorter than its header plus 12 x count.
bool Decode(ByteSpan payload, PictureCopies& out);

struct JpegTables {
  std::uint8_t slot = 0;
  ByteSpan tables;  // points into the payload it was read from (or the caller's bytes on encode)
};
Bytes Encode(const JpegTables& message);
// False when the payload is shorter than 4 bytes or the slot is not below kJpegTableSlots.
bool Decode(ByteSpan payload, JpegTables& out);

enum class PictureForm : std::uint8_t { Solid = 1, Palette = 2, Lossless = 3, Jpeg = 4 };

struct PictureRect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  PictureForm form = PictureForm::Solid;
  std::uint8_t parameter = 0;
  ByteSpan data;  // points into the payload it was read from
};

// Builds a rects payload entry by entry, never past `limit` (at most the frame cap) or 65535 entries.
class PictureRectsBuilder {
 public:
  explicit PictureRectsBuilder(std::uint32_t turn);
  static std::size_t EntrySize(std::size_t dataBytes) { return kPictureRectHeaderSize + dataBytes; }
  // False (and nothing added) when the entry would not fit.
  bool Add(const PictureRect& rect, std::size_t limit = kPictureFrameCap);
  std::uint16_t count() const { return count_; }
  std::size_t size() const { return payload_.size(); }
  // The finished payload; the builder is empty afterwards.
  Bytes Take();

  static constexpr std::size_t kPictureFrameCap = 16777216;

 private:
  Bytes payload_;
  std::uint16_t count_ = 0;
};

struct PictureRects {
  std::uint32_t turn = 0;
  std::vector<PictureRect> rects;
};
// False when the payload is shorter than its header, or any entry's header or data runs past it
// (a message that breaks its own framing is refused whole: nothing of it is drawn).
bool Decode(ByteSpan payload, PictureRects& out);

}  // namespace tvx
