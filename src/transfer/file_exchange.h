// The rules of one files connection, both directions, without threads or sockets: messages and
// our person's decisions go in, messages to send and transfer statuses come out. The disk is
// reached through a FileStore.
//
// Sending: an offer waits for the answer; once accepted its files stream in order, each in chunks
// of up to 64 KiB and ended by its hash, while at most 4 MiB are unacknowledged by the receiver's
// progress; the receiver's "complete" finishes it. Receiving: an offer waits for our person;
// once accepted each file is written as a partial file, hashed as it arrives, checked at its end
// and only then put in place. A transfer that breaks a rule ends alone, with its reason sent to
// the other side and its partial file removed; a frame that cannot be read at all ends the
// connection (Receive returns false).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/transfer_messages.h"
#include "transfer/file_store.h"
#include "transfer/rate_meter.h"
#include "transfer/stream_hash.h"
#include "transfer/transfer_status.h"

namespace tvx {

inline constexpr std::uint64_t kSendWindowBytes = 4u << 20;
inline constexpr std::uint64_t kProgressStepBytes = 256u << 10;
// Offers from the other side waiting for a decision or running at once; more are declined.
inline constexpr std::size_t kMaxOpenIncomingOffers = 16;
// Finished transfers kept for the statuses; the oldest go when a new offer comes.
inline constexpr std::size_t kMaxFinishedTransfers = 64;

struct OutgoingFrame {
  std::uint16_t type = 0;
  Bytes payload;
};

struct OfferedFile {
  std::filesystem::path path;
  std::wstring name;  // as the other side will see it
  std::uint64_t size = 0;
};

class FileExchange {
 public:
  FileExchange(FileStore& store, std::wstring localName, std::filesystem::path downloadFolder);
  ~FileExchange();
  FileExchange(const FileExchange&) = delete;
  FileExchange& operator=(const FileExchange&) = delete;

  void SetDownloadFolder(std::filesystem::path folder) { downloadFolder_ = std::move(folder); }
  // Whom our offers go to, for their statuses.
  void SetPeerName(std::wstring name) { peerName_ = std::move(name); }
  // Unset: our person decides each offer; true/false: every new offer is accepted/declined at once.
  void SetAutoAnswer(std::optional<bool> answer) { autoAnswer_ = answer; }

  // Queues an offer of `files` (each checked by the caller to exist and be readable). Returns its
  // number, or 0 with `error` set when it breaks the limits (count, total, name length).
  std::uint32_t Offer(std::vector<OfferedFile> files, std::wstring& error);
  // Our person's decision on an offer waiting for one; false when there is none such.
  bool Answer(std::uint32_t offer, bool accept);
  void Cancel(TransferDirection direction, std::uint32_t offer);
  // The connection is gone: every unfinished transfer fails, partial files removed, nothing queued.
  void ConnectionLost();

  // One frame from the other side. False when it cannot be read: the connection is to end.
  bool Receive(std::uint16_t type, ByteSpan payload);

  // The next frame to send: answers, cancels and progress first, then the data of the oldest
  // running offer within its window. False when nothing is to be sent now.
  bool NextFrame(OutgoingFrame& out);

  // Records the running transfers' progress for their speed and time left.
  void Tick(std::int64_t nowMicros);

  std::vector<TransferStatus> Statuses() const;
  // True once after any transfer's state changed (offered, answered, finished) / its bytes moved.
  bool TakeStateChanged();
  bool TakeProgressChanged();
  // Bytes held in queued frames, for the callers that bound their memory.
  std::size_t QueuedBytes() const { return queuedBytes_; }

 private:
  struct Sending;
  struct Receiving;

  void Queue(std::uint16_t type, Bytes payload);
  void ReceiveOffer(const FileOffer& offer);
  void ReceiveAnswer(const FileAnswer& answer);
  void ReceiveChunk(const FileChunk& chunk);
  void ReceiveEnd(const FileEnd& end);
  void ReceiveCancel(const FileCancel& cancel);
  void ReceiveProgress(const FileProgress& progress);
  void ReceiveComplete(const FileComplete& complete);
  bool NextData(Sending& sending, OutgoingFrame& out);
  bool OpenPartial(Receiving& receiving);
  void ReportProgress(Receiving& receiving, bool always);
  void EndSending(Sending& sending, TransferState state, std::uint32_t reason, bool tell);
  void EndReceiving(Receiving& receiving, TransferState state, std::uint32_t reason, bool tell);
  Receiving* FindReceiving(std::uint32_t offer);
  Sending* FindSending(std::uint32_t offer);
  void ForgetOldFinished();

  FileStore& store_;
  std::wstring localName_;
  std::wstring peerName_;
  std::filesystem::path downloadFolder_;
  std::optional<bool> autoAnswer_;
  std::uint32_t nextOffer_ = 1;
  std::uint64_t created_ = 0;
  std::map<std::uint32_t, std::unique_ptr<Sending>> sending_;
  std::map<std::uint32_t, std::unique_ptr<Receiving>> receiving_;
  std::deque<OutgoingFrame> queue_;
  std::size_t queuedBytes_ = 0;
  bool stateChanged_ = false;
  bool progressChanged_ = false;
};

}  // namespace tvx
