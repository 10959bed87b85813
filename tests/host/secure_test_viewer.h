// The encrypted greeting for the host engine's raw test viewers: the HELLO that asks for
// encryption, the key exchange as a viewer runs it, and the keys, so that tests can also forge,
// replay or cut records the way an attacker on the path would.
#pragma once

#include <string>

#include "net/secure_handshake.h"
#include "test_viewer.h"

namespace tvx::testing {

struct SecureGreeting {
  SecureStatus status = SecureStatus::kBroken;  // kEstablished: the channel is sealed from now on
  std::uint32_t refusal = 0;                    // with kRefused
  SessionKeys keys;
};

// Dials (from the loopback address `source` when given), greets with `hello` (its code field left
// empty, as the code never travels; its frame flags and the secure one) and runs the exchange with
// `code`; each receive waits at most `timeoutMs`.
SecureGreeting OpenSecure(TestChannel& channel, std::uint16_t port, Hello hello, const std::string& code,
                          std::uint32_t timeoutMs = 5000, const std::wstring& source = L"");

// Writes `bytes` to the channel's socket as they are, past its seal.
bool SendRawBytes(TestChannel& channel, const Bytes& bytes);

// A whole sealed frame (header and record) as the channel's next record `counter` would be.
Bytes SealedFrame(const RecordKey& key, std::uint64_t counter, std::uint16_t type, const Bytes& plain);

}  // namespace tvx::testing
