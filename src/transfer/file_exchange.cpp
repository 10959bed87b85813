/*
 * Holds every rule of file transfers over one connection; it takes no lock, and FileChannel calls
 * it under its mutex. Sending and Receiving records are keyed by offer number and ordered by a
 * shared creation counter. They carry each transfer from offer through answer, chunks and per-file
 * ends to completion or cancel. Receive dispatches each incoming message to one handler per type.
 * Replies wait in a queue that NextFrame drains before any data, and NextData then cuts data from
 * the oldest running offer, within a send window.
 */
#include "transfer/file_exchange.h"

#include <algorithm>
#include <utility>

#include "foundation/log.h"
#include "foundation/log_limited.h"
#include "foundation/text.h"
#include "transfer/safe_file_name.h"

namespace tvx {
namespace {

// Replies waiting to go out beyond this mean the other side sends but does not read.
constexpr std::size_t kMaxQueuedBytes = 1u << 20;

// Any reason other than cancelled or declined shows as a failure.
TransferState StateForReason(std::uint32_t reason) {
  switch (reason) {
    case kTransferCancelled:
      return TransferState::kCancelled;
    case kTransferDeclined:
      return TransferState::kDeclined;
    default:
      return TransferState::kFailed;
  }
}

}  // namespace

struct FileExchange::Sending {
  // A counter shared with Receiving records gives each transfer its age across both maps, for
  // ordering and pruning.
  std::uint64_t created = 0;
  TransferStatus status;
  std::vector<std::filesystem::path> paths;
  std::uint32_t fileIndex = 0;
  std::uint64_t fileOffset = 0;
  std::unique_ptr<OutgoingFile> reader;
  StreamHash hash;
  // sent counts the file bytes cut into chunks over the whole offer, and acknowledged is the most
  // the receiver has reported. The send window bounds the difference between them.
  std::uint64_t sent = 0;
  std::uint64_t acknowledged = 0;
  // Set once the last FileEnd is out; only then may a FileComplete finish the offer.
  bool allSent = false;
  RateMeter rate;
};

struct FileExchange::Receiving {
  std::uint64_t created = 0;
  TransferStatus status;
  std::vector<std::wstring> names;  // safe plain names
  std::uint32_t fileIndex = 0;
  std::uint64_t fileOffset = 0;
  std::unique_ptr<IncomingFile> partial;
  StreamHash hash;
  // The doneBytes value last told to the sender in a FileProgress.
  std::uint64_t reported = 0;
  RateMeter rate;
};

FileExchange::FileExchange(FileStore& store, std::wstring localName, std::filesystem::path downloadFolder)
    : store_(store), localName_(std::move(localName)), downloadFolder_(std::move(downloadFolder)) {}

FileExchange::~FileExchange() = default;

void FileExchange::Queue(std::uint16_t type, Bytes payload) {
  // queuedBytes_ counts only payload bytes, and NextFrame lowers it as frames leave, so Receive
  // can detect a peer that never reads.
  queuedBytes_ += payload.size();
  queue_.push_back(OutgoingFrame{type, std::move(payload)});
}

std::uint32_t FileExchange::Offer(std::vector<OfferedFile> files, std::wstring& error) {
  if (files.empty()) {
    error = L"Choose at least one file to send.";
    return 0;
  }
  if (files.size() > kOfferMaxFiles) {
    error = L"At most 1,000 files can be sent at once.";
    return 0;
  }
  FileOffer message;
  message.sender = WideToUtf8(localName_);
  std::uint64_t total = 0;
  for (const OfferedFile& file : files) {
    // total never exceeds kOfferMaxBytes, so this subtraction cannot wrap, and comparing this way
    // cannot overflow the way total + size could.
    if (file.size > kOfferMaxBytes - total) {
      error = L"At most 64 GB can be sent at once.";
      return 0;
    }
    total += file.size;
    std::string name = WideToUtf8(file.name);
    // The length is checked in UTF-8 bytes, the form in which the name is sent.
    if (name.empty() || name.size() > kOfferNameMaxBytes) {
      error = FormatText(L"The name of %s is too long to send.", file.name);
      return 0;
    }
    message.files.push_back({file.size, std::move(name)});
  }
  message.totalBytes = total;
  // A number is taken only after every file has passed the checks, so a refused offer uses none.
  message.offer = nextOffer_++;
  ForgetOldFinished();

  auto sending = std::make_unique<Sending>();
  sending->created = ++created_;
  sending->status.offer = message.offer;
  sending->status.direction = TransferDirection::kSending;
  sending->status.state = TransferState::kWaitingForAnswer;
  sending->status.peerName = peerName_;
  sending->status.totalBytes = total;
  for (OfferedFile& file : files) {
    sending->status.files.push_back({file.name, file.size});
    sending->paths.push_back(std::move(file.path));
  }
  Queue(kFileOffer, Encode(message));
  sending_[message.offer] = std::move(sending);
  stateChanged_ = true;
  return message.offer;
}

bool FileExchange::Answer(std::uint32_t offer, bool accept) {
  Receiving* receiving = FindReceiving(offer);
  // Only an undecided offer can be answered. A second answer, or one after a cancel, does nothing
  // and returns false.
  if (receiving == nullptr || receiving->status.state != TransferState::kWaitingForDecision) return false;
  // The answer is queued before the file is created. If creation fails, the FileCancel from
  // EndReceiving follows the acceptance.
  Queue(kFileAnswer, Encode(FileAnswer{offer, accept}));
  stateChanged_ = true;
  if (!accept) {
    receiving->status.state = TransferState::kDeclined;
    receiving->status.message = TransferReasonText(kTransferDeclined);
    return true;
  }
  receiving->status.state = TransferState::kRunning;
  // The folder is the one set at acceptance, which may differ from the one shown when the offer
  // arrived.
  receiving->status.folder = downloadFolder_;
  // Its result is not passed on: a failed create has already ended the transfer, and the answer
  // still counts as given.
  OpenPartial(*receiving);
  return true;
}

void FileExchange::Cancel(TransferDirection direction, std::uint32_t offer) {
  if (direction == TransferDirection::kSending) {
    if (Sending* sending = FindSending(offer); sending != nullptr && !TransferFinished(sending->status.state)) {
      EndSending(*sending, TransferState::kCancelled, kTransferCancelled, true);
    }
  } else if (Receiving* receiving = FindReceiving(offer);
             receiving != nullptr && !TransferFinished(receiving->status.state)) {
    // Declining is the answer to an offer not yet decided; cancelling one does the same.
    if (receiving->status.state == TransferState::kWaitingForDecision) {
      Answer(offer, false);
      return;
    }
    EndReceiving(*receiving, TransferState::kCancelled, kTransferCancelled, true);
  }
}

void FileExchange::ConnectionLost() {
  // The queue is dropped first, and nothing is told, because no connection is left to carry it.
  queue_.clear();
  queuedBytes_ = 0;
  for (auto& [offer, sending] : sending_) {
    if (!TransferFinished(sending->status.state)) EndSending(*sending, TransferState::kFailed, kTransferConnectionLost, false);
  }
  for (auto& [offer, receiving] : receiving_) {
    if (!TransferFinished(receiving->status.state)) {
      EndReceiving(*receiving, TransferState::kFailed, kTransferConnectionLost, false);
    }
  }
}

bool FileExchange::Receive(std::uint16_t type, ByteSpan payload) {
  // This is checked before decoding. More than 1,048,576 bytes of replies still queued means the
  // peer is not draining them, and false makes the reader end the channel.
  if (queuedBytes_ > kMaxQueuedBytes) {
    LogLimited(kLogWarning, L"The other side sends files messages but reads none; the files channel ends");
    return false;
  }
  switch (type) {
    // Each known type must decode. A malformed message returns false, which ends the channel.
    case kFileOffer: {
      FileOffer message;
      if (!Decode(payload, message)) return false;
      ReceiveOffer(message);
      return true;
    }
    case kFileAnswer: {
      FileAnswer message;
      if (!Decode(payload, message)) return false;
      ReceiveAnswer(message);
      return true;
    }
    case kFileChunk: {
      FileChunk message;
      if (!Decode(payload, message)) return false;
      ReceiveChunk(message);
      return true;
    }
    case kFileEnd: {
      FileEnd message;
      if (!Decode(payload, message)) return false;
      ReceiveEnd(message);
      return true;
    }
    case kFileCancel: {
      FileCancel message;
      if (!Decode(payload, message)) return false;
      ReceiveCancel(message);
      return true;
    }
    case kFileProgress: {
      FileProgress message;
      if (!Decode(payload, message)) return false;
      ReceiveProgress(message);
      return true;
    }
    case kFileComplete: {
      FileComplete message;
      if (!Decode(payload, message)) return false;
      ReceiveComplete(message);
      return true;
    }
    default:
      // A later version's message: not ours to judge.
      return true;
  }
}

void FileExchange::ReceiveOffer(const FileOffer& offer) {
  // A reused number gets no reply, and the record already under that number is left as it is.
  if (receiving_.count(offer.offer) != 0) {
    LogLimited(kLogWarning, L"An offer came again under a number already used; it is ignored");
    return;
  }
  ForgetOldFinished();
  auto receiving = std::make_unique<Receiving>();
  receiving->created = ++created_;
  TransferStatus& status = receiving->status;
  status.offer = offer.offer;
  status.direction = TransferDirection::kReceiving;
  status.state = TransferState::kWaitingForDecision;
  status.peerName = Utf8ToWide(offer.sender);
  status.totalBytes = offer.totalBytes;
  status.folder = downloadFolder_;
  stateChanged_ = true;

  // fail keeps the record, marked failed, so the person sees the refused offer and its number
  // stays used. theirs=true tells the other side that the offer is its own.
  const auto fail = [&](std::uint32_t reason) {
    status.state = TransferState::kFailed;
    status.message = TransferReasonText(reason);
    Queue(kFileCancel, Encode(FileCancel{offer.offer, true, reason}));
    receiving_[offer.offer] = std::move(receiving);
    };
  if (!OfferLimitsHold(offer)) return fail(kTransferBadOffer);
  for (const FileOfferEntry& file : offer.files) {
    const std::wstring offered = Utf8ToWide(file.name);
    // The whole offer is refused when cleaning a name leaves nothing, or when the offered name
    // would reach outside the folder.
    std::wstring safe = SafeFileName(offered);
    if (safe.empty() || NameLeavesFolder(offered)) {
      // Names already listed are dropped, so a refused offer shows no files.
      status.files.clear();
      return fail(kTransferBadName);
    }
    status.files.push_back({safe, file.size});
    receiving->names.push_back(std::move(safe));
  }

  std::size_t open = 0;
  // This is counted before the new record is added. When kMaxOpenIncomingOffers unfinished offers
  // already exist, the new one is declined, and no automatic acceptance applies.
  for (const auto& [number, other] : receiving_) open += TransferFinished(other->status.state) ? 0 : 1;
  receiving_[offer.offer] = std::move(receiving);
  if (open >= kMaxOpenIncomingOffers) {
    LogLimited(kLogWarning, L"Too many file offers at once; a new one is declined");
    Answer(offer.offer, false);
  } else if (autoAnswer_) {
    Answer(offer.offer, *autoAnswer_);
  }
}

void FileExchange::ReceiveAnswer(const FileAnswer& answer) {
  Sending* sending = FindSending(answer.offer);
  // Answers for unknown offers, or for offers no longer waiting for one, are ignored.
  if (sending == nullptr || sending->status.state != TransferState::kWaitingForAnswer) return;
  stateChanged_ = true;
  if (!answer.accept) {
    EndSending(*sending, TransferState::kDeclined, kTransferDeclined, false);
    return;
  }
  // Running makes the offer eligible in NextFrame, so its data starts with the next frame the
  // writer asks for.
  sending->status.state = TransferState::kRunning;
}

bool FileExchange::OpenPartial(Receiving& receiving) {
  const std::uint32_t index = receiving.fileIndex;
  // With no download folder, partial stays null, and the transfer fails as not writable.
  if (!downloadFolder_.empty()) receiving.partial = store_.Create(receiving.status.folder, receiving.names[index]);
  if (!receiving.partial) {
    LogLimited(kLogWarning, L"A received file could not be created in the download folder");
    EndReceiving(receiving, TransferState::kFailed, kTransferNotWritable, true);
    return false;
  }
  return true;
}

void FileExchange::ReceiveChunk(const FileChunk& chunk) {
  Receiving* receiving = FindReceiving(chunk.offer);
  // Chunks already on their way when a transfer ended are no fault of the sender's.
  if (receiving == nullptr || TransferFinished(receiving->status.state)) return;
  // Data must arrive in order: the chunk's file and offset must be exactly where the last chunk
  // ended.
  if (receiving->status.state != TransferState::kRunning || chunk.file != receiving->fileIndex ||
      chunk.offset != receiving->fileOffset) {
    EndReceiving(*receiving, TransferState::kFailed, kTransferOutOfOrder, true);
    return;
  }
  const std::uint64_t declared = receiving->status.files[receiving->fileIndex].size;
  // fileOffset never passes the declared size, so this subtraction cannot wrap. For example, with
  // a declared size of 1,000 and an offset of 900, a 150-byte chunk exceeds the 100 bytes left and
  // fails.
  if (chunk.data.size() > declared - receiving->fileOffset) {
    EndReceiving(*receiving, TransferState::kFailed, kTransferTooMuchData, true);
    return;
  }
  if (!receiving->partial->Write(chunk.data)) {
    LogLimited(kLogWarning, L"A received file could not be written");
    EndReceiving(*receiving, TransferState::kFailed, kTransferNotWritable, true);
    return;
  }
  // The hash covers the file's bytes in the order written, and ReceiveEnd checks it against the
  // sender's.
  receiving->hash.Add(chunk.data.data(), chunk.data.size());
  receiving->fileOffset += chunk.data.size();
  receiving->status.doneBytes += chunk.data.size();
  progressChanged_ = true;
  ReportProgress(*receiving, false);
}

void FileExchange::ReportProgress(Receiving& receiving, bool always) {
  const std::uint64_t done = receiving.status.doneBytes;
  // A FileProgress goes out once doneBytes has grown by kProgressStepBytes since the last one, or,
  // with `always`, whenever it has grown at all. The same count is never sent twice.
  if (done == receiving.reported || (!always && done - receiving.reported < kProgressStepBytes)) return;
  receiving.reported = done;
  Queue(kFileProgress, Encode(FileProgress{receiving.status.offer, done}));
}

void FileExchange::ReceiveEnd(const FileEnd& end) {
  Receiving* receiving = FindReceiving(end.offer);
  if (receiving == nullptr || TransferFinished(receiving->status.state)) return;
  // An end before the declared size is reached, or for another file, means data went missing.
  if (receiving->status.state != TransferState::kRunning || end.file != receiving->fileIndex ||
      receiving->fileOffset != receiving->status.files[receiving->fileIndex].size) {
    EndReceiving(*receiving, TransferState::kFailed, kTransferOutOfOrder, true);
    return;
  }
  if (receiving->hash.Finish() != end.hash) {
    EndReceiving(*receiving, TransferState::kFailed, kTransferDamaged, true);
    return;
  }
  std::filesystem::path saved;
  const bool placed = receiving->partial->Commit(saved);
  receiving->partial.reset();
  if (!placed) {
    LogLimited(kLogWarning, L"A received file could not be put in place");
    EndReceiving(*receiving, TransferState::kFailed, kTransferNotWritable, true);
    return;
  }
  receiving->status.saved.push_back(std::move(saved));
  stateChanged_ = true;
  // A FileProgress with the full count so far lets the sender's acknowledgement catch up at each
  // file's end.
  ReportProgress(*receiving, true);
  receiving->fileOffset = 0;
  // The next file's partial is opened at once. A file of size 0 then receives only a FileEnd,
  // which passes because its offset of 0 equals its size.
  if (++receiving->fileIndex < receiving->names.size()) {
    OpenPartial(*receiving);
    return;
  }
  receiving->status.state = TransferState::kComplete;
  Queue(kFileComplete, Encode(FileComplete{end.offer}));
}

void FileExchange::ReceiveCancel(const FileCancel& cancel) {
  // "Theirs": the other side receives the offer, which is one of ours.
  if (cancel.theirs) {
    Sending* sending = FindSending(cancel.offer);
    if (sending != nullptr && !TransferFinished(sending->status.state)) {
      // The state follows the reason given; tell is false because the other side sent it.
      EndSending(*sending, StateForReason(cancel.reason), cancel.reason, false);
    }
    return;
  }
  Receiving* receiving = FindReceiving(cancel.offer);
  if (receiving != nullptr && !TransferFinished(receiving->status.state)) {
    EndReceiving(*receiving, StateForReason(cancel.reason), cancel.reason, false);
  }
}

void FileExchange::ReceiveProgress(const FileProgress& progress) {
  Sending* sending = FindSending(progress.offer);
  if (sending == nullptr || sending->status.state != TransferState::kRunning) return;
  // Never more than was sent, never backwards: a confused receiver cannot widen the window.
  const std::uint64_t acknowledged = std::min(progress.bytes, sending->sent);
  // Only an increase is taken. For example, with 500 bytes sent, a report of 800 counts as 500,
  // and a later report of 400 is ignored.
  if (acknowledged <= sending->acknowledged) return;
  sending->acknowledged = acknowledged;
  sending->status.doneBytes = acknowledged;
  progressChanged_ = true;
}

void FileExchange::ReceiveComplete(const FileComplete& complete) {
  Sending* sending = FindSending(complete.offer);
  // A FileComplete that arrives before every FileEnd has gone out is ignored.
  if (sending == nullptr || sending->status.state != TransferState::kRunning || !sending->allSent) return;
  sending->status.state = TransferState::kComplete;
  // doneBytes is set to the total, because progress reports may lag behind the completion.
  sending->status.doneBytes = sending->status.totalBytes;
  stateChanged_ = true;
}

bool FileExchange::NextFrame(OutgoingFrame& out) {
  // Queued offers, answers, progress reports and cancels go out before any file data.
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= out.payload.size();
    return true;
  }
  // One offer's data at a time, oldest first: the window then bounds everything in flight.
  Sending* oldest = nullptr;
  for (auto& [offer, sending] : sending_) {
    if (sending->status.state != TransferState::kRunning || sending->allSent) continue;
    if (oldest == nullptr || sending->created < oldest->created) oldest = sending.get();
  }
  // When the oldest offer's window is full, NextData returns false, and no other offer's data is
  // sent either.
  return oldest != nullptr && NextData(*oldest, out);
}

bool FileExchange::NextData(Sending& sending, OutgoingFrame& out) {
  const std::uint64_t size = sending.status.files[sending.fileIndex].size;
  const std::uint64_t left = size - sending.fileOffset;
  // Once all of a file's bytes are out, its FileEnd follows with the hash. A zero-size file gets
  // only this frame and is never opened.
  if (left == 0) {
    FileEnd end{sending.status.offer, sending.fileIndex, sending.hash.Finish()};
    out = OutgoingFrame{kFileEnd, Encode(end)};
    sending.reader.reset();
    sending.fileOffset = 0;
    if (++sending.fileIndex == sending.paths.size()) sending.allSent = true;
    return true;
  }
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkMaxBytes));
  // For example, 900 bytes sent and 400 acknowledged leave 500 in flight. A piece goes out only if
  // 500 + piece stays within kSendWindowBytes; otherwise nothing is sent until a FileProgress
  // arrives.
  if (sending.sent + piece - sending.acknowledged > kSendWindowBytes) return false;
  if (!sending.reader) {
    // Each file is opened only when its first chunk is due, and released when its FileEnd is cut.
    sending.reader = store_.Open(sending.paths[sending.fileIndex]);
    if (!sending.reader) {
      EndSending(sending, TransferState::kFailed, kTransferNotReadable, true);
      // EndSending has just queued a FileCancel, so this call returns a queued frame: that cancel,
      // or one queued before it.
      return NextFrame(out);
    }
  }
  const auto header = EncodeChunkHeader(sending.status.offer, sending.fileIndex, sending.fileOffset);
  Bytes payload(kFileChunkHeaderSize + piece);
  std::copy(header.begin(), header.end(), payload.begin());
  std::size_t got = 0;
  // Read may return fewer bytes than asked, so this loops until the piece is full, the file ends
  // or an error occurs.
  while (got < piece) {
    const std::int64_t read = sending.reader->Read(payload.data() + kFileChunkHeaderSize + got, piece - got);
    if (read <= 0) break;
    got += static_cast<std::size_t>(read);
  }
  if (got < piece) {
    // The file shrank or could not be read: what was announced cannot be sent.
    LogLimited(kLogWarning, L"A file being sent could not be read to its end");
    EndSending(sending, TransferState::kFailed, kTransferNotReadable, true);
    return NextFrame(out);
  }
  sending.hash.Add(payload.data() + kFileChunkHeaderSize, piece);
  sending.fileOffset += piece;
  sending.sent += piece;
  out = OutgoingFrame{kFileChunk, std::move(payload)};
  return true;
}

void FileExchange::EndSending(Sending& sending, TransferState state, std::uint32_t reason, bool tell) {
  sending.status.state = state;
  sending.status.message = TransferReasonText(reason);
  // The rates are zeroed, because Tick no longer updates a finished transfer.
  sending.status.bytesPerSecond = sending.status.secondsLeft = 0;
  sending.reader.reset();
  stateChanged_ = true;
  // tell is false when the other side already knows, or when no connection is left to carry the
  // cancel.
  if (tell) Queue(kFileCancel, Encode(FileCancel{sending.status.offer, false, reason}));
}

void FileExchange::EndReceiving(Receiving& receiving, TransferState state, std::uint32_t reason, bool tell) {
  receiving.status.state = state;
  receiving.status.message = TransferReasonText(reason);
  receiving.status.bytesPerSecond = receiving.status.secondsLeft = 0;
  receiving.partial.reset();  // removes the partial file
  stateChanged_ = true;
  // theirs=true, because from the other side's view this offer is its own sending.
  if (tell) Queue(kFileCancel, Encode(FileCancel{receiving.status.offer, true, reason}));
}

FileExchange::Receiving* FileExchange::FindReceiving(std::uint32_t offer) {
  const auto found = receiving_.find(offer);
  return found == receiving_.end() ? nullptr : found->second.get();
}

FileExchange::Sending* FileExchange::FindSending(std::uint32_t offer) {
  const auto found = sending_.find(offer);
  return found == sending_.end() ? nullptr : found->second.get();
}

void FileExchange::ForgetOldFinished() {
  // Drops finished records, oldest first by `created` across both maps, until at most
  // kMaxFinishedTransfers remain. Unfinished records are never dropped.
  for (;;) {
    std::size_t finished = 0;
    const std::uint64_t* oldest = nullptr;
    bool oldestSending = false;
    std::uint32_t oldestOffer = 0;
    for (const auto& [offer, sending] : sending_) {
      if (!TransferFinished(sending->status.state)) continue;
      ++finished;
      if (oldest == nullptr || sending->created < *oldest) {
        oldest = &sending->created;
        oldestSending = true;
        oldestOffer = offer;
      }
    }
    for (const auto& [offer, receiving] : receiving_) {
      if (!TransferFinished(receiving->status.state)) continue;
      ++finished;
      if (oldest == nullptr || receiving->created < *oldest) {
        oldest = &receiving->created;
        oldestSending = false;
        oldestOffer = offer;
      }
    }
    // Each pass counts afresh and removes one record, so the loop ends once the count is within
    // bounds.
    if (finished <= kMaxFinishedTransfers) return;
    if (oldestSending) sending_.erase(oldestOffer);
    else receiving_.erase(oldestOffer);
  }
}

void FileExchange::Tick(std::int64_t nowMicros) {
  const auto update = [nowMicros](TransferStatus& status, RateMeter& rate) {
    // Only running transfers are measured; the others keep the zero rates set when they ended.
    if (status.state != TransferState::kRunning) return;
    rate.Add(nowMicros, status.doneBytes);
    status.bytesPerSecond = rate.BytesPerSecond();
    status.secondsLeft = rate.SecondsLeft(status.totalBytes - status.doneBytes);
  };
  for (auto& [offer, sending] : sending_) update(sending->status, sending->rate);
  for (auto& [offer, receiving] : receiving_) update(receiving->status, receiving->rate);
}

std::vector<TransferStatus> FileExchange::Statuses() const {
  std::vector<std::pair<std::uint64_t, const TransferStatus*>> ordered;
  for (const auto& [offer, sending] : sending_) ordered.emplace_back(sending->created, &sending->status);
  for (const auto& [offer, receiving] : receiving_) ordered.emplace_back(receiving->created, &receiving->status);
  // The pairs sort by creation number first. Those numbers are unique, so the list runs oldest
  // first across both directions.
  std::sort(ordered.begin(), ordered.end());
  std::vector<TransferStatus> statuses;
  statuses.reserve(ordered.size());
  for (const auto& [created, status] : ordered) statuses.push_back(*status);
  return statuses;
}

// Read and clear, so each change is reported once.
bool FileExchange::TakeStateChanged() { return std::exchange(stateChanged_, false); }
bool FileExchange::TakeProgressChanged() { return std::exchange(progressChanged_, false); }

}  // namespace tvx
