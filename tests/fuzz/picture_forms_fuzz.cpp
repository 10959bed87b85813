// The extended picture decoder against arbitrary host bytes: the first byte picks the message
// (copies, tables, rectangles), the rest is its payload, drawn into a small picture whose guard
// rows around it must stay untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/picture_form_decoder.h"
#include "net/picture_form_messages.h"

namespace {

constexpr std::uint32_t kWidth = 200;
constexpr std::uint32_t kHeight = 120;
constexpr std::uint32_t kGuardRows = 4;
constexpr std::uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tvx;
  static PictureFormDecoder decoder;  // tables persist between inputs, as in a session
  if (size < 1) return 0;
  std::vector<std::uint8_t> memory((kHeight + 2 * kGuardRows) * kWidth * 4, kGuard);
  const std::size_t guardBytes = kGuardRows * kWidth * 4;
  std::memset(memory.data() + guardBytes, 0, kHeight * kWidth * 4);
  const PixelView picture{memory.data() + guardBytes, kWidth, kHeight, kWidth * 4};
  const ByteSpan payload(data + 1, size - 1);
  std::wstring error;
  switch (data[0] % 3) {
    case 0: {
      PictureCopies copies;
      if (Decode(payload, copies)) decoder.ApplyCopies(copies, picture, error);
      break;
    }
    case 1: {
      JpegTables tables;
      if (Decode(payload, tables)) decoder.LoadTables(tables, error);
      break;
    }
    default: {
      PictureRects rects;
      if (Decode(payload, rects)) decoder.ApplyRects(rects, picture, error);
      break;
    }
  }
  for (std::size_t i = 0; i < guardBytes; ++i) {
    if (memory[i] != kGuard || memory[memory.size() - 1 - i] != kGuard) std::abort();
  }
  return 0;
}
