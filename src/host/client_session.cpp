#include "host/client_session.h"

#include <deque>
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "foundation/secure_random.h"
#include "foundation/text.h"
#include "net/message_types.h"

namespace tvx {
namespace {

// The senders sleep until work comes or their queue is closed (Leave and Drop close it); the
// time-out is only a backstop. Each wake-up of an idle viewer's thread costs the host about as much
// as a small send.
constexpr auto kPictureWait = std::chrono::milliseconds(10000);
constexpr auto kPointerWait = std::chrono::milliseconds(10000);

// A batch up to this size the streaming thread sends itself when the viewer's sender is idle
// (typing, a caret, a pointer's trail): waking the sender would cost more than the send. Larger
// ones go to the sender, so a slow viewer never holds up the streaming thread and sealing big
// batches stays spread over the viewers' threads.
constexpr std::size_t kDirectSendBytes = 16 * 1024;

bool SendBytes(Connection& connection, std::uint16_t type, const Bytes& payload, std::uint16_t flags = 0) {
  return connection.SendFrame(type, flags, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

}  // namespace

ClientSession::ClientSession(Identity identity, Neighbours neighbours)
    : identity_(std::move(identity)), n_(neighbours), chatRate_(kChatBurst, kChatPerMinute, NowMicros()) {
  filesTicketMade_ = SecureRandomBytes(filesTicket_.data(), filesTicket_.size());
}

ClientSession::~ClientSession() { End(); }

bool ClientSession::ClaimChannel(bool pointerChannel) {
  // Owed before the streaming loop can see the channel: its first batch is the whole picture, and
  // the welcome (description, monitor list, permissions) goes before it — which also keeps the
  // streaming thread from sending a batch itself before the connection is attached.
  if (!pointerChannel && !pictureArrived_.load()) {
    fullRefresh_.store(true);
    picture_.MarkDue(true, true, true);
  }
  std::atomic<bool>& arrived = pointerChannel ? pointerArrived_ : pictureArrived_;
  if (arrived.exchange(true) || !IsActive()) return false;
  attaching_.fetch_add(1);
  return true;
}

void ClientSession::Attach(bool pointerChannel, Connection& connection, std::uint32_t sendTimeoutMs) {
  if (!IsActive()) {
    connection.Close();
    return;
  }
  Connection& channel = pointerChannel ? pointerConnection_ : pictureConnection_;
  channel.MoveFrom(connection);
  channel.SetReceiveTimeout(0);
  channel.SetSendTimeout(sendTimeoutMs);
  if (pointerChannel) {
    pointerReader_ = std::thread(&ClientSession::PointerReader, this);
    pointerSender_ = std::thread(&ClientSession::PointerSender, this);
  } else {
    pictureSender_ = std::thread(&ClientSession::PictureSender, this);
  }
}

bool ClientSession::TakeJoinAnnouncement() {
  return HasBothChannels() && IsActive() && !joinAnnounced_.exchange(true);
}

void ClientSession::Leave(bool dropped) {
  wantsSound_.store(false);
  active_.store(false);
  pictureConnection_.Shutdown();
  pointerConnection_.Shutdown();
  picture_.Close();
  pointer_.Close();
  if (n_.annotations.RemoveViewer(identity_.id)) n_.events.Raise(ServerEvent::DrawingsChanged, {});

  // Once per viewer, dropped ones included: a pointer channel is read before the other channel
  // comes, so even a viewer that never joined may hold a key.
  if (!inputReleased_.exchange(true)) n_.input.ViewerLeft(identity_.id);

  if (dropped) dropped_.store(true);
  if (departed_.exchange(true) || dropped_.load()) return;
  Log(kLogInfo, L"%s left", EscapeForLog(identity_.name));
  n_.events.Raise(ServerEvent::ViewerLeft, identity_.name);
}

void ClientSession::Drop() {
  dropped_.store(true);
  departed_.store(true);
  active_.store(false);
  // Its senders wake now rather than at their next time-out.
  picture_.Close();
  pointer_.Close();
}

void ClientSession::End() {
  // Its threads end only once it has left.
  if (IsActive()) Leave(false);
  for (std::thread* thread : {&pictureSender_, &pointerReader_, &pointerSender_}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
  }
  pictureConnection_.Close();
  pointerConnection_.Close();
  StopFiles();
}

// --- Picture channel -----------------------------------------------------------------------------

void ClientSession::PictureSender() {
  ThreadCpuCharge cpu(n_.cpu);
  bool saidGoodbye = false;
  PictureQueue::Work work;
  while (IsActive()) {
    if (!picture_.Wait(work, kPictureWait, saidGoodbye)) continue;
    if (work.closed) break;
    if (work.goodbye) {
      const bool sent = SendBytes(pictureConnection_, msg::kHostGoodbye, EncodeHostGoodbye());
      goodbyeSent_.store(true);
      saidGoodbye = true;
      if (!sent) break;
      continue;
    }
    if (!SendPictureWork(work)) {
      Leave(false);
      return;
    }
  }
}

bool ClientSession::SendPictureWork(PictureQueue::Work& work) {
  Connection& c = pictureConnection_;
  if (work.failed) return false;
  bool ok = !work.kept || c.SendKept();
  if (ok && work.description) ok = SendBytes(c, msg::kScreenDescription, Encode(n_.picture.Description()));
  if (ok && work.monitorList) ok = SendBytes(c, msg::kMonitorList, Encode(n_.picture.Monitors()));
  if (ok && work.permissions) ok = SendBytes(c, msg::kPermissions, Encode(Permissions{n_.picture.Permissions()}));
  for (const std::string& text : work.clipboard) {
    if (!ok) break;
    const Bytes payload = Encode(ClipboardText{text});
    if (!payload.empty()) ok = SendBytes(c, msg::kClipboardText, payload);
  }
  if (ok && work.batch) {
    std::vector<Connection::OutgoingFrame> frames;
    std::deque<Bytes> scratch;
    CollectFrames(*work.batch, frames, scratch);
    for (const Connection::OutgoingFrame& frame : frames) {
      if (!ok) break;
      ok = c.SendFrame(frame.type, frame.flags, frame.payload.data(), static_cast<std::uint32_t>(frame.payload.size()));
    }
  }
  return ok;
}

void ClientSession::CollectFrames(const PictureBatch& batch, std::vector<Connection::OutgoingFrame>& frames,
                                  std::deque<Bytes>& scratch) {
  if (!batch.extended) {
    frames.push_back({msg::kTileFrame, batch.complete ? msg::kTileFrameComplete : std::uint16_t{0}, batch.payload});
    return;
  }
  for (const BatchTables& tables : batch.tables) {
    if (!sentTables_.Due(tables)) continue;
    scratch.push_back(Encode(JpegTables{tables.slot, *tables.stream}));
    frames.push_back({kJpegTables, 0, scratch.back()});
  }
  if (!batch.copies.empty()) frames.push_back({kPictureCopies, 0, batch.copies});
  frames.push_back({kPictureRects, 0, batch.payload});
  for (const PictureBatch& next : batch.chained) CollectFrames(next, frames, scratch);
}

void ClientSession::DeliverPicture(PictureBatch batch, TileSet& pending, bool chain) {
  if (batch.Bytes() <= kDirectSendBytes && picture_.StartDirect()) {
    bool sent = false;
    bool kept = false;
    bool failed = false;
    {
      Connection& c = pictureConnection_;
      const std::unique_lock<std::mutex> lock = c.TryLockSending();
      if (lock.owns_lock() && !c.HasKeptLocked()) {
        std::vector<Connection::OutgoingFrame> frames;
        std::deque<Bytes> scratch;
        CollectFrames(batch, frames, scratch);
        const Connection::QuickSend result = c.SendFramesNowLocked(frames);
        sent = true;
        kept = result == Connection::QuickSend::kKept;
        failed = result == Connection::QuickSend::kFailed;
      }
    }
    picture_.EndDirect(kept, failed);
    if (sent) return;
  }
  picture_.HandOver(std::move(batch), pending, chain);
}

// --- Pointer channel -----------------------------------------------------------------------------

void ClientSession::PointerSender() {
  ThreadCpuCharge cpu(n_.cpu);
  PointerQueue::Work work;
  while (IsActive()) {
    if (!pointer_.Wait(work, kPointerWait)) continue;
    if (work.closed) break;
    if (!SendPointerWork(work)) {
      Leave(false);
      return;
    }
  }
}

bool ClientSession::SendPointerWork(PointerQueue::Work& work) {
  Connection& c = pointerConnection_;
  bool ok = true;
  // Chat lines and the like first: they were queued before anything a heartbeat arriving with them
  // asks for, and are small.
  for (const PointerQueue::Message& message : work.extras) {
    if (!ok) break;
    ok = SendBytes(c, message.type, message.payload);
  }
  if (ok && work.echoTick) {
    HeartbeatEcho echo;
    echo.tick = *work.echoTick;
    echo.pictureKbps = n_.picture.Kbps();
    echo.tilesPerSecond = n_.picture.TilesPerSecond();
    ok = SendBytes(c, msg::kHeartbeatEcho, Encode(echo));
  }
  if (ok && work.cursor) ok = SendBytes(c, msg::kHostCursor, Encode(*work.cursor));
  if (ok && work.notice) ok = SendBytes(c, msg::kPointerBusy, Encode(*work.notice));
  // The format always goes before the packets taken with it.
  if (ok && work.soundFormat) ok = SendBytes(c, msg::kSoundFormat, Encode(*work.soundFormat));
  for (const auto& packet : work.sound) {
    if (!ok) break;
    ok = SendBytes(c, msg::kSoundData, *packet);
  }
  return ok;
}

void ClientSession::PointerReader() {
  ThreadCpuCharge cpu(n_.cpu);
  FrameHeader header;
  Bytes payload;
  while (IsActive()) {
    // A frame that breaks the framing ends this viewer's session, and only this one.
    if (!pointerConnection_.ReceiveFrame(header, payload)) {
      if (IsActive()) Leave(false);
      return;
    }
    if (header.type == msg::kViewerGoodbye) {
      Leave(false);
      return;
    }
    HandlePointerMessage(header.type, payload);
  }
}

}  // namespace tvx
