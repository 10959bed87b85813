#include "net/secure_messages.h"

#include <algorithm>

#include "net/byte_io.h"

namespace tvx {

namespace {

template <std::size_t N>
void Read(ByteReader& r, std::array<std::uint8_t, N>& out) {
  const auto bytes = r.Take(N);
  if (bytes.size() == N) std::copy(bytes.begin(), bytes.end(), out.begin());
}

}  // namespace

Bytes Encode(const KeyShare& share) {
  Bytes out;
  ByteWriter w(out);
  w.U32(share.suite);
  w.U32(share.flags);
  w.Bytes(share.share);
  return out;
}

bool Decode(ByteSpan payload, KeyShare& out) {
  if (payload.size() != kKeyShareSize) return false;
  ByteReader r(payload);
  out.suite = r.U32();
  out.flags = r.U32();
  Read(r, out.share);
  return r.ok();
}

Bytes Encode(const KeyReply& reply) {
  Bytes out;
  out.reserve(kKeyReplySize);
  ByteWriter w(out);
  w.U32(reply.suite);
  w.Bytes(reply.share);
  w.Bytes(reply.tag);
  return out;
}

bool Decode(ByteSpan payload, KeyReply& out) {
  if (payload.size() != kKeyReplySize) return false;
  ByteReader r(payload);
  out.suite = r.U32();
  Read(r, out.share);
  Read(r, out.tag);
  return r.ok();
}

Bytes Encode(const KeyConfirm& confirm) { return Bytes(confirm.tag.begin(), confirm.tag.end()); }

bool Decode(ByteSpan payload, KeyConfirm& out) {
  if (payload.size() != kKeyConfirmSize) return false;
  std::copy(payload.begin(), payload.end(), out.tag.begin());
  return true;
}

}  // namespace tvx
