#include "net/picture_form_messages.h"

#include "net/byte_io.h"

namespace tvx {

namespace {
constexpr std::size_t kCountHeaderSize = 8;  // u32 turn, u16 count, u16 0
}  // namespace

Bytes Encode(const PictureCopies& message) {
  Bytes out;
  if (message.copies.size() > 0xFFFF) return out;
  ByteWriter w(out);
  w.U32(message.turn);
  w.U16(static_cast<std::uint16_t>(message.copies.size()));
  w.U16(0);
  for (const PictureCopy& c : message.copies) {
    w.U16(c.sourceX);
    w.U16(c.sourceY);
    w.U16(c.x);
    w.U16(c.y);
    w.U16(c.width);
    w.U16(c.height);
  }
  return out;
}

bool Decode(ByteSpan payload, PictureCopies& out) {
  ByteReader r(payload);
  out.turn = r.U32();
  const std::uint16_t count = r.U16();
  r.Skip(2);
  if (!r.ok() || r.remaining() < count * kPictureCopyEntrySize) return false;
  out.copies.resize(count);
  for (PictureCopy& c : out.copies) {
    c.sourceX = r.U16();
    c.sourceY = r.U16();
    c.x = r.U16();
    c.y = r.U16();
    c.width = r.U16();
    c.height = r.U16();
  }
  return r.ok();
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

PictureRectsBuilder::PictureRectsBuilder(std::uint32_t turn) {
  ByteWriter w(payload_);
  w.U32(turn);
  w.Zeros(4);
}

bool PictureRectsBuilder::Add(const PictureRect& rect, std::size_t limit) {
  if (count_ == 0xFFFF || rect.data.size() > 0xFFFFFFFFu) return false;
  if (payload_.size() + EntrySize(rect.data.size()) > std::min(limit, kPictureFrameCap)) return false;
  ByteWriter w(payload_);
  w.U16(rect.x);
  w.U16(rect.y);
  w.U16(rect.width);
  w.U16(rect.height);
  w.U8(static_cast<std::uint8_t>(rect.form));
  w.U8(rect.parameter);
  w.U16(0);
  w.U32(static_cast<std::uint32_t>(rect.data.size()));
  w.Bytes(rect.data);
  ++count_;
  payload_[4] = static_cast<std::uint8_t>(count_);
  payload_[5] = static_cast<std::uint8_t>(count_ >> 8);
  return true;
}

Bytes PictureRectsBuilder::Take() {
  Bytes out = std::move(payload_);
  payload_.clear();
  count_ = 0;
  return out;
}

bool Decode(ByteSpan payload, PictureRects& out) {
  ByteReader r(payload);
  out.turn = r.U32();
  const std::uint16_t count = r.U16();
  r.Skip(2);
  out.rects.clear();
  if (!r.ok() || r.remaining() / kPictureRectHeaderSize < count) return false;
  out.rects.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    PictureRect rect;
    rect.x = r.U16();
    rect.y = r.U16();
    rect.width = r.U16();
    rect.height = r.U16();
    rect.form = static_cast<PictureForm>(r.U8());
    rect.parameter = r.U8();
    r.Skip(2);
    const std::uint32_t length = r.U32();
    rect.data = r.Take(length);
    if (!r.ok()) {
      out.rects.clear();
      return false;
    }
    out.rects.push_back(rect);
  }
  return true;
}

}  // namespace tvx
