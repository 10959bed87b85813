#include "net/transfer_messages.h"

#include <algorithm>

#include "net/byte_io.h"
#include "net/connection.h"

namespace tvx {
namespace {

std::string_view Cut(std::string_view text, std::size_t maxBytes) { return text.substr(0, std::min(text.size(), maxBytes)); }

void ShortText(ByteWriter& w, std::string_view text, std::size_t maxBytes) {
  const std::string_view cut = Cut(text, maxBytes);
  w.U8(static_cast<std::uint8_t>(cut.size()));
  w.Bytes(cut);
}

bool ReadText(ByteReader& r, std::size_t length, std::string& out) {
  const auto bytes = r.Take(length);
  if (!r.ok()) return false;
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool ReadShortText(ByteReader& r, std::size_t maxBytes, std::string& out) {
  const std::uint8_t length = r.U8();
  return r.ok() && length <= maxBytes && ReadText(r, length, out);
}

}  // namespace

Bytes Encode(const SessionExtras& message) {
  Bytes out;
  ByteWriter w(out);
  w.U32(message.features);
  ShortText(w, message.name, kExtrasNameMaxBytes);
  w.Bytes(message.ticket);
  return out;
}

bool Decode(ByteSpan payload, SessionExtras& out) {
  ByteReader r(payload);
  out.features = r.U32();
  if (!r.ok() || !ReadShortText(r, kExtrasNameMaxBytes, out.name)) return false;
  const auto ticket = r.Take(out.ticket.size());
  if (!r.ok()) return false;
  std::copy(ticket.begin(), ticket.end(), out.ticket.begin());
  return true;
}

Bytes EncodeFilesTicket(const FilesTicket& ticket) { return Bytes(ticket.begin(), ticket.end()); }

bool DecodeFilesTicket(ByteSpan payload, FilesTicket& out) {
  if (payload.size() != out.size()) return false;
  std::copy(payload.begin(), payload.end(), out.begin());
  return true;
}

bool SameFilesTicket(const FilesTicket& a, const FilesTicket& b) {
  // Every byte is looked at, whatever the first difference.
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned>(a[i] ^ b[i]);
  return difference == 0;
}

Bytes Encode(const ChatSay& message) {
  Bytes out;
  if (message.text.empty() || message.text.size() > kChatMaxBytes) return out;
  out.reserve(4 + message.text.size());
  ByteWriter w(out);
  w.U32(static_cast<std::uint32_t>(message.text.size()));
  w.Bytes(message.text);
  return out;
}

bool Decode(ByteSpan payload, ChatSay& out) {
  ByteReader r(payload);
  const std::uint32_t length = r.U32();
  return r.ok() && length >= 1 && length <= kChatMaxBytes && ReadText(r, length, out.text);
}

Bytes Encode(const ChatLineMessage& message) {
  Bytes out;
  if (message.text.empty() || message.text.size() > kChatMaxBytes) return out;
  out.reserve(25 + kExtrasNameMaxBytes + message.text.size());
  ByteWriter w(out);
  w.U32(message.sequence);
  w.U64(static_cast<std::uint64_t>(message.timeMicros));
  w.U32(message.senderId);
  ShortText(w, message.name, kExtrasNameMaxBytes);
  w.U32(static_cast<std::uint32_t>(message.text.size()));
  w.Bytes(message.text);
  return out;
}

bool Decode(ByteSpan payload, ChatLineMessage& out) {
  ByteReader r(payload);
  out.sequence = r.U32();
  out.timeMicros = static_cast<std::int64_t>(r.U64());
  out.senderId = r.U32();
  if (!r.ok() || !ReadShortText(r, kExtrasNameMaxBytes, out.name)) return false;
  const std::uint32_t length = r.U32();
  return r.ok() && length >= 1 && length <= kChatMaxBytes && ReadText(r, length, out.text);
}

Bytes Encode(const FileOffer& message) {
  Bytes out;
  std::size_t size = 17 + kExtrasNameMaxBytes;
  for (const FileOfferEntry& file : message.files) {
    if (file.name.size() > 0xFFFF) return {};
    size += 10 + file.name.size();
  }
  if (size > kFrameCap) return {};
  out.reserve(size);
  ByteWriter w(out);
  w.U32(message.offer);
  w.U32(static_cast<std::uint32_t>(message.files.size()));
  w.U64(message.totalBytes);
  ShortText(w, message.sender, kExtrasNameMaxBytes);
  for (const FileOfferEntry& file : message.files) {
    w.U64(file.size);
    w.U16(static_cast<std::uint16_t>(file.name.size()));
    w.Bytes(file.name);
  }
  return out;
}

bool Decode(ByteSpan payload, FileOffer& out) {
  out.files.clear();
  ByteReader r(payload);
  out.offer = r.U32();
  const std::uint32_t count = r.U32();
  out.totalBytes = r.U64();
  if (!r.ok() || !ReadShortText(r, kExtrasNameMaxBytes, out.sender)) return false;
  // Every entry takes at least its 10-byte header: a count the payload cannot hold allocates nothing.
  if (static_cast<std::uint64_t>(count) * 10 > r.remaining()) return false;
  out.files.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    FileOfferEntry file;
    file.size = r.U64();
    const std::uint16_t length = r.U16();
    if (!r.ok() || !ReadText(r, length, file.name)) return false;
    out.files.push_back(std::move(file));
  }
  return true;
}

bool OfferLimitsHold(const FileOffer& offer) {
  if (offer.files.empty() || offer.files.size() > kOfferMaxFiles || offer.totalBytes > kOfferMaxBytes) return false;
  std::uint64_t sum = 0;
  for (const FileOfferEntry& file : offer.files) {
    if (file.name.empty() || file.name.size() > kOfferNameMaxBytes) return false;
    // Each size is checked before it is added, so the sum cannot wrap.
    if (file.size > kOfferMaxBytes - sum) return false;
    sum += file.size;
  }
  return sum == offer.totalBytes;
}

Bytes Encode(const FileAnswer& message) {
  Bytes out;
  ByteWriter w(out);
  w.U32(message.offer);
  w.U8(message.accept ? 1 : 0);
  return out;
}

bool Decode(ByteSpan payload, FileAnswer& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  const std::uint8_t accept = r.U8();
  if (!r.ok() || accept > 1) return false;
  out.accept = accept == 1;
  return true;
}

std::array<std::uint8_t, kFileChunkHeaderSize> EncodeChunkHeader(std::uint32_t offer, std::uint32_t file,
                                                                 std::uint64_t offset) {
  Bytes bytes;
  ByteWriter w(bytes);
  w.U32(offer);
  w.U32(file);
  w.U64(offset);
  std::array<std::uint8_t, kFileChunkHeaderSize> header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return header;
}

Bytes Encode(const FileChunk& message) {
  Bytes out;
  if (message.data.empty() || message.data.size() > kChunkMaxBytes) return out;
  out.reserve(kFileChunkHeaderSize + message.data.size());
  const auto header = EncodeChunkHeader(message.offer, message.file, message.offset);
  out.assign(header.begin(), header.end());
  out.insert(out.end(), message.data.begin(), message.data.end());
  return out;
}

bool Decode(ByteSpan payload, FileChunk& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  out.file = r.U32();
  out.offset = r.U64();
  if (!r.ok() || r.remaining() == 0 || r.remaining() > kChunkMaxBytes) return false;
  out.data = r.Take(r.remaining());
  return true;
}

Bytes Encode(const FileEnd& message) {
  Bytes out;
  ByteWriter w(out);
  w.U32(message.offer);
  w.U32(message.file);
  w.Bytes(message.hash);
  return out;
}

bool Decode(ByteSpan payload, FileEnd& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  out.file = r.U32();
  const auto hash = r.Take(kFileHashSize);
  if (!r.ok()) return false;
  std::copy(hash.begin(), hash.end(), out.hash.begin());
  return true;
}

const wchar_t* TransferReasonText(std::uint32_t reason) {
  switch (reason) {
    case kTransferDeclined:
      return L"The files were declined.";
    case kTransferTooMuchData:
      return L"The sender sent more than it announced.";
    case kTransferOutOfOrder:
      return L"The transfer broke off: data came out of order.";
    case kTransferBadName:
      return L"A file name was not acceptable.";
    case kTransferDamaged:
      return L"A file arrived damaged (its check did not match).";
    case kTransferNotWritable:
      return L"The files could not be written: the disk is full or not writable.";
    case kTransferNotReadable:
      return L"A file could not be read on the sending side.";
    case kTransferBadOffer:
      return L"The offer was not valid.";
    case kTransferConnectionLost:
      return L"The connection was lost.";
    default:
      return L"The transfer was cancelled.";
  }
}

Bytes Encode(const FileCancel& message) {
  Bytes out;
  ByteWriter w(out);
  w.U32(message.offer);
  w.U8(message.theirs ? 1 : 0);
  w.U32(message.reason);
  return out;
}

bool Decode(ByteSpan payload, FileCancel& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  const std::uint8_t which = r.U8();
  out.reason = r.U32();
  if (!r.ok() || which > 1) return false;
  out.theirs = which == 1;
  return true;
}

Bytes Encode(const FileProgress& message) {
  Bytes out;
  ByteWriter w(out);
  w.U32(message.offer);
  w.U64(message.bytes);
  return out;
}

bool Decode(ByteSpan payload, FileProgress& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  out.bytes = r.U64();
  return r.ok();
}

Bytes Encode(const FileComplete& message) {
  Bytes out;
  ByteWriter(out).U32(message.offer);
  return out;
}

bool Decode(ByteSpan payload, FileComplete& out) {
  ByteReader r(payload);
  out.offer = r.U32();
  return r.ok();
}

}  // namespace tvx
