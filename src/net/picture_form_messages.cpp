#include "net/picture_form_messages.h"

#include <algorithm>

#include "net/byte_io.h"

namespace tvx {

namespace {

constexpr std::uint32_t kMaxNumberBytes = 5;  // 35 bits: every u32

void PutNumber(Bytes& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::size_t NumberSize(std::uint32_t v) {
  std::size_t size = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++size;
  }
  return size;
}

// Reads one compact number no larger than `max`; a cut number, one longer than five bytes or above
// `max` fails the reader.
class NumberReader {
 public:
  explicit NumberReader(ByteSpan bytes) : r_(bytes) {}
  std::uint32_t Number(std::uint32_t max = 0xFFFFFFFFu) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < kMaxNumberBytes; ++i) {
      const std::uint8_t b = r_.U8();
      if (!r_.ok()) return 0;
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        if (v > max) break;
        return static_cast<std::uint32_t>(v);
      }
    }
    failed_ = true;
    return 0;
  }
  std::uint16_t Coordinate() { return static_cast<std::uint16_t>(Number(0xFFFF)); }
  std::uint8_t U8() { return r_.U8(); }
  ByteSpan Take(std::size_t count) { return r_.Take(count); }
  bool ok() const { return r_.ok() && !failed_; }
  std::size_t remaining() const { return r_.remaining(); }

 private:
  ByteReader r_;
  bool failed_ = false;
};

bool IsPalette(PictureForm form) { return form == PictureForm::Palette || form == PictureForm::PaletteBits; }

// The parameter as the form's high 4 bits carry it (palette forms: count - 1); false when it
// does not fit.
bool ParameterCode(const PictureRect& rect, std::uint8_t& code) {
  if (IsPalette(rect.form)) {
    if (rect.parameter < 1 || rect.parameter > 16) return false;
    code = static_cast<std::uint8_t>(rect.parameter - 1);
    return true;
  }
  code = rect.parameter;
  return code <= 15;
}

constexpr std::size_t kSolidBytes = 3;

}  // namespace

Bytes Encode(const PictureCopies& message) {
  Bytes out;
  if (message.copies.size() > 0xFFFF) return out;
  PutNumber(out, message.turn);
  PutNumber(out, static_cast<std::uint32_t>(message.copies.size()));
  for (const PictureCopy& c : message.copies) {
    for (const std::uint16_t v : {c.sourceX, c.sourceY, c.x, c.y, c.width, c.height}) PutNumber(out, v);
  }
  return out;
}

bool Decode(ByteSpan payload, PictureCopies& out) {
  NumberReader r(payload);
  out.turn = r.Number();
  const std::uint32_t count = r.Number(0xFFFF);
  out.copies.clear();
  if (!r.ok() || r.remaining() / kPictureCopyMinEntrySize < count) return false;
  out.copies.resize(count);
  for (PictureCopy& c : out.copies) {
    c.sourceX = r.Coordinate();
    c.sourceY = r.Coordinate();
    c.x = r.Coordinate();
    c.y = r.Coordinate();
    c.width = r.Coordinate();
    c.height = r.Coordinate();
  }
  if (r.ok() && r.remaining() == 0) return true;
  out.copies.clear();
  return false;
}

Bytes Encode(const JpegTables& message) {
  Bytes out;
  ByteWriter w(out);
  w.U8(message.slot);
  w.Zeros(3);
  w.Bytes(message.tables);
  return out;
}

bool Decode(ByteSpan payload, JpegTables& out) {
  if (payload.size() < 4 || payload[0] >= kJpegTableSlots) return false;
  out.slot = payload[0];
  out.tables = payload.subspan(4);
  return true;
}

PictureRectsBuilder::PictureRectsBuilder(std::uint32_t turn) : turn_(turn) {}

std::size_t PictureRectsBuilder::size() const { return NumberSize(turn_) + NumberSize(count_) + entries_.size(); }

bool PictureRectsBuilder::Add(const PictureRect& rect, std::size_t limit) {
  std::uint8_t code = 0;
  const auto form = static_cast<std::uint8_t>(rect.form);
  if (count_ == 0xFFFF || form > 15 || !ParameterCode(rect, code)) return false;
  const bool solid = rect.form == PictureForm::Solid;
  if (solid ? rect.data.size() != kSolidBytes : rect.data.size() > 0xFFFFFFFFu) return false;
  std::size_t entry = 1 + NumberSize(rect.x) + NumberSize(rect.y) + NumberSize(rect.width) + NumberSize(rect.height) +
                      rect.data.size();
  if (!solid) entry += NumberSize(static_cast<std::uint32_t>(rect.data.size()));
  const std::size_t after = NumberSize(turn_) + NumberSize(count_ + 1u) + entries_.size() + entry;
  if (after > std::min(limit, kPictureFrameCap)) return false;
  entries_.push_back(static_cast<std::uint8_t>(form | code << 4));
  for (const std::uint16_t v : {rect.x, rect.y, rect.width, rect.height}) PutNumber(entries_, v);
  if (!solid) PutNumber(entries_, static_cast<std::uint32_t>(rect.data.size()));
  entries_.insert(entries_.end(), rect.data.begin(), rect.data.end());
  ++count_;
  return true;
}

Bytes PictureRectsBuilder::Take() {
  Bytes out;
  out.reserve(size());
  PutNumber(out, turn_);
  PutNumber(out, count_);
  out.insert(out.end(), entries_.begin(), entries_.end());
  entries_.clear();
  count_ = 0;
  return out;
}

bool Decode(ByteSpan payload, PictureRects& out) {
  NumberReader r(payload);
  out.turn = r.Number();
  const std::uint32_t count = r.Number(0xFFFF);
  out.rects.clear();
  if (!r.ok() || r.remaining() / kPictureRectMinEntrySize < count) return false;
  out.rects.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    PictureRect rect;
    const std::uint8_t kind = r.U8();
    rect.form = static_cast<PictureForm>(kind & 0x0F);
    rect.parameter = static_cast<std::uint8_t>(kind >> 4);
    if (IsPalette(rect.form)) ++rect.parameter;
    rect.x = r.Coordinate();
    rect.y = r.Coordinate();
    rect.width = r.Coordinate();
    rect.height = r.Coordinate();
    const std::uint32_t length = rect.form == PictureForm::Solid ? kSolidBytes : r.Number();
    rect.data = r.Take(length);
    if (!r.ok()) {
      out.rects.clear();
      return false;
    }
    out.rects.push_back(rect);
  }
  if (r.remaining() == 0) return true;
  out.rects.clear();
  return false;
}

}  // namespace tvx
