// CPace, the balanced password-authenticated key exchange of the IRTF's CFRG, in its
// ristretto255 / SHA-512 suite (CPACE-RISTR255-SHA512), built on libsodium's group and hash
// functions, in the initiator-responder setting.
//
// Both parties derive a secret generator from the password (PRS), the channel identifier (CI) and
// the session identifier (sid); each sends its share Y = y * generator with associated data AD;
// both then compute K = y * (peer's share) and the intermediate session key
//   ISK = SHA-512(lv_cat("CPaceRistretto255_ISK", sid, K) || lv_cat(Ya, ADa) || lv_cat(Yb, ADb)).
// A wrong password gives unrelated keys, and a recorded run gives an eavesdropper nothing to test
// guesses against: each active attempt tests one guess.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "net/crypto_support.h"

namespace tvx::cpace {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t kPointSize = 32;   // an encoded ristretto255 element
inline constexpr std::size_t kScalarSize = 32;
inline constexpr std::size_t kIskSize = 64;     // SHA-512
inline constexpr std::size_t kHashBlockSize = 128;
inline constexpr std::string_view kDsi = "CPaceRistretto255";

using Point = std::array<std::uint8_t, kPointSize>;
using Scalar = Secret<kScalarSize>;
using Isk = Secret<kIskSize>;

inline ByteSpan AsBytes(std::string_view text) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The string helpers of the exchange: the length in LEB128 before the bytes, and the
// concatenation of several such length-value fields.
void AppendPrependLen(Bytes& out, ByteSpan data);
Bytes PrependLen(ByteSpan data);
Bytes LvCat(std::initializer_list<ByteSpan> parts);

// lv_cat(DSI, PRS, zero padding, CI, sid), the padding filling the hash's first block.
Bytes GeneratorString(ByteSpan prs, ByteSpan ci, ByteSpan sid);
// The secret generator, encoded. Nullopt only if libsodium cannot run.
std::optional<Point> CalculateGenerator(ByteSpan prs, ByteSpan ci, ByteSpan sid);

// A uniform scalar in 1 .. order-1.
Scalar SampleScalar();
// y * generator; nullopt when the generator does not decode or the product is the identity.
std::optional<Point> ScalarMult(const Scalar& y, const Point& generator);
// y * X for a share X received from the peer; nullopt (abort) when X is not a canonical encoding
// of a group element or the product is the identity.
std::optional<Secret<kPointSize>> ScalarMultVfy(const Scalar& y, ByteSpan x);

// lv_cat(Ya, ADa) || lv_cat(Yb, ADb).
Bytes TranscriptIr(ByteSpan ya, ByteSpan ada, ByteSpan yb, ByteSpan adb);
Isk DeriveIsk(ByteSpan sid, const Secret<kPointSize>& k, ByteSpan ya, ByteSpan ada, ByteSpan yb, ByteSpan adb);

}  // namespace tvx::cpace
