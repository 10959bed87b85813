// A file store in memory for the exchange's tests: sources to send, files placed, partial files
// alive, and a disk that fills up, refuses or shrinks a file on cue.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "transfer/file_store.h"
#include "transfer/safe_file_name.h"

namespace tvx::testing {

// State shared by all the fakes: tests set the failure switches and then inspect placed and
// partials.
struct FakeDisk {
  std::map<std::filesystem::path, Bytes> sources;            // files that can be sent
  // Caps how many bytes Open lets be read from that source, as if the file shrank after it was
  // offered.
  std::map<std::filesystem::path, std::size_t> readableUpTo;  // a source that shrank
  std::map<std::filesystem::path, Bytes> placed;             // received files in place
  // Raised by each FakeIncomingFile constructor and lowered once, on Commit or on destruction
  // without Commit, so 0 means no partial file is left.
  int partials = 0;                                          // partial files that exist now
  // Unset means unlimited. When set, each Write subtracts its size; a Write larger than what is
  // left fails whole and stores nothing.
  std::optional<std::size_t> spaceLeft;                      // bytes until the disk is full
  bool createFails = false;
  bool commitFails = false;
};

class FakeIncomingFile final : public IncomingFile {
 public:
  FakeIncomingFile(FakeDisk& disk, std::filesystem::path folder, std::wstring name)
      : disk_(disk), folder_(std::move(folder)), name_(std::move(name)) {
    ++disk_.partials;
  }
  ~FakeIncomingFile() override {
    if (!committed_) --disk_.partials;
  }
  bool Write(ByteSpan data) override {
    if (disk_.spaceLeft) {
      // With spaceLeft 10, a Write of 6 leaves 4, and a following Write of 5 fails.
      if (data.size() > *disk_.spaceLeft) return false;
      *disk_.spaceLeft -= data.size();
    }
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return true;
  }
  bool Commit(std::filesystem::path& saved) override {
    if (disk_.commitFails) return false;
    // Tries NumberedName for n = 1, 2, … and takes the first path not yet in placed. The loop ends
    // only through the return.
    for (unsigned n = 1;; ++n) {
      const std::filesystem::path target = folder_ / NumberedName(name_, n);
      if (disk_.placed.count(target) != 0) continue;
      disk_.placed[target] = bytes_;
      saved = target;
      committed_ = true;
      // committed_ keeps the destructor from lowering the count a second time.
      --disk_.partials;
      return true;
    }
  }

 private:
  FakeDisk& disk_;
  std::filesystem::path folder_;
  std::wstring name_;
  Bytes bytes_;
  bool committed_ = false;
};

class FakeOutgoingFile final : public OutgoingFile {
 public:
  // Holds a reference to the bytes in FakeDisk::sources, so the disk and that entry must outlive
  // the file.
  FakeOutgoingFile(const Bytes& bytes, std::size_t readable) : bytes_(bytes), readable_(readable) {}
  std::int64_t Read(std::uint8_t* data, std::size_t size) override {
    // readable_ stops reads short of the full size. With readable 6, reads of 4 and 4 return 4 and
    // 2, then 0.
    const std::size_t n = std::min(size, readable_ - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const Bytes& bytes_;
  std::size_t readable_;
  std::size_t at_ = 0;
};

class FakeFileStore final : public FileStore {
 public:
  explicit FakeFileStore(FakeDisk& disk) : disk_(disk) {}
  // Fails only when createFails is set; the folder is neither checked nor made.
  std::unique_ptr<IncomingFile> Create(const std::filesystem::path& folder, const std::wstring& name) override {
    if (disk_.createFails) return nullptr;
    return std::make_unique<FakeIncomingFile>(disk_, folder, name);
  }
  std::unique_ptr<OutgoingFile> Open(const std::filesystem::path& path) override {
    const auto found = disk_.sources.find(path);
    if (found == disk_.sources.end()) return nullptr;
    const auto shrunk = disk_.readableUpTo.find(path);
    // Uses the shrunk size if the path is listed in readableUpTo, otherwise the source's full
    // size.
    const std::size_t readable = shrunk == disk_.readableUpTo.end() ? found->second.size() : shrunk->second;
    return std::make_unique<FakeOutgoingFile>(found->second, readable);
  }

 private:
  FakeDisk& disk_;
};

}  // namespace tvx::testing
