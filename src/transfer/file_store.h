// What the file exchange needs of the disk, behind an interface so its rules are tested with
// stores that fail, fill up or record on cue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "net/message_types.h"

namespace tvx {

// A received file being written as a partial file. Going away without Commit removes it.
class IncomingFile {
 public:
  virtual ~IncomingFile() = default;
  virtual bool Write(ByteSpan data) = 0;
  // Closes the partial file and gives it its name in the folder, or a numbered one when that is
  // taken; never replaces a file. False when it could not be finished or placed (it is removed).
  virtual bool Commit(std::filesystem::path& saved) = 0;
};

// A file being sent, read from its start.
class OutgoingFile {
 public:
  virtual ~OutgoingFile() = default;
  // Up to `size` bytes; 0 at the end, -1 on an error.
  virtual std::int64_t Read(std::uint8_t* data, std::size_t size) = 0;
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  // A partial file for `name` (already a safe plain name) in `folder`, which is created when
  // needed. Null when it cannot be written.
  virtual std::unique_ptr<IncomingFile> Create(const std::filesystem::path& folder, const std::wstring& name) = 0;
  virtual std::unique_ptr<OutgoingFile> Open(const std::filesystem::path& path) = 0;
};

}  // namespace tvx
