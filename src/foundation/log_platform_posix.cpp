/*
 * Implements the log's platform calls with POSIX: local time from gettimeofday split by
 * localtime_r, the kernel thread id, stderr output, and an append-only file descriptor that the
 * log rolls over with rename.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "foundation/log_platform.h"
#include "foundation/text.h"

namespace tvx::log_platform {

TimeOfDay LocalTimeOfDay() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // localtime_r is the reentrant form, needed because lines are logged from any thread.
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
          static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(now.tv_usec / 1000)};
}

unsigned long CurrentThreadNumber() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

void WriteDebugOutput(const std::wstring& line) {
  // CR LF ends a log line in the file; a terminal wants a plain LF.
  std::string text = WideToUtf8(line);
  // Only the CR is erased, so "abc\r\n" becomes "abc\n".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.erase(text.size() - 2, 1);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

bool AppendFile::Open(const std::wstring& path) {
  Close();
  // O_APPEND puts every write at the current end even when other writers have grown the file;
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(WideToUtf8(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

void AppendFile::Append(std::string_view bytes) {
  if (handle_ == kInvalid) return;
  // One write per line keeps lines of several writers whole; a short write is ignored.
  [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
}

std::uint64_t AppendFile::Size() const {
  struct stat info {};
  if (handle_ == kInvalid || ::fstat(static_cast<int>(handle_), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool RenameReplacing(const std::wstring& from, const std::wstring& to) {
  // On POSIX, rename replaces an existing target in one step.
  return std::rename(WideToUtf8(from).c_str(), WideToUtf8(to).c_str()) == 0;
}

void AppendFile::Close() {
  if (handle_ == kInvalid) return;
  ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
}

}  // namespace tvx::log_platform
