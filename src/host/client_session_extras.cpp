// A session's extras: the announcement, its viewer's chat messages and its files channel.
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "foundation/log_limited.h"
#include "foundation/text.h"
#include "host/client_session.h"
#include "net/transfer_messages.h"
#include "transfer/chat_line.h"

namespace tvx {

bool ClientSession::AnnounceExtras(Bytes message) {
  if (!Extras() || !IsActive() || extrasAnnounced_.load()) return false;
  if (!pointer_.Extra(kSessionExtras, std::move(message))) return false;
  // Set only once the announcement waits in the queue, so that nothing else can overtake it.
  extrasAnnounced_.store(true);
  return true;
}

bool ClientSession::SendExtra(std::uint16_t type, Bytes payload) {
  if (!ExtrasAnnounced() || !IsActive()) return false;
  return pointer_.Extra(type, std::move(payload));
}

void ClientSession::HandleChatSay(ByteSpan payload) {
  if (!ExtrasAnnounced() || n_.extras == nullptr) return;
  // People say a few lines a minute; a flood would push everyone's lines out of the history the
  // host keeps and bury its window, so what comes faster is dropped.
  if (!chatRate_.Take(NowMicros())) {
    LogLimited(kLogWarning, L"%s sends chat lines too fast; dropping some", EscapeForLog(identity_.name));
    return;
  }
  ChatSay say;
  if (!Decode(payload, say)) {
    LogLimited(kLogWarning, L"%s sent a chat message that does not decode", EscapeForLog(identity_.name));
    return;
  }
  // Only well-formed UTF-8 is taken: converting both ways gives the same bytes back.
  const std::wstring text = Utf8ToWide(say.text);
  if (WideToUtf8(text) != say.text || !ValidChatText(text)) {
    LogLimited(kLogWarning, L"%s sent a chat message that is empty, too long or not UTF-8",
               EscapeForLog(identity_.name));
    return;
  }
  n_.extras->ChatSaid(*this, text);
}

std::shared_ptr<FileChannel> ClientSession::Files(bool make) {
  if (n_.extras == nullptr) return nullptr;
  std::lock_guard lock(filesLock_);
  if (!files_ && make && !filesEnded_) files_ = std::make_shared<FileChannel>(n_.extras->FileOptions(*this));
  return files_;
}

bool ClientSession::AttachFiles(std::unique_ptr<Connection>& connection, const FilesTicket& ticket) {
  if (!filesTicketMade_ || !SameFilesTicket(ticket, filesTicket_)) return false;
  if (!IsJoined() || !IsActive() || !ExtrasAnnounced() || !connection || !connection->IsSealed()) return false;
  std::shared_ptr<FileChannel> files = Files(true);
  if (!files) return false;
  // Attached under the lock, so that End's stop can only come before (refused here) or after it.
  std::lock_guard lock(filesLock_);
  if (filesAttached_ || filesEnded_) return false;
  filesAttached_ = true;
  files->Attach(std::move(connection));
  return true;
}

bool ClientSession::HasFilesConnection() const {
  std::lock_guard lock(filesLock_);
  return filesAttached_;
}

std::uint32_t ClientSession::OfferFiles(const std::vector<std::filesystem::path>& paths, std::wstring& error) {
  std::shared_ptr<FileChannel> files = ExtrasAnnounced() && IsActive() ? Files(true) : nullptr;
  if (!files) {
    error = L"This viewer cannot receive files.";
    return 0;
  }
  const std::uint32_t offer = files->Offer(paths, error);
  // The viewer opens the third connection when asked (again at each offer until it is there: a dial
  // may have failed); the offer goes out once it is attached.
  if (offer != 0 && !HasFilesConnection()) SendExtra(kFilesChannelWanted, {});
  return offer;
}

void ClientSession::AnswerOffer(std::uint32_t offer, bool accept) {
  if (const auto files = Files(false)) files->Answer(offer, accept);
}

void ClientSession::CancelTransfer(TransferDirection direction, std::uint32_t offer) {
  if (const auto files = Files(false)) files->Cancel(direction, offer);
}

std::vector<TransferStatus> ClientSession::Transfers() const {
  std::shared_ptr<FileChannel> files;
  {
    std::lock_guard lock(filesLock_);
    files = files_;
  }
  return files ? files->Statuses() : std::vector<TransferStatus>{};
}

void ClientSession::SetFileAnswer(FileChannelOptions::Answer answer) {
  if (const auto files = Files(false)) files->SetAnswer(answer);
}

void ClientSession::SetDownloadFolder(const std::filesystem::path& folder) {
  if (const auto files = Files(false)) files->SetDownloadFolder(folder);
}

void ClientSession::StopFiles() {
  std::shared_ptr<FileChannel> files;
  {
    std::lock_guard lock(filesLock_);
    filesEnded_ = true;
    files = files_;
  }
  // Its transfers end and their partial files go; the statuses stay readable until the session goes.
  if (files) files->Stop();
}

}  // namespace tvx
