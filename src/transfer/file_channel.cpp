/*
 * Runs one files connection with two threads around a FileExchange guarded by a single mutex. The
 * reader feeds each received frame to the exchange and wakes the writer. The writer asks the
 * exchange for its next frame and sends it with the mutex released; when there is nothing to send,
 * it waits up to 250 ms so the speeds keep updating. Owner calls take the same mutex and then
 * report through Changed, which runs the callback unlocked. When either thread ends, it calls
 * Lost, which fails every open transfer and shuts the connection so the other thread ends too.
 */
#include "transfer/file_channel.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "transfer/disk_file_store.h"
#include "transfer/file_exchange.h"
#include "transfer/path_text.h"

namespace tvx {
namespace {

// Progress is reported to the owner at most this often; state changes at once.
constexpr std::int64_t kProgressNoticeMicros = 200'000;
// The writer wakes this often when idle, to keep the speeds current.
constexpr auto kTickInterval = std::chrono::milliseconds(250);

// kAsk maps to no automatic answer, which leaves incoming offers waiting for the person.
std::optional<bool> AutoAnswer(FileChannelOptions::Answer answer) {
  switch (answer) {
    case FileChannelOptions::Answer::kAcceptAll:
      return true;
    case FileChannelOptions::Answer::kDeclineAll:
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace

class FileChannel::Impl {
 public:
  explicit Impl(FileChannelOptions options)
      : changed_(std::move(options.changed)), exchange_(store_, options.localName, options.downloadFolder) {
    exchange_.SetPeerName(options.peerName);
    exchange_.SetAutoAnswer(AutoAnswer(options.answer));
  }

  // Passes false, so the owner's callback does not run while the channel is being destroyed.
  ~Impl() { Stop(false); }

  void Attach(std::unique_ptr<Connection> connection) {
    // Any earlier threads are joined and their connection closed before the new connection is
    // installed, so only one reader and one writer ever run.
    EndThreads();
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = std::move(connection);
    stopping_ = false;
    attached_ = true;
    reader_ = std::thread([this] { ReadLoop(); });
    writer_ = std::thread([this] { WriteLoop(); });
  }

  bool Attached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return attached_;
  }

  std::uint32_t Offer(const std::vector<std::filesystem::path>& paths, std::wstring& error) {
    std::vector<OfferedFile> files;
    for (const std::filesystem::path& path : paths) {
      std::error_code failed;
      const bool regular = std::filesystem::is_regular_file(path, failed);
      // file_size is asked only for a regular file. An error from either call leaves `failed` set,
      // and the whole list is refused.
      const std::uint64_t size = regular ? std::filesystem::file_size(path, failed) : 0;
      // Opened once here so that a file we may not read is refused before it is offered.
      if (!regular || failed || !store_.Open(path)) {
        error = FormatText(L"%s could not be read.", WideFromPath(path.filename()));
        return 0;
      }
      files.push_back({path, WideFromPath(path.filename()), size});
    }
    std::uint32_t offer = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      offer = exchange_.Offer(std::move(files), error);
    }
    // Changed is called after the lock is released, because it takes the mutex itself and the
    // callback must run with no lock held.
    Changed();
    return offer;
  }

  void Answer(std::uint32_t offer, bool accept) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exchange_.Answer(offer, accept);
    }
    Changed();
  }

  void Cancel(TransferDirection direction, std::uint32_t offer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exchange_.Cancel(direction, offer);
    }
    Changed();
  }

  std::vector<TransferStatus> Statuses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exchange_.Statuses();
  }

  void SetAnswer(FileChannelOptions::Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    exchange_.SetAutoAnswer(AutoAnswer(answer));
  }

  void SetDownloadFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    exchange_.SetDownloadFolder(folder);
  }

  // `tell`: the owner hears of the transfers that ended (not while it is being destroyed).
  void Stop(bool tell) {
    // The threads end first, so no frame is sent or read while ConnectionLost fails the transfers
    // and drops their partial files.
    EndThreads();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exchange_.ConnectionLost();
    }
    if (tell) Changed();
  }

 private:
  void EndThreads() {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // stopping_ ends the writer's loop at its next check, and the notify wakes the writer from
      // its wait.
      stopping_ = true;
      connection = connection_;
    }
    wake_.notify_all();
    if (connection) {
      // Shutting the connection is what ends the reader, which leaves its loop only when
      // ReceiveFrame fails.
      connection->SetClosing(true);
      connection->Shutdown();
    }
    if (reader_.joinable()) reader_.join();
    if (writer_.joinable()) writer_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The connection is closed only after both joins, because the threads use connection_
      // without the lock.
      if (connection_) connection_->Close();
      connection_.reset();
      attached_ = false;
    }
  }

  void ReadLoop() {
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    for (;;) {
      if (!connection_->ReceiveFrame(header, payload)) break;
      bool readable = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A false from Receive means a message that would not decode, or a peer that does not read
        // its replies. The channel then ends; the message is not skipped.
        readable = exchange_.Receive(header.type, ByteSpan(payload));
      }
      if (!readable) {
        Log(kLogWarning, L"A files message could not be read; the files channel ends");
        break;
      }
      // Wakes the writer, because the message may have queued a reply or opened room in the send
      // window.
      wake_.notify_all();
      Changed();
    }
    Lost();
  }

  void WriteLoop() {
    OutgoingFrame frame;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      exchange_.Tick(NowMicros());
      if (!exchange_.NextFrame(frame)) {
        // wait_for releases the mutex while it waits. A notify and the 250 ms timeout both lead
        // back to Tick, which keeps the rates current.
        wake_.wait_for(lock, kTickInterval);
        lock.unlock();
        Changed();
        lock.lock();
        continue;
      }
      lock.unlock();
      const bool sent = connection_->SendFrame(frame.type, 0, frame.payload.data(),
                                               static_cast<std::uint32_t>(frame.payload.size()));
      frame.payload = Bytes();
      Changed();
      lock.lock();
      if (!sent) break;
    }
    lock.unlock();
    Lost();
  }

  // Either thread found the connection broken: both end, and every transfer with them.
  void Lost() {
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The message is logged only for an end nobody asked for. When EndThreads set stopping_
      // first, the stop was requested.
      if (!stopping_) Log(kLogInfo, L"The files channel ended");
      stopping_ = true;
      attached_ = false;
      exchange_.ConnectionLost();
      connection = connection_;
    }
    wake_.notify_all();
    // connection_ is still set here, because EndThreads resets it only after joining the thread
    // that runs this.
    connection->SetClosing(true);
    connection->Shutdown();
    Changed();
  }

  // Tells the owner of a change, with no lock held; progress alone at most every 200 ms.
  void Changed() {
    bool tell = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const bool state = exchange_.TakeStateChanged();
      const std::int64_t now = NowMicros();
      // A state change always notifies. Progress notifies only once 200 ms have passed since the
      // last notice. TakeProgressChanged is called only then, so a pending progress flag stays set
      // until the next eligible call. For example, after a notice at 0, progress alone at 150 ms
      // is held back, and progress at 210 ms is reported.
      if (state || (now - lastNotice_ >= kProgressNoticeMicros && exchange_.TakeProgressChanged())) {
        lastNotice_ = now;
        tell = true;
      }
    }
    if (tell && changed_) changed_();
  }

  DiskFileStore store_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  FileExchange exchange_;                   // under mutex_
  std::shared_ptr<Connection> connection_;  // set before the threads start, reset after they end
  bool stopping_ = false;                   // under mutex_
  bool attached_ = false;                   // under mutex_
  std::int64_t lastNotice_ = 0;             // under mutex_
  std::thread reader_;
  std::thread writer_;
};

FileChannel::FileChannel(FileChannelOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FileChannel::~FileChannel() = default;
void FileChannel::Attach(std::unique_ptr<Connection> connection) { impl_->Attach(std::move(connection)); }
bool FileChannel::Attached() const { return impl_->Attached(); }
std::uint32_t FileChannel::Offer(const std::vector<std::filesystem::path>& files, std::wstring& error) {
  return impl_->Offer(files, error);
}
void FileChannel::Answer(std::uint32_t offer, bool accept) { impl_->Answer(offer, accept); }
void FileChannel::Cancel(TransferDirection direction, std::uint32_t offer) { impl_->Cancel(direction, offer); }
std::vector<TransferStatus> FileChannel::Statuses() const { return impl_->Statuses(); }
void FileChannel::SetAnswer(FileChannelOptions::Answer answer) { impl_->SetAnswer(answer); }
void FileChannel::SetDownloadFolder(const std::filesystem::path& folder) { impl_->SetDownloadFolder(folder); }
void FileChannel::Stop() { impl_->Stop(true); }

}  // namespace tvx
