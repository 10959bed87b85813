/*
 * Builds the strings the chat and file panels show from plain numbers and transfer records, with
 * no state of its own. Speed and TimeLeft return empty text for 0, which lets StateLine drop
 * either part. Progress feeds StateLine's percentage. ChatTime and LocalUtcOffsetMinutes work as a
 * pair: the caller gets the offset once and passes it in.
 */
#include "ui/extras/transfer_texts.h"

#include <algorithm>
#include <chrono>

#include "foundation/format.h"
#include "foundation/log_platform.h"

namespace tvx::extras_text {

std::wstring Speed(std::uint32_t bytesPerSecond) {
  if (bytesPerSecond == 0) return {};
  return ByteSizeText(bytesPerSecond) + L"/s";
}

std::wstring TimeLeft(std::uint32_t seconds) {
  if (seconds == 0) return {};
  if (seconds < 60) return FormatText(L"%u s left", seconds);
  // Minutes round up, so the text never claims less time than remains. For example, 61 s becomes 2
  // min, and 3599 s becomes 60 min, which prints as "1 h 0 min left".
  const std::uint32_t minutes = (seconds + 59) / 60;
  if (minutes < 60) return FormatText(L"%u min left", minutes);
  return FormatText(L"%u h %u min left", minutes / 60, minutes % 60);
}

std::wstring TransferTitle(const TransferEntry& entry) {
  const TransferStatus& s = entry.status;
  // When the status carries no peer name, the entry's viewer name is used instead.
  const std::wstring& peer = !s.peerName.empty() ? s.peerName : entry.viewerName;
  std::wstring what;
  // Only exactly one file shows its name; an empty list reads "0 files".
  if (s.files.size() == 1) {
    what = s.files.front().name;
  } else {
    what = FormatText(L"%u files", static_cast<unsigned>(s.files.size()));
  }
  const wchar_t* toward = s.direction == TransferDirection::kSending ? L"To" : L"From";
  return FormatText(L"%s %s: %s (%s)", toward, peer, what, ByteSizeText(s.totalBytes));
}

float Progress(const TransferStatus& status) {
  // With no total size, a division is impossible, so a complete transfer counts as whole and any
  // other state counts as nothing.
  if (status.totalBytes == 0) return status.state == TransferState::kComplete ? 1.0f : 0.0f;
  // doneBytes is capped at totalBytes, so the result stays within 0..1 even if more bytes are
  // reported than expected.
  const double done = static_cast<double>(std::min(status.doneBytes, status.totalBytes));
  return static_cast<float>(done / static_cast<double>(status.totalBytes));
}

std::wstring StateLine(const TransferStatus& status) {
  switch (status.state) {
    case TransferState::kWaitingForAnswer:
      return L"Waiting for the other side to accept...";
    case TransferState::kWaitingForDecision:
      return L"Waiting for your answer...";
    case TransferState::kRunning: {
      // The cast truncates, so 99.9 % shows as "99 %" until the transfer is really done.
      std::wstring line = FormatText(L"%d %%", static_cast<int>(Progress(status) * 100.0f));
      for (const std::wstring& part : {Speed(status.bytesPerSecond), TimeLeft(status.secondsLeft)}) {
        if (!part.empty()) line += L"  " + part;
      }
      return line;
    }
    case TransferState::kComplete:
      return status.direction == TransferDirection::kSending ? L"Sent." : L"Received.";
    case TransferState::kDeclined:
      return !status.message.empty() ? status.message : std::wstring(L"The files were declined.");
    case TransferState::kCancelled:
      return !status.message.empty() ? status.message : std::wstring(L"The transfer was cancelled.");
    case TransferState::kFailed:
      return !status.message.empty() ? status.message : std::wstring(L"The transfer failed.");
  }
  return {};
}

std::wstring ChatTime(std::int64_t unixMicros, int utcOffsetMinutes) {
  constexpr std::int64_t kDayMinutes = 24 * 60;
  // Division truncates toward zero. For a negative time that is not a whole minute, the next line
  // steps down to floor. For example, -1 µs gives 0 here, then -1, which reads "23:59" at offset
  // 0.
  std::int64_t minutes = unixMicros / 60'000'000 + utcOffsetMinutes;
  if (unixMicros < 0 && unixMicros % 60'000'000 != 0) --minutes;  // floor
  // Wraps into one day; a negative remainder is moved into 0..1439 on the next line.
  minutes %= kDayMinutes;
  if (minutes < 0) minutes += kDayMinutes;
  return FormatText(L"%02d:%02d", static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
}

std::wstring ChatNotice(const ChatLine& line, std::size_t maxUnits) {
  std::wstring text = line.sender + L": " + line.text;
  // When maxUnits is below 3, "..." itself would not fit, so the text is returned uncut.
  if (text.size() > maxUnits && maxUnits >= 3) {
    std::size_t cut = maxUnits - 3;
    // Never split a surrogate pair.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
    text += L"...";
  }
  return text;
}

int LocalUtcOffsetMinutes() {
  const log_platform::TimeOfDay local = log_platform::LocalTimeOfDay();
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // Minutes since the system clock's epoch, reduced to the UTC minute of the current day.
  const auto utcMinutes = std::chrono::duration_cast<std::chrono::minutes>(sinceEpoch).count() % (24 * 60);
  int offset = static_cast<int>(local.hour * 60 + local.minute) - static_cast<int>(utcMinutes);
  // The two readings may fall on different days: the offset lies within -12 h .. +14 h.
  if (offset < -12 * 60) offset += 24 * 60;
  if (offset > 14 * 60) offset -= 24 * 60;
  return offset;
}

}  // namespace tvx::extras_text
