// The texts the chat and file panels show: sizes, speeds, time left, a transfer's title and state
// line, a chat line's time. Pure functions of the values.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/chat_line.h"
#include "ui/extras/extras_engine.h"

namespace tvx::extras_text {

// "1.2 MB/s"; empty for 0 (not measured yet).
std::wstring Speed(std::uint32_t bytesPerSecond);
// "12 s left", "3 min left", "1 h 5 min left"; empty for 0 (unknown).
std::wstring TimeLeft(std::uint32_t seconds);
// Whom or from whom, and what: "To NAME: report.pdf (3.2 MB)", "From NAME: 3 files (12.0 MB)".
std::wstring TransferTitle(const TransferEntry& entry);
// Where the transfer stands: waiting, "45 %  1.2 MB/s  2 min left", done, or what ended it.
std::wstring StateLine(const TransferStatus& status);
// How much is done, 0..1 (a finished transfer of nothing is whole).
float Progress(const TransferStatus& status);
// "14:05": the line's time (Unix microseconds) at `utcOffsetMinutes` from UTC.
std::wstring ChatTime(std::int64_t unixMicros, int utcOffsetMinutes);
// "NAME: text" for a notification, cut to `maxUnits` UTF-16 units with "..." when longer.
std::wstring ChatNotice(const ChatLine& line, std::size_t maxUnits = 200);
// This PC's offset from UTC now, in minutes (from the local time of day and the system clock).
int LocalUtcOffsetMinutes();

}  // namespace tvx::extras_text
