// What the engines, the command line and the interface know of one file transfer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx {

enum class TransferDirection : std::uint8_t { kSending, kReceiving };
enum class TransferState : std::uint8_t {
  kWaitingForAnswer,    // sending: offered, the other side has not decided
  kWaitingForDecision,  // receiving: our person must accept or decline
  kRunning,
  kComplete,
  kDeclined,
  kCancelled,
  kFailed,
};
struct TransferFile {
  std::wstring name;
  std::uint64_t size = 0;

  bool operator==(const TransferFile&) const = default;
};
struct TransferStatus {
  std::uint32_t offer = 0;              // the sender's number
  TransferDirection direction{};
  TransferState state{};
  std::wstring peerName;                // who sends to us / whom we send to
  std::vector<TransferFile> files;
  std::uint64_t totalBytes = 0, doneBytes = 0;
  std::uint32_t bytesPerSecond = 0;     // over the last few seconds
  std::uint32_t secondsLeft = 0;        // 0 when unknown
  std::wstring message;                 // the failure's or cancel's text
  std::filesystem::path folder;         // receiving: where the files land
  std::vector<std::filesystem::path> saved;  // receiving: the files in place so far
};

// True for the states a transfer never leaves.
bool TransferFinished(TransferState state);

// "NAME wants to send you N files (SIZE)", or "... 1 file (SIZE)".
std::wstring OfferPrompt(const TransferStatus& status);
// A byte count as people read it: "512 bytes", "1 byte", "3.2 MB", "14 KB", "2.5 GB".
std::wstring ByteSizeText(std::uint64_t bytes);

}  // namespace tvx
