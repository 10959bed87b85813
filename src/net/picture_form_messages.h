// The picture channel's extended messages, which a host sends only to a viewer that set bit 1 of
// its HELLO's frame flags (kHelloFlagPictureForms). A viewer without it never receives them, so
// the classic catalogue is unchanged. Fixed fields are little-endian; `n` is a compact number:
// 7 bits per byte, low bits first, the top bit set on every byte but the last (at most 5 bytes).
// Typing sends one small rectangle a frame, so every header byte counts.
//
//   0xA0 picture copies   n turn, n count, then count entries of six n: sourceX, sourceY, x, y,
//                         width, height (each at most 65535). The viewer applies them in order,
//                         before the rectangles of the same turn; each moves the pixels as they
//                         are at that moment (source and destination may overlap). Every source
//                         and destination lies inside the picture, and the destinations of one
//                         message do not overlap one another.
//   0xA1 JPEG tables      u8 slot (0..7), u8 0, u16 0, then a tables-only JPEG stream (SOI, the
//                         quantisation and Huffman tables, EOI). Replaces what the slot held.
//   0xA2 picture rects    n turn, n count, then count entries: u8 form (low 4 bits) and parameter
//                         (high 4 bits), n x, y, width, height (each at most 65535), then for
//                         every form but solid n length and `length` bytes of data. Each rectangle
//                         lies inside the picture. The forms:
//     1 solid      data (always 3 bytes, no length): B, G, R.
//     2 palette    parameter: colour count n - 1 (n 2..16); data: n x (B, G, R), then a raw
//                  deflate stream (no zlib header) of the indices, 1 bit each for n = 2, 2 bits
//                  for n <= 4, else 4 bits, high bits first, every row starting on a byte; it
//                  inflates to exactly rows x row bytes.
//     3 lossless   data: a raw deflate stream of the rectangle's B, G, R rows (exactly w x h x 3).
//     4 JPEG       parameter: table slot; data: an abbreviated JPEG (no tables) of exactly
//                  width x height pixels, decoded with the tables the slot last received.
//     5 bits       as palette, with the packed indices as they are (exactly rows x row bytes),
//                  for rectangles so small that deflate would only add to them.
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
// The fewest bytes an entry takes: six one-byte numbers for a copy; the form, four numbers and a
// length (or a solid's 3 bytes) for a rectangle.
inline constexpr std::size_t kPictureCopyMinEntrySize = 6;
inline constexpr std::size_t kPictureRectMinEntrySize = 6;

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
// False when the payload is cut, holds a number above 65535 where a coordinate or count goes, or
// has bytes after the last entry.
bool Decode(ByteSpan payload, PictureCopies& out);

struct JpegTables {
  std::uint8_t slot = 0;
  ByteSpan tables;  // points into the payload it was read from (or the caller's bytes on encode)
};
Bytes Encode(const JpegTables& message);
// False when the payload is shorter than 4 bytes or the slot is not below kJpegTableSlots.
bool Decode(ByteSpan payload, JpegTables& out);

enum class PictureForm : std::uint8_t { Solid = 1, Palette = 2, Lossless = 3, Jpeg = 4, PaletteBits = 5 };

struct PictureRect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  PictureForm form = PictureForm::Solid;
  std::uint8_t parameter = 0;  // palette forms: the colour count; JPEG: the table slot
  ByteSpan data;  // points into the payload it was read from
};

// Builds a rects payload entry by entry, never past `limit` (at most the frame cap) or 65535 entries.
class PictureRectsBuilder {
 public:
  explicit PictureRectsBuilder(std::uint32_t turn);
  // False (and nothing added) when the entry would not fit, or cannot be written: a form above
  // 15, a parameter the form cannot carry, a solid without exactly 3 bytes.
  bool Add(const PictureRect& rect, std::size_t limit = kPictureFrameCap);
  std::uint16_t count() const { return count_; }
  // The payload's size as Take would give it.
  std::size_t size() const;
  // The finished payload; the builder is empty afterwards.
  Bytes Take();

  static constexpr std::size_t kPictureFrameCap = 16777216;

 private:
  std::uint32_t turn_ = 0;
  Bytes entries_;
  std::uint16_t count_ = 0;
};

struct PictureRects {
  std::uint32_t turn = 0;
  std::vector<PictureRect> rects;
};
// False when the payload is shorter than its header, any entry's header or data runs past it, a
// number is out of range or bytes follow the last entry (a message that breaks its own framing is
// refused whole: nothing of it is drawn). Forms are not judged here: that is the decoder's.
bool Decode(ByteSpan payload, PictureRects& out);

}  // namespace tvx
