// JPEG with tables sent once: the encoder writes a tables-only stream for a quality and chroma
// choice, then abbreviated images without them; the decoder keeps received tables in numbered
// slots and decodes abbreviated images with them. Below quality 90 the encoder uses the fast
// integer DCT, whose error there is far below the quantisation's. libjpeg-turbo's libjpeg API
// (TurboJPEG has no abbreviated streams). One instance per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/pixel_view.h"

namespace tvx {

inline constexpr std::uint32_t kFastDctBelowQuality = 90;

class SharedTableJpegEncoder {
 public:
  // Null with the program's text in `error` when libjpeg cannot be set up.
  static std::unique_ptr<SharedTableJpegEncoder> Create(std::wstring& error);
  ~SharedTableJpegEncoder();
  SharedTableJpegEncoder(const SharedTableJpegEncoder&) = delete;
  SharedTableJpegEncoder& operator=(const SharedTableJpegEncoder&) = delete;

  // The tables-only stream every image of this quality (5..100, clamped) and chroma choice uses.
  bool Tables(std::uint32_t quality, bool subsample420, std::vector<std::uint8_t>& out);
  // The rectangle as an abbreviated JPEG (no tables); alpha is ignored. `out` is emptied first.
  bool Encode(const ConstPixelView& picture, const PixelRect& rect, std::uint32_t quality, bool subsample420,
              std::vector<std::uint8_t>& out);

  struct State;

 private:
  SharedTableJpegEncoder() = default;
  std::unique_ptr<State> state_;
};

class SharedTableJpegDecoder {
 public:
  static constexpr std::uint32_t kSlots = 8;

  SharedTableJpegDecoder();
  ~SharedTableJpegDecoder();
  SharedTableJpegDecoder(const SharedTableJpegDecoder&) = delete;
  SharedTableJpegDecoder& operator=(const SharedTableJpegDecoder&) = delete;

  // Replaces the slot's tables with a tables-only stream; false (the slot then has none) when the
  // slot is out of range or the stream is not tables only.
  bool LoadTables(std::uint32_t slot, std::span<const std::uint8_t> tables, std::wstring& error);
  bool HasTables(std::uint32_t slot) const;
  // Decodes an abbreviated JPEG of exactly rect's size into the rectangle of `target` (B, G, R,
  // 255), which must lie inside it. Nothing outside the rectangle is written, and nothing is
  // allocated beyond what a picture of the rectangle's size needs. A stream broken part way may
  // leave part of the rectangle drawn.
  bool Decode(std::uint32_t slot, std::span<const std::uint8_t> jpeg, const PixelView& target, const PixelRect& rect,
              std::wstring& error);

  struct Slot;

 private:
  std::unique_ptr<Slot> slots_[kSlots];
};

}  // namespace tvx
