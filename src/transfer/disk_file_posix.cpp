/*
 * Implements DiskFile on POSIX descriptors: CreateNew and OpenRead open a descriptor and wrap it
 * in PosixFile, which writes, reads and closes it. Renames go through a hard link, so an existing
 * name is never replaced. Marking a download does nothing here.
 */
#include "transfer/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tvx {
namespace {

class PosixFile final : public DiskFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }

  bool Write(const std::uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      // A write interrupted by a signal is retried. A short write moves the pointer on and loops.
      // A count of zero returns false, so a stalled write cannot spin forever.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  std::int64_t Read(std::uint8_t* data, std::size_t size) override {
    for (;;) {
      // This makes a single read and passes on a short count; callers such as NextData loop until
      // their piece is full.
      const ssize_t got = ::read(fd_, data, size);
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? -1 : got;
    }
  }

  bool Close() override {
    // Close runs again from the destructor, so a file already closed (fd_ of -1) reports success
    // without closing a second time.
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<DiskFile> DiskFile::CreateNew(const std::filesystem::path& path, bool& exists) {
  // O_EXCL makes creation fail with EEXIST when any entry already has the name, so `exists` is
  // true only then; any other failure leaves it false.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<DiskFile> DiskFile::OpenRead(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  // Directories, pipes and devices are refused, so only a regular file, with a fixed size to
  // announce, can be opened for sending.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

RenameResult RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A hard link is made only where no name is, atomically; then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? RenameResult::kTargetExists : RenameResult::kFailed;
  ::unlink(from.c_str());
  // The unlink's result is not checked: once the link exists, the data is under the new name and
  // kDone is returned.
  return RenameResult::kDone;
}

bool MarkAsDownloaded(const std::filesystem::path&) { return true; }

}  // namespace tvx
