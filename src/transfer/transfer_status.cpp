/*
 * Turns transfer states and byte counts into what the interface shows: which states end a
 * transfer, a size people can read, and the prompt that offers files.
 */
#include "transfer/transfer_status.h"

#include <cmath>

#include "foundation/format.h"

namespace tvx {

bool TransferFinished(TransferState state) {
  switch (state) {
    case TransferState::kComplete:
    case TransferState::kDeclined:
    case TransferState::kCancelled:
    case TransferState::kFailed:
      return true;
    default:
      return false;
  }
}

std::wstring ByteSizeText(std::uint64_t bytes) {
  if (bytes == 1) return L"1 byte";
  if (bytes < 1024) return FormatText(L"%llu bytes", bytes);
  static const wchar_t* const kUnits[] = {L"KB", L"MB", L"GB", L"TB"};
  // Counting starts in KB. For example, 1536 bytes gives 1.5 and stays in KB, while 1048575 bytes
  // gives about 1023.999, which rounds to 1024 and moves on to 1.0 MB.
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Rounded as it will be shown, so 1023.96 KB reads as 1.0 MB rather than 1024 KB.
  while (unit + 1 < std::size(kUnits) && std::round(value) >= 1024.0) {
    value /= 1024.0;
    ++unit;
  }
  // One decimal only below 9.95, so 9.94 shows as "9.9 MB" and 9.96 as "10 MB". Anything from 1024
  // TB up stays in TB with no decimal.
  if (std::round(value * 10.0) < 100.0) return FormatText(L"%.1f %s", value, kUnits[unit]);
  return FormatText(L"%.0f %s", value, kUnits[unit]);
}

std::wstring OfferPrompt(const TransferStatus& status) {
  const std::size_t count = status.files.size();
  return FormatText(count == 1 ? L"%s wants to send you %u file (%s)" : L"%s wants to send you %u files (%s)",
                    status.peerName, count, ByteSizeText(status.totalBytes));
}

}  // namespace tvx
