// Files on disk as the transfers need them: created only when new, read and written in pieces,
// renamed only where nothing is, and the mark of the web on received files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace tvx {

class DiskFile {
 public:
  // A new file, opened for writing; null when it exists already or cannot be made.
  static std::unique_ptr<DiskFile> CreateNew(const std::filesystem::path& path, bool& exists);
  // An existing file, opened for reading (others may read it too); null when it cannot be opened.
  static std::unique_ptr<DiskFile> OpenRead(const std::filesystem::path& path);
  virtual ~DiskFile() = default;

  // All of `size` bytes, or false (a full disk among the reasons).
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  // Up to `size` bytes; 0 at the end, -1 on an error.
  virtual std::int64_t Read(std::uint8_t* data, std::size_t size) = 0;
  // Flushes and closes; false when the last bytes could not be written.
  virtual bool Close() = 0;
};

enum class RenameResult { kDone, kTargetExists, kFailed };
// Renames `from` to `to` only when `to` does not exist; an existing file is never replaced.
RenameResult RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Marks a received file as coming from the internet (on Windows the Zone.Identifier stream, which
// makes the system warn before running it). False when the mark could not be written; elsewhere
// there is nothing to write and it is true.
bool MarkAsDownloaded(const std::filesystem::path& path);

}  // namespace tvx
