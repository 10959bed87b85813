/*
 * Puts received files on disk under a partial name and moves each to a free final name once it is
 * complete; it also opens files to be sent. Create makes the folder and claims the first free
 * numbered partial name. The DiskIncomingFile it returns takes writes until Commit closes it,
 * renames it to the first free numbered final name and marks it as downloaded. A DiskIncomingFile
 * destroyed without a successful Commit deletes its partial file.
 */
#include "transfer/disk_file_store.h"

#include <system_error>

#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "transfer/disk_file.h"
#include "transfer/path_text.h"
#include "transfer/safe_file_name.h"

namespace tvx {
namespace {

// Numbered names are tried up to this many; a folder holding them all refuses the file.
constexpr unsigned kMaxNumberedNames = 9999;

class DiskIncomingFile final : public IncomingFile {
 public:
  DiskIncomingFile(std::unique_ptr<DiskFile> file, std::filesystem::path partial, std::filesystem::path folder,
                   std::wstring name)
      : file_(std::move(file)), partial_(std::move(partial)), folder_(std::move(folder)), name_(std::move(name)) {}

  ~DiskIncomingFile() override {
    // An empty partial_ with no open file means Commit succeeded, so there is nothing left to
    // remove.
    if (!file_ && partial_.empty()) return;
    if (file_) file_->Close();
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
  }

  bool Write(ByteSpan data) override { return file_ && file_->Write(data.data(), data.size()); }

  bool Commit(std::filesystem::path& saved) override {
    if (!file_) return false;
    // The file is closed before the rename, so a failed final flush fails the commit before the
    // file gets its final name.
    const bool closed = file_->Close();
    file_.reset();
    if (!closed) return false;  // the destructor removes the partial file
    // The final number is chosen afresh, apart from the partial's. When names for n=1 and n=2
    // already exist, RenameNoReplace reports kTargetExists for both, and the file lands under n=3.
    for (unsigned n = 1; n <= kMaxNumberedNames; ++n) {
      const std::filesystem::path target = folder_ / PathFromWide(NumberedName(name_, n));
      const RenameResult result = RenameNoReplace(partial_, target);
      if (result == RenameResult::kTargetExists) continue;
      if (result == RenameResult::kFailed) return false;
      // Clearing partial_ keeps the destructor from removing the file that now sits under its
      // final name.
      partial_.clear();
      saved = target;
      // A file without the mark is still complete and verified; the failure is logged.
      MarkAsDownloaded(target);
      return true;
    }
    return false;
  }

 private:
  std::unique_ptr<DiskFile> file_;
  std::filesystem::path partial_;
  std::filesystem::path folder_;
  std::wstring name_;
};

class DiskOutgoingFile final : public OutgoingFile {
 public:
  explicit DiskOutgoingFile(std::unique_ptr<DiskFile> file) : file_(std::move(file)) {}
  std::int64_t Read(std::uint8_t* data, std::size_t size) override { return file_->Read(data, size); }

 private:
  std::unique_ptr<DiskFile> file_;
};

}  // namespace

std::unique_ptr<IncomingFile> DiskFileStore::Create(const std::filesystem::path& folder, const std::wstring& name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    Log(kLogWarning, L"The folder for received files could not be made: %s", EscapeForLog(WideFromPath(folder)));
    return nullptr;
  }
  for (unsigned n = 1; n <= kMaxNumberedNames; ++n) {
    // CreateNew fails on an existing name, so two arrivals with one name get different partial
    // files. Any failure other than an existing name ends the search at once.
    std::filesystem::path partial = folder / PathFromWide(NumberedName(name, n) + kPartialSuffix);
    bool exists = false;
    auto file = DiskFile::CreateNew(partial, exists);
    if (file) return std::make_unique<DiskIncomingFile>(std::move(file), std::move(partial), folder, name);
    if (!exists) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<OutgoingFile> DiskFileStore::Open(const std::filesystem::path& path) {
  auto file = DiskFile::OpenRead(path);
  if (!file) return nullptr;
  return std::make_unique<DiskOutgoingFile>(std::move(file));
}

}  // namespace tvx
