#include "net/secure_handshake.h"

#include <sodium.h>

#include "net/byte_io.h"

namespace tvx {

namespace {

constexpr std::string_view kChannelLabel = "TavrixViewerChannel";
constexpr std::string_view kMacLabel = "CPaceMac";
constexpr std::string_view kHostToViewerLabel = "Tavrix record key, host to viewer";
constexpr std::string_view kViewerToHostLabel = "Tavrix record key, viewer to host";

using Tag = std::array<std::uint8_t, kConfirmTagSize>;
using MacKey = Secret<crypto_hash_sha512_BYTES>;

void WipeString(std::string& text) {
  WipeBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.clear();
}

Tag Hmac(ByteSpan key, ByteSpan message) {
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, key.data(), key.size());
  crypto_auth_hmacsha512_update(&state, message.data(), message.size());
  Tag tag{};
  crypto_auth_hmacsha512_final(&state, tag.data());
  WipeBytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&state), sizeof state));
  return tag;
}

RecordKey RecordKeyFor(const cpace::Isk& isk, std::string_view label) {
  Tag full = Hmac(ByteSpan(isk.data(), isk.size()), cpace::AsBytes(label));
  RecordKey key(std::span<const std::uint8_t, kRecordKeySize>(full.data(), kRecordKeySize));
  WipeBytes(full);
  return key;
}

// mac_key = SHA-512("CPaceMac" || sid || ISK), the confirmation the CPace authors suggest.
MacKey ConfirmationKey(ByteSpan sid, const cpace::Isk& isk) {
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, cpace::AsBytes(kMacLabel).data(), kMacLabel.size());
  crypto_hash_sha512_update(&state, sid.data(), sid.size());
  crypto_hash_sha512_update(&state, isk.data(), isk.size());
  MacKey key;
  crypto_hash_sha512_final(&state, key.data());
  return key;
}

// A party's tag: over lv_cat(its share, its associated data).
Tag ConfirmationTag(const MacKey& key, ByteSpan share, ByteSpan ad) {
  return Hmac(ByteSpan(key.data(), key.size()), cpace::LvCat({share, ad}));
}

Bytes ShareData(const KeyShare& share) {
  Bytes ad;
  ByteWriter w(ad);
  w.U32(share.suite);
  w.U32(share.flags);
  return ad;
}

Bytes ReplyData(const KeyReply& reply) {
  Bytes ad;
  ByteWriter(ad).U32(reply.suite);
  return ad;
}

bool SameTag(const Tag& a, const Tag& b) { return crypto_verify_64(a.data(), b.data()) == 0; }

}  // namespace

SecureContext SecureContextOf(const Hello& hello) {
  Hello wire;
  if (!Decode(ByteSpan(Encode(hello)), wire)) wire = hello;
  return SecureContext{wire.nonce, wire.channel, wire.name, wire.relayId};
}

Bytes SecureSessionId(const SecureContext& context) {
  Bytes sid;
  ByteWriter(sid).U64(context.nonce);
  return sid;
}

Bytes SecureChannelId(const SecureContext& context) {
  const std::uint8_t channel[1] = {context.channel};
  return cpace::LvCat({cpace::AsBytes(kChannelLabel), ByteSpan(channel), cpace::AsBytes(context.relayId),
                       cpace::AsBytes(context.viewerName)});
}

std::string CodeSecret(std::string_view code) {
  std::string secret(code);
  for (char& c : secret) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return secret;
}

// ---- Host ----

HostHandshake::HostHandshake(const SecureContext& context, std::string_view code)
    : sid_(SecureSessionId(context)), ci_(SecureChannelId(context)), prs_(CodeSecret(code)) {
  keys_.verified = !code.empty();
  share_.flags = code.empty() ? 0 : kKeyShareCodeRequired;
}

HostHandshake::~HostHandshake() { WipeString(prs_); }

SecureStep HostHandshake::Fail(SecureStatus status) {
  state_ = State::kFailed;
  keys_ = SessionKeys{};
  WipeString(prs_);
  return SecureStep{status};
}

SecureStep HostHandshake::Start() {
  if (state_ != State::kNew) return Fail(SecureStatus::kBroken);
  const auto generator = cpace::CalculateGenerator(cpace::AsBytes(prs_), ci_, sid_);
  if (!generator) return Fail(SecureStatus::kBroken);
  y_ = cpace::SampleScalar();
  const auto ya = cpace::ScalarMult(y_, *generator);
  if (!ya) return Fail(SecureStatus::kBroken);
  share_.share = *ya;
  state_ = State::kOffered;
  return SecureStep{SecureStatus::kContinue, msg::kKeyShare, Encode(share_)};
}

SecureStep HostHandshake::Receive(std::uint16_t type, ByteSpan payload) {
  KeyReply reply;
  if (state_ != State::kOffered || type != msg::kKeyReply || !Decode(payload, reply) || reply.suite != kSecureSuite) {
    return Fail(SecureStatus::kBroken);
  }
  const auto k = cpace::ScalarMultVfy(y_, reply.share);
  if (!k) return Fail(SecureStatus::kBroken);
  const Bytes ada = ShareData(share_);
  const Bytes adb = ReplyData(reply);
  const cpace::Isk isk = cpace::DeriveIsk(sid_, *k, share_.share, ada, reply.share, adb);
  const MacKey macKey = ConfirmationKey(sid_, isk);
  if (!SameTag(ConfirmationTag(macKey, reply.share, adb), reply.tag)) return Fail(SecureStatus::kWrongCode);

  keys_.send = RecordKeyFor(isk, kHostToViewerLabel);
  keys_.receive = RecordKeyFor(isk, kViewerToHostLabel);
  state_ = State::kDone;
  WipeString(prs_);
  const KeyConfirm confirm{ConfirmationTag(macKey, share_.share, ada)};
  return SecureStep{SecureStatus::kEstablished, msg::kKeyConfirm, Encode(confirm)};
}

// ---- Viewer ----

ViewerHandshake::ViewerHandshake(const SecureContext& context, std::string_view code)
    : sid_(SecureSessionId(context)), ci_(SecureChannelId(context)), code_(CodeSecret(code)) {}

ViewerHandshake::~ViewerHandshake() { WipeString(code_); }

SecureStep ViewerHandshake::Fail(SecureStatus status, std::uint32_t refusal) {
  state_ = State::kFailed;
  keys_ = SessionKeys{};
  pending_ = SessionKeys{};
  WipeString(code_);
  SecureStep step{status};
  step.refusal = refusal;
  return step;
}

SecureStep ViewerHandshake::Receive(std::uint16_t type, ByteSpan payload) {
  if (type == msg::kRefusal && (state_ == State::kAwaitShare || state_ == State::kAwaitConfirm)) {
    Refusal refusal;
    Decode(payload, refusal);
    return Fail(SecureStatus::kRefused, refusal.reason);
  }
  if (state_ == State::kAwaitShare) {
    if (type == msg::kKeyReply || type == msg::kKeyConfirm) return Fail(SecureStatus::kBroken);
    if (type != msg::kKeyShare) return Fail(SecureStatus::kNotOffered);
    KeyShare share;
    if (!Decode(payload, share) || share.suite != kSecureSuite) return Fail(SecureStatus::kBroken);
    const bool codeRequired = (share.flags & kKeyShareCodeRequired) != 0;
    const std::string_view prs = codeRequired ? std::string_view(code_) : std::string_view();
    const auto generator = cpace::CalculateGenerator(cpace::AsBytes(prs), ci_, sid_);
    WipeString(code_);
    if (!generator) return Fail(SecureStatus::kBroken);
    const cpace::Scalar y = cpace::SampleScalar();
    const auto yb = cpace::ScalarMult(y, *generator);
    const auto k = cpace::ScalarMultVfy(y, share.share);
    if (!yb || !k) return Fail(SecureStatus::kBroken);

    KeyReply reply;
    reply.suite = share.suite;
    reply.share = *yb;
    const Bytes ada = ShareData(share);
    const Bytes adb = ReplyData(reply);
    const cpace::Isk isk = cpace::DeriveIsk(sid_, *k, share.share, ada, reply.share, adb);
    const MacKey macKey = ConfirmationKey(sid_, isk);
    reply.tag = ConfirmationTag(macKey, reply.share, adb);
    expected_ = ConfirmationTag(macKey, share.share, ada);
    pending_.send = RecordKeyFor(isk, kViewerToHostLabel);
    pending_.receive = RecordKeyFor(isk, kHostToViewerLabel);
    pending_.verified = codeRequired;
    state_ = State::kAwaitConfirm;
    return SecureStep{SecureStatus::kContinue, msg::kKeyReply, Encode(reply)};
  }
  if (state_ == State::kAwaitConfirm) {
    KeyConfirm confirm;
    if (type != msg::kKeyConfirm || !Decode(payload, confirm)) return Fail(SecureStatus::kBroken);
    if (!SameTag(confirm.tag, expected_)) return Fail(SecureStatus::kWrongCode);
    state_ = State::kDone;
    keys_ = pending_;
    pending_ = SessionKeys{};
    return SecureStep{SecureStatus::kEstablished};
  }
  return Fail(SecureStatus::kBroken);
}

}  // namespace tvx
