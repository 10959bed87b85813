// The payloads of the key exchange that opens an encrypted session (types in
// net/message_types.h). Every one has an exact size; a payload of any other size is refused.
//
// A viewer that wants an encrypted session sends its HELLO with frame flag msg::kHelloSecure and an
// empty code field. On each channel, picture and pointer alike:
//
//   host -> viewer  0x50 key share    40 bytes
//                     0  u32  suite, 1 (below)
//                     4  u32  flags: bit 0 set when the host requires an access code
//                     8  32   the host's share Ya (an encoded ristretto255 element)
//   viewer -> host  0x51 key reply   100 bytes
//                     0  u32  suite, the host's, repeated
//                     4  32   the viewer's share Yb
//                    36  64   the viewer's confirmation tag Tb
//   host -> viewer  0x52 key confirm  64 bytes
//                     0  64   the host's confirmation tag Ta
//
// A host that finds Tb wrong sends refusal 0x81 with reason 1 (wrong code) in place of 0x52. After
// 0x52 every frame in both directions is a sealed record (net/secure_record.h).
//
// Suite 1: CPace on ristretto255 with SHA-512 (net/cpace.h), HMAC-SHA-512 confirmation tags and
// XChaCha20-Poly1305 records. All frame flags of these messages are 0.
#pragma once

#include <array>
#include <cstdint>

#include "net/message_types.h"

namespace tvx {

inline constexpr std::uint32_t kSecureSuite = 1;
inline constexpr std::uint32_t kKeyShareCodeRequired = 1;  // key share flags
inline constexpr std::size_t kSharePointSize = 32;
inline constexpr std::size_t kConfirmTagSize = 64;
inline constexpr std::size_t kKeyShareSize = 40;
inline constexpr std::size_t kKeyReplySize = 100;
inline constexpr std::size_t kKeyConfirmSize = 64;

struct KeyShare {
  std::uint32_t suite = kSecureSuite;
  std::uint32_t flags = 0;
  std::array<std::uint8_t, kSharePointSize> share{};

  bool operator==(const KeyShare&) const = default;
};
Bytes Encode(const KeyShare& share);
bool Decode(ByteSpan payload, KeyShare& out);

struct KeyReply {
  std::uint32_t suite = kSecureSuite;
  std::array<std::uint8_t, kSharePointSize> share{};
  std::array<std::uint8_t, kConfirmTagSize> tag{};

  bool operator==(const KeyReply&) const = default;
};
Bytes Encode(const KeyReply& reply);
bool Decode(ByteSpan payload, KeyReply& out);

struct KeyConfirm {
  std::array<std::uint8_t, kConfirmTagSize> tag{};

  bool operator==(const KeyConfirm&) const = default;
};
Bytes Encode(const KeyConfirm& confirm);
bool Decode(ByteSpan payload, KeyConfirm& out);

}  // namespace tvx
