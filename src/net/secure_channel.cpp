/*
 * Runs the key exchange over a Connection and, once keys are agreed, makes the connection seal
 * every later frame through SealedRecords. The host sends the first step, reads exactly one
 * size-limited reply, lets an optional judge decide, then sends its last step in clear before
 * sealing starts. The viewer instead loops on incoming frames, feeding each to its handshake until
 * a status ends the exchange.
 */
#include "net/secure_channel.h"

#include <utility>

#include "net/secure_record.h"

namespace tvx {
namespace {

class SealedRecords final : public FrameSeal {
 public:
  explicit SealedRecords(const SessionKeys& keys) : sealer_(keys.send), opener_(keys.receive) {}

  // Each sealed record grows by the tag size, which is what the connection must allow for per
  // frame.
  std::uint32_t Overhead() const override { return kRecordTagSize; }

  const char* Seal(std::uint16_t type, std::uint16_t flags, std::span<const std::uint8_t> plain,
                   std::vector<std::uint8_t>& sealed, FrameHeader& header) override {
    const RecordError error = sealer_.Seal(type, flags, plain, sealed, header);
    // A null return means success; otherwise the text describes the record error.
    return error == RecordError::kNone ? nullptr : RecordErrorText(error);
  }

  const char* Open(const FrameHeader& header, std::vector<std::uint8_t>& payload) override {
    const RecordError error = opener_.Open(header, payload);
    return error == RecordError::kNone ? nullptr : RecordErrorText(error);
  }

 private:
  RecordSealer sealer_;
  RecordOpener opener_;
};

bool SendStep(Connection& connection, const SecureStep& step) {
  // A step with sendType 0 carries nothing to send and counts as sent.
  if (step.sendType == 0) return true;
  return connection.SendFrame(step.sendType, 0, step.send.data(), static_cast<std::uint32_t>(step.send.size()));
}

}  // namespace

std::unique_ptr<FrameSeal> MakeFrameSeal(const SessionKeys& keys) { return std::make_unique<SealedRecords>(keys); }

HostExchange RunHostExchange(Connection& connection, const SecureContext& context, std::string_view code,
                             const HostExchangeOptions& options) {
  HostExchange result;
  HostHandshake handshake(context, code);
  SecureStep step = handshake.Start();
  if (step.status != SecureStatus::kContinue) {
    result.outcome = HostExchange::Outcome::kBroken;
    return result;
  }
  // A failed send returns with the outcome HostExchange starts with.
  if (!SendStep(connection, step)) return result;
  FrameHeader header;
  Bytes payload;
  // The reply is small and of one type; anything larger is refused before it is read.
  FrameRules rules;
  rules.maxLength = kKeyReplySize;
  rules.deadlineMicros = options.deadlineMicros;
  const ReceiveResult received = connection.ReceiveFrame(rules, header, payload);
  if (received != ReceiveResult::kOk) {
    // An oversized reply is a broken exchange; any other receive failure counts as failed.
    result.outcome =
        received == ReceiveResult::kTooLong ? HostExchange::Outcome::kBroken : HostExchange::Outcome::kFailed;
    return result;
  }
  step = handshake.Receive(header.type, payload);
  if (step.status != SecureStatus::kEstablished && step.status != SecureStatus::kWrongCode) {
    result.outcome = HostExchange::Outcome::kBroken;
    return result;
  }
  const bool proved = step.status == SecureStatus::kEstablished;
  // The judge sees whether the code was proved and can stop the exchange; its refusal gives kHeld
  // for a proved code and kWrongCode otherwise, and the final step is then never sent.
  if (options.judge && !options.judge(proved)) {
    result.outcome = proved ? HostExchange::Outcome::kHeld : HostExchange::Outcome::kWrongCode;
    return result;
  }
  if (!proved) {
    result.outcome = HostExchange::Outcome::kWrongCode;
    return result;
  }
  if (!SendStep(connection, step)) return result;
  // Sealing starts only after the final step has gone out, so that step travels unsealed.
  connection.StartSealing(MakeFrameSeal(handshake.keys()));
  result.outcome = HostExchange::Outcome::kEstablished;
  result.verified = handshake.keys().verified;
  return result;
}

ViewerExchange RunViewerExchange(Connection& connection, const SecureContext& context, std::string_view code) {
  ViewerExchange result;
  ViewerHandshake handshake(context, code);
  for (;;) {
    FrameHeader header;
    Bytes payload;
    if (!connection.ReceiveFrame(header, payload)) return result;
    // Set as soon as a key share arrives, whatever outcome follows.
    if (header.type == msg::kKeyShare) result.offered = true;
    const SecureStep step = handshake.Receive(header.type, payload);
    switch (step.status) {
      case SecureStatus::kContinue:
        if (!SendStep(connection, step)) return result;
        continue;
      case SecureStatus::kEstablished:
        connection.StartSealing(MakeFrameSeal(handshake.keys()));
        result.outcome = ViewerExchange::Outcome::kEstablished;
        result.verified = handshake.keys().verified;
        return result;
      case SecureStatus::kRefused:
        result.outcome = ViewerExchange::Outcome::kRefused;
        result.refusal = step.refusal;
        return result;
      case SecureStatus::kNotOffered:
        result.outcome = ViewerExchange::Outcome::kNotOffered;
        // The frame that showed no exchange was offered is handed back so the caller can treat it
        // as an ordinary message.
        result.header = header;
        result.payload = std::move(payload);
        return result;
      case SecureStatus::kWrongCode:
        result.outcome = ViewerExchange::Outcome::kHostUnproven;
        return result;
      case SecureStatus::kBroken:
        result.outcome = ViewerExchange::Outcome::kBroken;
        return result;
    }
    // Reached only for a status the switch does not list.
    return result;
  }
}

}  // namespace tvx
