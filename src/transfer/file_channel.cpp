#include "transfer/file_channel.h"

namespace tvx {

class FileChannel::Impl {
 public:
  explicit Impl(FileChannelOptions options) : options_(std::move(options)) {}
  FileChannelOptions options_;
};

FileChannel::FileChannel(FileChannelOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FileChannel::~FileChannel() { Stop(); }
void FileChannel::Attach(std::unique_ptr<Connection>) {}
bool FileChannel::Attached() const { return false; }
std::uint32_t FileChannel::Offer(const std::vector<std::filesystem::path>&, std::wstring& error) {
  error = L"Sending files is not available yet.";
  return 0;
}
void FileChannel::Answer(std::uint32_t, bool) {}
void FileChannel::Cancel(TransferDirection, std::uint32_t) {}
std::vector<TransferStatus> FileChannel::Statuses() const { return {}; }
void FileChannel::SetAnswer(FileChannelOptions::Answer) {}
void FileChannel::SetDownloadFolder(const std::filesystem::path&) {}
void FileChannel::Stop() {}

}  // namespace tvx
