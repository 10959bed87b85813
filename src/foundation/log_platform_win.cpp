/*
 * Implements the log's platform calls with Win32: GetLocalTime, the thread id, OutputDebugStringW,
 * and a shared append-only handle held as an intptr_t, where -1 matches INVALID_HANDLE_VALUE.
 */
#include <windows.h>

#include "foundation/log_platform.h"

namespace tvx::log_platform {

TimeOfDay LocalTimeOfDay() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The SYSTEMTIME fields are WORDs and widen to unsigned without loss.
  return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

unsigned long CurrentThreadNumber() { return GetCurrentThreadId(); }

void WriteDebugOutput(const std::wstring& line) { OutputDebugStringW(line.c_str()); }

bool AppendFile::Open(const std::wstring& path) {
  Close();
  // FILE_SHARE_DELETE lets another process of ours roll the log over while this one has it open.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // OPEN_ALWAYS creates a missing file and keeps an existing one's contents; FILE_READ_ATTRIBUTES
  // is the right GetFileSizeEx needs.
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void AppendFile::Append(std::string_view bytes) {
  if (handle_ == kInvalid) return;
  DWORD written = 0;
  // FILE_APPEND_DATA makes each WriteFile one atomic append; a short write is ignored.
  WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::uint64_t AppendFile::Size() const {
  LARGE_INTEGER size{};
  if (handle_ == kInvalid || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool RenameReplacing(const std::wstring& from, const std::wstring& to) {
  // MOVEFILE_REPLACE_EXISTING overwrites the file rolled before; the rename works while other
  // handles are open because each was opened with FILE_SHARE_DELETE.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void AppendFile::Close() {
  if (handle_ == kInvalid) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kInvalid;
}

}  // namespace tvx::log_platform
