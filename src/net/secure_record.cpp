#include "net/secure_record.h"

#include <sodium.h>

namespace tvx {

static_assert(kRecordKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kRecordTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);

namespace {

using Nonce = std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES>;

Nonce CounterNonce(std::uint64_t counter) {
  Nonce nonce{};
  for (int i = 0; i < 8; ++i) nonce[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

}  // namespace

const char* RecordErrorText(RecordError error) {
  switch (error) {
    case RecordError::kNone: return "no error";
    case RecordError::kTooLarge: return "payload above the sealed frame cap";
    case RecordError::kTooShort: return "sealed frame too short for its tag";
    case RecordError::kForged: return "sealed frame failed its check (changed, replayed, reordered or cut)";
    case RecordError::kExhausted: return "record counter ran out";
  }
  return "unknown record error";
}

RecordSealer::RecordSealer(const RecordKey& key, std::uint64_t limit) : key_(key), limit_(limit) {}

RecordError RecordSealer::Seal(std::uint16_t type, std::uint16_t flags, std::span<const std::uint8_t> plain,
                               std::vector<std::uint8_t>& sealed, FrameHeader& header) {
  if (plain.size() > kSealedPlainCap) return RecordError::kTooLarge;
  if (next_ >= limit_ || !SodiumReady()) return RecordError::kExhausted;
  header = FrameHeader{kFrameMagic, type, flags, static_cast<std::uint32_t>(plain.size() + kRecordTagSize)};
  std::uint8_t ad[kFrameHeaderSize];
  WriteFrameHeader(header, ad);
  sealed.resize(plain.size() + kRecordTagSize);
  const Nonce nonce = CounterNonce(next_);
  crypto_aead_xchacha20poly1305_ietf_encrypt_detached(sealed.data(), sealed.data() + plain.size(), nullptr,
                                                      plain.data(), plain.size(), ad, sizeof ad, nullptr,
                                                      nonce.data(), key_.data());
  ++next_;
  return RecordError::kNone;
}

RecordOpener::RecordOpener(const RecordKey& key, std::uint64_t limit) : key_(key), limit_(limit) {}

RecordError RecordOpener::Open(const FrameHeader& header, std::vector<std::uint8_t>& payload) {
  if (failed_ != RecordError::kNone) return failed_;
  if (payload.size() < kRecordTagSize) {
    failed_ = RecordError::kTooShort;
  } else if (payload.size() != header.length) {
    failed_ = RecordError::kForged;  // the header does not describe these bytes
  } else if (next_ >= limit_ || !SodiumReady()) {
    failed_ = RecordError::kExhausted;
  } else {
    std::uint8_t ad[kFrameHeaderSize];
    WriteFrameHeader(header, ad);
    const std::size_t plainSize = payload.size() - kRecordTagSize;
    const Nonce nonce = CounterNonce(next_);
    // In place: libsodium checks the tag over the ciphertext before it writes any plain byte.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(payload.data(), nullptr, payload.data(), plainSize,
                                                            payload.data() + plainSize, ad, sizeof ad, nonce.data(),
                                                            key_.data()) != 0) {
      failed_ = RecordError::kForged;
    } else {
      payload.resize(plainSize);
      ++next_;
      return RecordError::kNone;
    }
  }
  return failed_;
}

}  // namespace tvx
