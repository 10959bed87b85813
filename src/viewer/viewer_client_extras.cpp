// The viewer's extras: the host's announcement, the chat and the files channel, which is dialed
// and greeted like the other two (directly or through the relay) when the first transfer needs it.
#include <algorithm>
#include <system_error>
#include <utility>

#include "foundation/log.h"
#include "foundation/log_limited.h"
#include "foundation/text.h"
#include "net/dial.h"
#include "net/message_types.h"
#include "net/secure_channel.h"
#include "net/secure_handshake.h"
#include "net/transfer_messages.h"
#include "transfer/download_folder.h"
#include "viewer/viewer_client.h"

namespace tvx {
namespace {

// The chat panel shows at most this many lines; older ones are forgotten.
constexpr std::size_t kKeptChatLines = 1000;
// Own messages waiting to come back: more than anyone types between two lines from the host.
constexpr std::size_t kKeptSaid = 64;

}  // namespace

std::wstring ViewerClient::HostDisplayName() const {
  std::lock_guard<std::mutex> lock(extrasMutex_);
  return hostName_;
}

void ViewerClient::HandleSessionExtras(const std::vector<std::uint8_t>& payload) {
  // Only for a viewer that asked, and never in clear text whatever a host sends.
  const auto security = SessionSecurity();
  if (!options_.extras || (security != Security::kEncrypted && security != Security::kUnverified)) return;
  SessionExtras extras;
  if (!Decode(payload, extras) || extrasOn_) return;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    hostName_ = Utf8ToWide(extras.name);
    filesTicket_ = extras.ticket;
  }
  extrasOn_ = true;
  // What this viewer may do changed: the window looks again and shows chat and files.
  Emit(ClientEvent::PermissionsChanged, L"");
}

void ViewerClient::HandleChatLine(const std::vector<std::uint8_t>& payload) {
  if (!extrasOn_) return;
  ChatLineMessage message;
  if (!Decode(payload, message)) {
    LogLimited(kLogWarning, L"The host sent a chat line that does not decode");
    return;
  }
  ChatLine line{message.sequence, message.timeMicros, message.senderId, Utf8ToWide(message.name),
                Utf8ToWide(message.text), false};
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    // The host tells no viewer its id: the first line that brings back what this viewer said
    // tells it, and every line after that is known by its sender id.
    if (line.senderId != 0) {
      if (ownId_ == 0 && !said_.empty() && said_.front() == line.text) ownId_ = line.senderId;
      line.mine = ownId_ != 0 && line.senderId == ownId_;
      if (line.mine && !said_.empty() && said_.front() == line.text) said_.pop_front();
    }
    // In the host's order, even if a line were ever to overtake another.
    const auto at = std::upper_bound(chat_.begin(), chat_.end(), line.sequence,
                                     [](std::uint32_t sequence, const ChatLine& l) { return sequence < l.sequence; });
    chat_.insert(at, line);
    if (chat_.size() > kKeptChatLines) chat_.erase(chat_.begin());
  }
  Emit(ClientEvent::Chat, line.text);
}

bool ViewerClient::SendChat(const std::wstring& text) {
  if (!connected_ || !extrasOn_ || !ValidChatText(text)) return false;
  Bytes payload = Encode(ChatSay{WideToUtf8(text)});
  if (payload.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    said_.push_back(text);
    if (said_.size() > kKeptSaid) said_.pop_front();
  }
  Send(kChatSay, std::move(payload));
  return true;
}

std::vector<ChatLine> ViewerClient::ChatLines() const {
  std::lock_guard<std::mutex> lock(extrasMutex_);
  return chat_;
}

std::shared_ptr<FileChannel> ViewerClient::Files(bool make) {
  std::lock_guard<std::mutex> lock(extrasMutex_);
  if (!files_ && make && !filesEnded_) {
    FileChannelOptions options;
    options.localName = args_.name;
    options.peerName = hostName_;
    options.downloadFolder = downloadFolder_.empty() ? DownloadFolder() : downloadFolder_;
    options.answer = fileAnswer_;
    options.changed = [this] { Emit(ClientEvent::Transfers, L""); };
    files_ = std::make_shared<FileChannel>(std::move(options));
  }
  return files_;
}

std::uint32_t ViewerClient::OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) {
  std::shared_ptr<FileChannel> channel = connected_ && extrasOn_ ? Files(true) : nullptr;
  if (!channel) {
    error = L"The host cannot receive files in this session.";
    return 0;
  }
  const std::uint32_t offer = channel->Offer(files, error);
  if (offer != 0) OpenFilesChannel();
  return offer;
}

void ViewerClient::AnswerOffer(std::uint32_t offer, bool accept) {
  if (const auto channel = Files(false)) channel->Answer(offer, accept);
}

void ViewerClient::CancelTransfer(TransferDirection direction, std::uint32_t offer) {
  if (const auto channel = Files(false)) channel->Cancel(direction, offer);
}

std::vector<TransferStatus> ViewerClient::Transfers() const {
  std::shared_ptr<FileChannel> channel;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    channel = files_;
  }
  return channel ? channel->Statuses() : std::vector<TransferStatus>{};
}

void ViewerClient::SetFileAnswer(FileChannelOptions::Answer answer) {
  std::shared_ptr<FileChannel> channel;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    fileAnswer_ = answer;
    channel = files_;
  }
  if (channel) channel->SetAnswer(answer);
}

void ViewerClient::SetDownloadFolder(const std::filesystem::path& folder) {
  std::shared_ptr<FileChannel> channel;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    downloadFolder_ = folder;
    channel = files_;
  }
  if (channel) channel->SetDownloadFolder(folder.empty() ? DownloadFolder() : folder);
}

void ViewerClient::OpenFilesChannel() {
  // Made before the thread starts, so that Stop always finds the connection to cancel.
  Files(true);
  std::lock_guard<std::mutex> lock(extrasMutex_);
  if (filesDialStarted_ || filesEnded_ || !files_) return;
  // An earlier dial that failed has finished (it takes this lock no more): it is let go first.
  if (filesDialThread_.joinable()) filesDialThread_.join();
  filesDialStarted_ = true;
  filesDial_ = std::make_shared<Connection>();
  try {
    filesDialThread_ = std::thread(&ViewerClient::FilesDialThread, this, filesDial_, args_);
  } catch (const std::system_error&) {
    Log(kLogWarning, L"The files channel could not start a thread");
    filesDial_.reset();
  }
}

void ViewerClient::FilesDialThread(std::shared_ptr<Connection> connection, ConnectArgs args) {
  ThreadCpuCharge cpu(&threadCpu_);
  std::wstring error;
  NameResolver& resolver = options_.resolver ? *options_.resolver : SystemNameResolver();
  bool open = Dial(*connection, args.host, args.port, options_.dialTimeoutMs, error, resolver);
  if (open) {
    // Greeted as the other two were, with the session's nonce; only ever encrypted.
    Hello hello = MakeHello(args, true);
    hello.channel = kFilesChannel;
    const Bytes greeting = Encode(hello);
    open = connection->SendFrame(msg::kHello, msg::kHelloSecure | kHelloFlagExtras, greeting.data(),
                                 static_cast<std::uint32_t>(greeting.size()));
  }
  if (open) {
    connection->SetReceiveTimeout(options_.answerTimeoutMs);
    Hello hello = MakeHello(args, true);
    hello.channel = kFilesChannel;
    const ViewerExchange exchange = RunViewerExchange(*connection, SecureContextOf(hello), args.code);
    open = exchange.outcome == ViewerExchange::Outcome::kEstablished;
    if (!open) error = exchange.outcome == ViewerExchange::Outcome::kRefused ? RefusalText(exchange.refusal) : L"";
    connection->SetReceiveTimeout(0);
  }
  if (open) {
    // The session's ticket, sealed, shows the host that this channel belongs to this viewer.
    FilesTicket ticket;
    {
      std::lock_guard<std::mutex> lock(extrasMutex_);
      ticket = filesTicket_;
    }
    const Bytes frame = EncodeFilesTicket(ticket);
    open = connection->SendFrame(kFilesTicket, 0, frame.data(), static_cast<std::uint32_t>(frame.size()));
  }
  std::shared_ptr<FileChannel> channel;
  auto owned = std::make_unique<Connection>();
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    if (open && !filesEnded_ && files_) {
      owned->MoveFrom(*connection);
      channel = files_;
    }
    filesDial_.reset();
    // A later offer or request may try again.
    if (!channel) filesDialStarted_ = false;
  }
  if (!channel) {
    connection->Close();
    if (!stopping_) Log(kLogWarning, L"The files channel could not be opened. %s", error);
    return;
  }
  channel->Attach(std::move(owned));
}

void ViewerClient::StopFiles() {
  std::thread dial;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    filesEnded_ = true;
    if (filesDial_) {
      filesDial_->SetClosing(true);
      filesDial_->Shutdown();
    }
    dial = std::move(filesDialThread_);
  }
  // Joined before the channel stops, so that no attach comes after the stop.
  if (dial.joinable()) dial.join();
  std::shared_ptr<FileChannel> channel;
  {
    std::lock_guard<std::mutex> lock(extrasMutex_);
    channel = files_;
  }
  if (channel) channel->Stop();
}

}  // namespace tvx
