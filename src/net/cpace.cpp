#include "net/cpace.h"

#include <algorithm>

#include <sodium.h>

namespace tvx::cpace {

static_assert(kPointSize == crypto_core_ristretto255_BYTES);
static_assert(kScalarSize == crypto_core_ristretto255_SCALARBYTES);
static_assert(2 * kPointSize == crypto_core_ristretto255_HASHBYTES);
static_assert(kIskSize == crypto_hash_sha512_BYTES);

namespace {

std::size_t LebLength(std::size_t length) {
  std::size_t bytes = 1;
  while (length >= 128) {
    length >>= 7;
    ++bytes;
  }
  return bytes;
}

}  // namespace

void AppendPrependLen(Bytes& out, ByteSpan data) {
  std::size_t length = data.size();
  do {
    const auto low = static_cast<std::uint8_t>(length & 0x7F);
    length >>= 7;
    out.push_back(length != 0 ? static_cast<std::uint8_t>(low | 0x80) : low);
  } while (length != 0);
  out.insert(out.end(), data.begin(), data.end());
}

Bytes PrependLen(ByteSpan data) {
  Bytes out;
  AppendPrependLen(out, data);
  return out;
}

Bytes LvCat(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan part : parts) AppendPrependLen(out, part);
  return out;
}

Bytes GeneratorString(ByteSpan prs, ByteSpan ci, ByteSpan sid) {
  const std::size_t used = LebLength(prs.size()) + prs.size() + LebLength(kDsi.size()) + kDsi.size() + 1;
  const std::size_t zpad = used < kHashBlockSize ? kHashBlockSize - used : 0;
  const Bytes zeros(zpad, 0);
  return LvCat({AsBytes(kDsi), prs, zeros, ci, sid});
}

std::optional<Point> CalculateGenerator(ByteSpan prs, ByteSpan ci, ByteSpan sid) {
  if (!SodiumReady()) return std::nullopt;
  Bytes text = GeneratorString(prs, ci, sid);
  Secret<crypto_hash_sha512_BYTES> hash;
  crypto_hash_sha512(hash.data(), text.data(), text.size());
  WipeBytes(text);  // holds the password
  Point g{};
  crypto_core_ristretto255_from_hash(g.data(), hash.data());
  return g;
}

Scalar SampleScalar() {
  Scalar y;
  if (SodiumReady()) crypto_core_ristretto255_scalar_random(y.data());
  return y;
}

std::optional<Point> ScalarMult(const Scalar& y, const Point& generator) {
  if (!SodiumReady()) return std::nullopt;
  Point out{};
  if (crypto_scalarmult_ristretto255(out.data(), y.data(), generator.data()) != 0) return std::nullopt;
  return out;
}

std::optional<Secret<kPointSize>> ScalarMultVfy(const Scalar& y, ByteSpan x) {
  if (x.size() != kPointSize || !SodiumReady()) return std::nullopt;
  Secret<kPointSize> k;
  // Fails for an encoding that is not canonical or not in the group, and for the identity result.
  if (crypto_scalarmult_ristretto255(k.data(), y.data(), x.data()) != 0) return std::nullopt;
  return k;
}

Bytes TranscriptIr(ByteSpan ya, ByteSpan ada, ByteSpan yb, ByteSpan adb) { return LvCat({ya, ada, yb, adb}); }

Isk DeriveIsk(ByteSpan sid, const Secret<kPointSize>& k, ByteSpan ya, ByteSpan ada, ByteSpan yb, ByteSpan adb) {
  static constexpr std::string_view kIskLabel = "CPaceRistretto255_ISK";
  Bytes input = LvCat({AsBytes(kIskLabel), sid, ByteSpan(k.data(), k.size())});
  const Bytes transcript = TranscriptIr(ya, ada, yb, adb);
  input.insert(input.end(), transcript.begin(), transcript.end());
  Isk isk;
  crypto_hash_sha512(isk.data(), input.data(), input.size());
  WipeBytes(input);  // holds K
  return isk;
}

}  // namespace tvx::cpace
