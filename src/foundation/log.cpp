#include "foundation/log.h"

#include <atomic>
#include <mutex>

#include "foundation/app_data.h"
#include "foundation/log_platform.h"
#include "foundation/text.h"

namespace tvx {
namespace {

constexpr std::size_t kMessageChars = 1023;  // a 1024-character buffer with its terminator
constexpr std::size_t kLineChars = 1199;     // a 1200-character buffer with its terminator

struct LogState {
  std::mutex fileMutex;
  log_platform::AppendFile file;
  // Guarded by fileMutex: what rolling the file over needs.
  std::wstring path;          // empty while no file is open
  std::uint64_t cap = kLogFileCap;
  std::uint64_t size = 0;     // bytes in the file as far as this process knows
  std::uint64_t offered = 0;  // bytes of lines since opening, written or not
  std::uint64_t nextRollTry = 0;
  std::mutex observerMutex;
  LogObserver observer;
  std::atomic<bool> debugOutput{true};
};

LogState& State() {
  static LogState state;
  return state;
}

// Cuts without splitting a UTF-16 surrogate pair, which would leave half a character.
void CutTo(std::wstring& text, std::size_t limit) {
  if (text.size() <= limit) return;
  if constexpr (sizeof(wchar_t) == 2) {
    const wchar_t last = text[limit - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --limit;
  }
  text.resize(limit);
}

// Renames the file to its rolled name and starts a new one. True when there is now an open file
// with room for `incoming` bytes. Called with fileMutex held.
bool RollLocked(LogState& state, std::uint64_t incoming) {
  state.file.Close();
  log_platform::RenameReplacing(state.path, RolledLogPath(state.path));
  // Opened again even when the rename failed: appending on is better than losing lines.
  state.file.Open(state.path);
  state.size = state.file.Size();
  return state.file.IsOpen() && state.size + incoming <= state.cap;
}

// Appends one line, rolling the file over when it is full. Called with fileMutex held.
void AppendLocked(LogState& state, std::string_view bytes) {
  if (state.path.empty()) return;
  state.offered += bytes.size();
  const bool full = !state.file.IsOpen() || state.size + bytes.size() > state.cap;
  if (full && state.offered >= state.nextRollTry && !RollLocked(state, bytes.size())) {
    state.nextRollTry = state.offered + state.cap / 8;
  }
  // Past twice the cap the disk is spared: the debugger output still has every line.
  if (!state.file.IsOpen() || state.size + bytes.size() > 2 * state.cap) return;
  state.file.Append(bytes);
  state.size += bytes.size();
}

}  // namespace

std::wstring RolledLogPath(const std::wstring& path) {
  constexpr std::wstring_view kExtension = L".log";
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
  // "x.log" has a name before its extension; ".log" alone does not.
  if (path.size() >= name + kExtension.size() + 1 &&
      path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
    return path.substr(0, path.size() - kExtension.size()) + L".old" + std::wstring(kExtension);
  }
  return path + L".old";
}

const wchar_t* LogLevelName(std::uint32_t level) {
  switch (level) {
    case kLogDebug: return L"DBG";
    case kLogInfo: return L"INF";
    case kLogWarning: return L"WRN";
    default: return L"ERR";
  }
}

void LogMessage(std::uint32_t level, std::wstring_view message) {
  LogState& state = State();
  std::wstring text(message);
  CutTo(text, kMessageChars);

  const log_platform::TimeOfDay t = log_platform::LocalTimeOfDay();
  std::wstring line = FormatText(L"[%02u:%02u:%02u.%03u %s t%lu] %s\r\n", t.hour, t.minute, t.second,
                                 t.millisecond, LogLevelName(level), log_platform::CurrentThreadNumber(), text);
  CutTo(line, kLineChars);

  if (state.debugOutput.load(std::memory_order_relaxed)) log_platform::WriteDebugOutput(line);
  {
    std::lock_guard lock(state.observerMutex);
    if (state.observer) state.observer(level, text);
  }
  std::lock_guard lock(state.fileMutex);
  if (!state.path.empty()) AppendLocked(state, WideToUtf8(line));
}

bool OpenLogFile(const std::wstring& path, std::uint64_t capBytes) {
  LogState& state = State();
  std::lock_guard lock(state.fileMutex);
  state.file.Close();
  state.path.clear();
  if (!state.file.Open(path)) return false;
  state.path = path;
  state.cap = capBytes == 0 ? kLogFileCap : capBytes;
  state.size = state.file.Size();
  state.offered = 0;
  state.nextRollTry = 0;
  // A file left full by an earlier run is rolled over before the first line.
  if (state.size > state.cap && !RollLocked(state, 0)) state.nextRollTry = state.cap / 8;
  return state.file.IsOpen();
}

void CloseLogFile() {
  LogState& state = State();
  std::lock_guard lock(state.fileMutex);
  state.file.Close();
  state.path.clear();
}

std::wstring DefaultLogPath() { return AppDataFolder() + L"tavrix.log"; }

void SetLogObserver(LogObserver observer) {
  LogState& state = State();
  std::lock_guard lock(state.observerMutex);
  state.observer = std::move(observer);
}

void SetLogToDebugOutput(bool enabled) { State().debugOutput.store(enabled, std::memory_order_relaxed); }

}  // namespace tvx
