/*
 * Implements DiskFile on Windows file handles: CreateNew and OpenRead wrap a handle in WinFile.
 * Renames go through MoveFileExW without replacing an existing file. MarkAsDownloaded writes a
 * Zone.Identifier stream beside the received file through a WinFile of its own.
 */
#include "transfer/disk_file.h"

#include <windows.h>

#include <string>

#include "foundation/error_text.h"
#include "foundation/log.h"

namespace tvx {
namespace {

class WinFile final : public DiskFile {
 public:
  explicit WinFile(HANDLE handle) : handle_(handle) {}
  ~WinFile() override { Close(); }

  bool Write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      // WriteFile takes a DWORD length, so a larger buffer goes out in pieces of at most
      // 0x40000000 bytes. A count of zero returns false instead of looping forever.
      const DWORD piece = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
      DWORD written = 0;
      if (!::WriteFile(handle_, data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  std::int64_t Read(std::uint8_t* data, std::size_t size) override {
    // This is a single call with the same cap as Write. It passes on a short count, and 0 at the
    // end of the file.
    const DWORD piece = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    DWORD got = 0;
    if (!::ReadFile(handle_, data, piece, &got, nullptr)) return -1;
    return got;
  }

  bool Close() override {
    // Close also runs from the destructor. After the first call the handle is
    // INVALID_HANDLE_VALUE, and nothing more is closed.
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool ok = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<DiskFile> DiskFile::CreateNew(const std::filesystem::path& path, bool& exists) {
  // CREATE_NEW fails on an existing file. Share mode 0 keeps others from opening the file while it
  // is being written.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  exists = false;
  return std::make_unique<WinFile>(handle);
}

std::unique_ptr<DiskFile> DiskFile::OpenRead(const std::filesystem::path& path) {
  // Sharing write access as well as read lets a file that another program holds open for writing
  // still be sent.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // The handle is wrapped before the type check, so returning null closes it in WinFile's
  // destructor. Pipes and character devices are refused.
  auto file = std::make_unique<WinFile>(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
  return file;
}

RenameResult RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target is there.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return RenameResult::kDone;
  const DWORD error = ::GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameResult::kTargetExists
                                                                     : RenameResult::kFailed;
}

bool MarkAsDownloaded(const std::filesystem::path& path) {
  // Zone 3 is the internet zone: the shell asks before running the file, as for any download.
  static const char kZone[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  // The mark is an alternate data stream named after the file. CREATE_ALWAYS replaces any mark
  // already there.
  const std::wstring stream = path.native() + L":Zone.Identifier";
  const HANDLE handle = ::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Log(kLogWarning, L"The received file could not be marked as downloaded: %s", ErrorText(LastErrorHresult()));
    return false;
  }
  WinFile file(handle);
  // sizeof - 1 leaves out the terminating NUL. Close is checked too, because the last bytes can
  // fail there.
  const bool ok = file.Write(reinterpret_cast<const std::uint8_t*>(kZone), sizeof kZone - 1) && file.Close();
  if (!ok) Log(kLogWarning, L"The received file's download mark was not written: %s", ErrorText(LastErrorHresult()));
  return ok;
}

}  // namespace tvx
