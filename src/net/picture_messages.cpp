/*
 * Writes and reads the greeting and picture-channel messages with ByteWriter and ByteReader, each
 * Encode laying fields out in the same order its Decode reads them back, so a field added to one
 * must be added to the other at the same place. Fixed-size messages check the payload length up
 * front; the rest rely on the reader's ok() after reading or check counts against remaining()
 * before allocating. TileFrameBuilder keeps an 8-byte header at the start of its payload and
 * rewrites the count there after every entry, and DecodeTileFrame reads that header back before
 * walking the entries.
 */
#include "net/picture_messages.h"

#include <algorithm>

#include "net/byte_io.h"

namespace tvx {

// 4 version + 1 channel + 3 zeros + 8 nonce + 16 code + 32 name + 16 relay ID = 80 bytes, the size
// Decode insists on.
Bytes Encode(const Hello& hello) {
  Bytes out;
  out.reserve(kHelloSize);
  ByteWriter w(out);
  w.U32(hello.version);
  w.U8(hello.channel);
  w.Zeros(3);
  w.U64(hello.nonce);
  w.FixedText(hello.code, kHelloCodeSize);
  w.FixedText(hello.name, kHelloNameSize);
  w.FixedText(hello.relayId, kHelloRelayIdSize);
  return out;
}

bool Decode(ByteSpan payload, Hello& out) {
  // Any other length is refused before reading, so a shorter or longer greeting never decodes.
  if (payload.size() != kHelloSize) return false;
  ByteReader r(payload);
  out.version = r.U32();
  out.channel = r.U8();
  r.Skip(3);
  out.nonce = r.U64();
  out.code = r.FixedText(kHelloCodeSize);
  out.name = r.FixedText(kHelloNameSize);
  out.relayId = r.FixedText(kHelloRelayIdSize);
  return r.ok();
}

bool DecodeGreeting(const FrameHeader& header, ByteSpan payload, Hello& out) {
  // The header flags are copied only after the payload decodes, and no flag value can make the
  // greeting fail.
  if (header.type != msg::kHello || !Decode(payload, out)) return false;
  out.frameFlags = header.flags;
  return true;
}

Bytes Encode(const Refusal& refusal) {
  Bytes out;
  ByteWriter(out).U32(refusal.reason);
  return out;
}

bool Decode(ByteSpan payload, Refusal& out) {
  // A payload under 4 bytes gives reason 0, which RefusalText shows with its default text; bytes
  // after the first 4 are ignored.
  out.reason = payload.size() >= 4 ? ByteReader(payload).U32() : 0;
  return true;
}

const wchar_t* RefusalText(std::uint32_t reason) {
  switch (reason) {
    case kRefusedWrongCode:
      return L"That code is not right.";
    case kRefusedVersion:
      return L"The two Tavrix versions do not match.";
    case kRefusedFull:
      return L"The host already has as many viewers as it allows.";
    case kRefusedNotSharing:
      return L"The host is not sharing right now.";
    case kRefusedThrottled:
      return L"Too many wrong codes were tried here. Wait a minute and try again.";
    case kRefusedClearText:
      return L"The host accepts only encrypted connections.";
    default:
      return L"The host refused the connection.";
  }
}

bool ScreenDescription::IsValid() const {
  auto inRange = [](std::uint32_t v, std::uint32_t high) { return v >= 1 && v <= high; };
  if (!inRange(width, 16384) || !inRange(height, 16384)) return false;
  if (!inRange(tileWidth, 1024) || !inRange(tileHeight, 1024) || rotation > 3) return false;
  // The grid must be the rounded-up division of the picture by the tile: width 1920 with tileWidth
  // 256 gives (1920 + 255) / 256 = 8 columns, height 1080 with tileHeight 256 gives 5 rows.
  return columns == (width + tileWidth - 1) / tileWidth && rows == (height + tileHeight - 1) / tileHeight;
}

// 7 u32s (28) + 4 u16s (8) + 2 u32s (8) + 4 u8s (4) = 48 bytes, kScreenDescriptionSize.
Bytes Encode(const ScreenDescription& d) {
  Bytes out;
  out.reserve(kScreenDescriptionSize);
  ByteWriter w(out);
  w.U32(d.version);
  w.I32(d.left);
  w.I32(d.top);
  w.U32(d.monitorWidth);
  w.U32(d.monitorHeight);
  w.U32(d.width);
  w.U32(d.height);
  w.U16(d.tileWidth);
  w.U16(d.tileHeight);
  w.U16(d.columns);
  w.U16(d.rows);
  w.U32(d.monitorIndex);
  w.U32(d.monitorCount);
  w.U8(d.quality);
  w.U8(d.frameRate);
  w.U8(d.rotation);
  w.U8(d.permissions);
  return out;
}

bool Decode(ByteSpan payload, ScreenDescription& d) {
  // Bytes after the first 48 are left unread, so a longer payload still decodes.
  if (payload.size() < kScreenDescriptionSize) return false;
  ByteReader r(payload);
  d.version = r.U32();
  d.left = r.I32();
  d.top = r.I32();
  d.monitorWidth = r.U32();
  d.monitorHeight = r.U32();
  d.width = r.U32();
  d.height = r.U32();
  d.tileWidth = r.U16();
  d.tileHeight = r.U16();
  d.columns = r.U16();
  d.rows = r.U16();
  d.monitorIndex = r.U32();
  d.monitorCount = r.U32();
  d.quality = r.U8();
  d.frameRate = r.U8();
  d.rotation = r.U8();
  d.permissions = r.U8();
  return r.ok();
}

TileFrameBuilder::TileFrameBuilder(std::uint32_t turn) {
  // The header is turn, a count patched by Add, and two zero bytes: 8 bytes, kTileFrameHeaderSize.
  ByteWriter w(payload_);
  w.U32(turn);
  w.U16(0);
  w.U16(0);
}

bool TileFrameBuilder::Add(std::uint16_t column, std::uint16_t row, ByteSpan jpeg, std::size_t limit) {
  if (count_ == 0xFFFF || jpeg.size() > kFrameCap) return false;
  const std::size_t cap = std::min<std::size_t>(limit, kFrameCap);
  // The fit is checked before anything is written, so a refused tile leaves the payload unchanged.
  if (payload_.size() + EntrySize(jpeg.size()) > cap) return false;
  ByteWriter w(payload_);
  w.U16(column);
  w.U16(row);
  w.U32(static_cast<std::uint32_t>(jpeg.size()));
  w.Bytes(jpeg);
  ++count_;
  // The count is rewritten in place, little-endian, at bytes 4 and 5: a count of 300 stores 0x2C
  // then 0x01.
  payload_[4] = static_cast<std::uint8_t>(count_);
  payload_[5] = static_cast<std::uint8_t>(count_ >> 8);
  return true;
}

Bytes TileFrameBuilder::Take() {
  Bytes out = std::move(payload_);
  // clear() makes the moved-from vector certainly empty rather than in its unspecified moved-from
  // state.
  payload_.clear();
  count_ = 0;
  return out;
}

bool DecodeTileFrame(ByteSpan payload, std::uint32_t columns, std::uint32_t rows, TileFrame& out) {
  // Tiles are cleared first, so a too-short payload returns false with no tiles left over.
  out.tiles.clear();
  if (payload.size() < kTileFrameHeaderSize) return false;
  ByteReader r(payload);
  out.turn = r.U32();
  out.declaredCount = r.U16();
  r.Skip(2);
  for (std::uint32_t i = 0; i < out.declaredCount; ++i) {
    if (r.remaining() < kTileEntryHeaderSize) break;
    TileEntry entry;
    entry.column = r.U16();
    entry.row = r.U16();
    const std::uint32_t length = r.U32();
    // A length past the payload ends the walk; the tiles read so far are kept and the call still
    // returns true.
    if (length > r.remaining()) break;
    entry.jpeg = r.Take(length);
    // The entry's bytes are already consumed, so skipping it keeps the reader aligned on the next
    // entry.
    if (entry.column >= columns || entry.row >= rows) continue;
    out.tiles.push_back(entry);
  }
  return true;
}

Bytes Encode(const MonitorList& list) {
  Bytes out;
  out.reserve(8 + kMonitorEntrySize * list.monitors.size());
  ByteWriter w(out);
  w.U32(static_cast<std::uint32_t>(list.monitors.size()));
  w.U32(list.sharedIndex);
  for (const MonitorEntry& m : list.monitors) {
    w.U32(m.index);
    w.I32(m.left);
    w.I32(m.top);
    w.U32(m.width);
    w.U32(m.height);
    w.U8(m.primary ? 1 : 0);
    w.Zeros(3);
    w.FixedText(m.deviceName, kMonitorNameSize);
  }
  return out;
}

bool Decode(ByteSpan payload, MonitorList& out) {
  out.monitors.clear();
  ByteReader r(payload);
  const std::uint32_t count = r.U32();
  out.sharedIndex = r.U32();
  // The product is taken in 64 bits so a huge count cannot wrap around; 3 monitors need 168 bytes
  // after the 8-byte header, and reserve only runs after this check.
  if (!r.ok() || static_cast<std::uint64_t>(count) * kMonitorEntrySize > r.remaining()) return false;
  out.monitors.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    MonitorEntry m;
    m.index = r.U32();
    m.left = r.I32();
    m.top = r.I32();
    m.width = r.U32();
    m.height = r.U32();
    m.primary = r.U8() != 0;
    r.Skip(3);
    m.deviceName = r.FixedText(kMonitorNameSize);
    out.monitors.push_back(std::move(m));
  }
  return r.ok();
}

Bytes Encode(const Permissions& permissions) {
  Bytes out;
  ByteWriter(out).U32(permissions.bits);
  return out;
}

bool Decode(ByteSpan payload, Permissions& out) {
  ByteReader r(payload);
  const std::uint32_t value = r.U32();
  if (!r.ok()) return false;
  // Only the low 8 bits are kept; higher bits of the u32 are dropped.
  out.bits = static_cast<std::uint8_t>(value & 0xFF);
  return true;
}

Bytes EncodeHostGoodbye() {
  Bytes out;
  ByteWriter(out).U32(1);
  return out;
}

Bytes Encode(const ClipboardText& clipboard) {
  Bytes out;
  // The empty result is the signal not to send.
  if (clipboard.utf8.empty() || clipboard.utf8.size() > kClipboardMaxBytes) return out;
  out.reserve(8 + clipboard.utf8.size());
  ByteWriter w(out);
  w.U32(kClipboardFormatUtf8);
  w.U32(static_cast<std::uint32_t>(clipboard.utf8.size()));
  w.Bytes(clipboard.utf8);
  return out;
}

bool Decode(ByteSpan payload, ClipboardText& out) {
  ByteReader r(payload);
  const std::uint32_t format = r.U32();
  const std::uint32_t length = r.U32();
  if (!r.ok() || format != kClipboardFormatUtf8 || length == 0 || length > kClipboardMaxBytes) return false;
  const auto text = r.Take(length);
  // Take can still run short when fewer than `length` bytes remain; bytes after the text are
  // ignored.
  if (!r.ok()) return false;
  out.utf8.assign(reinterpret_cast<const char*>(text.data()), text.size());
  return true;
}

}  // namespace tvx
