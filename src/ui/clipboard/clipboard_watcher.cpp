/*
 * Notices new clipboard text and writes received text, and suppresses echoes by hashing each text
 * seen or written and comparing it with the last one. Hash and length both walk the text as UTF-16
 * code units through one helper, so the same text gives the same results whatever the width of
 * wchar_t. Each read or write first opens the clipboard with a bounded number of retries, and
 * every successful open is followed by Close.
 */
#include "ui/clipboard/clipboard_watcher.h"

namespace tvx {
namespace {

constexpr std::uint64_t kFnvOffset = 0x14650FB0739D0383ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

// Calls `unit` for each UTF-16 code unit of `text` (wide strings are UTF-32 off Windows).
template <class F>
void ForEachUtf16Unit(std::wstring_view text, F&& unit) {
  for (wchar_t c : text) {
    const auto v = static_cast<std::uint32_t>(c);
    if constexpr (sizeof(wchar_t) == 2) {
      unit(static_cast<std::uint16_t>(v));
    } else if (v >= 0x10000 && v <= 0x10FFFF) {
      // A code point above U+FFFF becomes a surrogate pair: for U+1F600, v - 0x10000 = 0xF600,
      // giving 0xD83D then 0xDE00.
      unit(static_cast<std::uint16_t>(0xD800 + ((v - 0x10000) >> 10)));
      unit(static_cast<std::uint16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
    } else {
      // Values past U+10FFFF become U+FFFD; every other value passes as a single unit.
      unit(static_cast<std::uint16_t>(v > 0xFFFF ? 0xFFFD : v));
    }
  }
}

bool WithinLimits(std::wstring_view text) {
  const std::size_t length = Utf16Length(text);
  return length >= 1 && length <= kClipboardMaxChars;
}

}  // namespace

std::uint64_t ClipboardTextHash(std::wstring_view text) {
  std::uint64_t hash = kFnvOffset;
  ForEachUtf16Unit(text, [&](std::uint16_t u) {
    // Each unit is hashed as two bytes, low byte first, so 'A' (0x0041) feeds 0x41 and then 0x00.
    hash = (hash ^ (u & 0xFFu)) * kFnvPrime;
    hash = (hash ^ (u >> 8)) * kFnvPrime;
  });
  // lastHash_ starts at 0, so a real hash of 0 is mapped to 1 and cannot match the starting state.
  return hash == 0 ? 1 : hash;
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t n = 0;
  ForEachUtf16Unit(text, [&](std::uint16_t) { ++n; });
  return n;
}

ClipboardWatcher::ClipboardWatcher(ClipboardAccess& clipboard, std::function<void(int)> sleepMs)
    : clipboard_(clipboard), sleepMs_(std::move(sleepMs)) {}

bool ClipboardWatcher::OpenWithRetries() {
  for (int attempt = 0; attempt < kClipboardAttempts; ++attempt) {
    // There is no wait before the first attempt: 8 attempts wait at most 7 × 12 = 84 ms.
    if (attempt > 0 && sleepMs_) sleepMs_(kClipboardRetryMs);
    if (clipboard_.Open()) return true;
  }
  return false;
}

std::optional<std::wstring> ClipboardWatcher::OnClipboardUpdate() {
  if (!clipboard_.HasText() || !OpenWithRetries()) return std::nullopt;
  std::wstring text;
  const bool read = clipboard_.ReadText(text);
  // Closed whether or not the read worked.
  clipboard_.Close();
  if (!read || !WithinLimits(text)) return std::nullopt;
  const std::uint64_t hash = ClipboardTextHash(text);
  // Matches the last text seen or written: either the program's own write or an unchanged
  // clipboard.
  if (hash == lastHash_) return std::nullopt;
  lastHash_ = hash;
  return text;
}

bool ClipboardWatcher::PutText(std::wstring_view text) {
  if (!WithinLimits(text)) return false;
  // Recorded before the write, so the update notice the write triggers hashes equal.
  lastHash_ = ClipboardTextHash(text);
  if (!OpenWithRetries()) return false;
  const bool written = clipboard_.WriteText(text);
  clipboard_.Close();
  return written;
}

}  // namespace tvx
