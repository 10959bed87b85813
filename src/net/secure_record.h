// The record layer of an encrypted channel: after the key exchange every frame's payload is
// sealed with XChaCha20-Poly1305 (IETF), one key per direction.
//
// A sealed frame keeps the framing: the same 12-byte header, in clear, with the payload length
// counting the sealed bytes, then the ciphertext followed by a 16-byte tag. The header as it goes
// on the wire is the associated data, so type, flags and length cannot be changed unnoticed. The
// nonce is the number of the record in its direction (0, 1, 2, ... as 8 little-endian bytes,
// then zeros); it never travels. A record that was changed, replayed, reordered, cut or left out
// therefore fails its tag, and the connection ends.
//
// The frame cap stays what it is on the wire: a sealed payload is at most the cap, so a plain one
// is at most the cap less the tag (kSealedPlainCap). A sender refuses anything larger, as it
// refuses frames above the cap on a clear channel.
//
// XChaCha20-Poly1305 rather than AES-256-GCM: libsodium offers AES-GCM only on processors with
// AES-NI and asks callers to check at run time, where ChaCha20 runs in constant time everywhere at
// a speed that is far above what a screen stream needs. Its 192-bit nonce is more than a counter
// needs, which costs nothing.
//
// Pure classes: no sockets, no threads. One sealer per sending direction (its caller serialises
// the sends, as the send lock does) and one opener per receiving direction.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "net/connection.h"
#include "net/crypto_support.h"

namespace tvx {

inline constexpr std::size_t kRecordKeySize = 32;
inline constexpr std::uint32_t kRecordTagSize = 16;
inline constexpr std::uint32_t kSealedPlainCap = kFrameCap - kRecordTagSize;
// Records numbered 0 .. limit-1 may be sealed under one key; the one after is refused.
inline constexpr std::uint64_t kRecordLimit = std::numeric_limits<std::uint64_t>::max();

using RecordKey = Secret<kRecordKeySize>;

enum class RecordError {
  kNone,
  kTooLarge,   // sealing: the plain payload is above kSealedPlainCap
  kTooShort,   // opening: the payload cannot even hold a tag
  kForged,     // opening: the tag does not match (changed, replayed, reordered, cut or missing record)
  kExhausted,  // the record counter has run out for this key
};
// Text for the log line of a connection that ends over a record.
const char* RecordErrorText(RecordError error);

class RecordSealer {
 public:
  explicit RecordSealer(const RecordKey& key, std::uint64_t limit = kRecordLimit);

  // Seals `plain` for a frame of `type` and `flags`: `sealed` receives the payload to send (plain
  // size plus the tag; reusing one buffer saves an allocation per frame) and `header` the header
  // to send in front of it. On an error the counter does not advance. Encrypting into another
  // buffer costs no more than in place, and the caller's plain bytes stay as they were.
  RecordError Seal(std::uint16_t type, std::uint16_t flags, std::span<const std::uint8_t> plain,
                   std::vector<std::uint8_t>& sealed, FrameHeader& header);

  std::uint64_t sealed() const { return next_; }

 private:
  RecordKey key_;
  std::uint64_t next_ = 0;
  std::uint64_t limit_;
};

class RecordOpener {
 public:
  explicit RecordOpener(const RecordKey& key, std::uint64_t limit = kRecordLimit);

  // Checks and decrypts one received frame in place: on success `payload` holds the plain bytes.
  // After any error the opener stays failed (every later record is refused too): the connection
  // is to end.
  RecordError Open(const FrameHeader& header, std::vector<std::uint8_t>& payload);

  std::uint64_t opened() const { return next_; }

 private:
  RecordKey key_;
  std::uint64_t next_ = 0;
  std::uint64_t limit_;
  RecordError failed_ = RecordError::kNone;
};

}  // namespace tvx
