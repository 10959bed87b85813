// One admitted viewer: its two connections, the threads that write and read them, what each still
// has to send, its picture state and the handlers of its pointer-channel messages. It reaches the
// rest of the host only through the neighbours it was given, so it can run alone with fakes.
//
// Threads: the picture sender, the pointer sender and the pointer reader, each started when its
// channel is attached and joined by End(); a files channel, when the viewer has one, runs its own
// threads and is stopped by End(). The streaming thread sends small picture batches itself while
// the picture sender is idle (DeliverPicture). The session's own locks are those of its two queues
// and the files lock, which guards which files channel it has and is held only to make it (asking
// the extras hub for its options) and to attach its connection; no lock of the session is held
// while a byte is sent or the files channel is otherwise used.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_cpu.h"
#include "foundation/token_bucket.h"
#include "host/picture_queue.h"
#include "host/pointer_queue.h"
#include "host/session_neighbours.h"
#include "media/tile_set.h"
#include "net/connection.h"
#include "net/picture_form_messages.h"
#include "net/transfer_messages.h"
#include "transfer/file_channel.h"

namespace tvx {

class ClientSession {
 public:
  struct Identity {
    std::uint32_t id = 0;
    std::uint64_t nonce = 0;
    std::wstring address;  // "relay" for a connection that came through a relay
    std::wstring name;
    std::uint32_t colour = 0;
    std::int64_t createdMicros = 0;
  };

  // Every neighbour outlives the session.
  struct Neighbours {
    PictureSource& picture;
    InputGate& input;
    ViewerAnnotations& annotations;
    SoundFeed& sound;
    SessionEvents& events;
    ThreadCpuAccount* cpu = nullptr;  // charged by the session's threads
    ExtrasHub* extras = nullptr;      // none: chat and files are never offered
  };

  ClientSession(Identity identity, Neighbours neighbours);
  // Ends the session as End() does.
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  const Identity& identity() const { return identity_; }
  std::uint32_t id() const { return identity_.id; }
  const std::wstring& name() const { return identity_.name; }

  // Admission, in three steps so that the claim can be made under the caller's lock: Claim takes
  // the channel (false when it was taken already or the session ended), Attach moves the greeted
  // connection in and starts its threads, FinishAttach lets the session be ended again. Only a
  // session with no attach in progress may be ended.
  bool ClaimChannel(bool pointerChannel);
  void Attach(bool pointerChannel, Connection& connection, std::uint32_t sendTimeoutMs);
  void FinishAttach() { attaching_.fetch_sub(1); }
  // True once, for the caller that finds both channels attached; it announces the viewer, then
  // calls MarkJoined, so that nobody counts the viewer before its arrival was told.
  bool TakeJoinAnnouncement();
  void MarkJoined() { joined_.store(true); }
  bool IsJoined() const { return joined_.load(); }

  // The departure: shuts both connections down, drops what waits, lets go of the viewer's
  // drawings and input and, unless it was `dropped` (its second channel never came) or has
  // departed already, announces it. Any thread may call it, more than once.
  void Leave(bool dropped);
  // Marks a viewer whose second channel never came, so that it is removed without an announcement.
  void Drop();
  // Leaves first when still active, then joins the session's threads (except the caller's own)
  // and closes its connections.
  void End();

  // Asks the picture sender to say goodbye; GoodbyeSent tells when it has.
  void RequestGoodbye() { picture_.RequestGoodbye(); }
  bool GoodbyeSent() const { return goodbyeSent_.load(); }

  bool IsActive() const { return active_.load(); }
  bool HasPicture() const { return pictureArrived_.load(); }
  bool HasPointer() const { return pointerArrived_.load(); }
  bool HasBothChannels() const { return HasPicture() && HasPointer(); }
  bool IsAttaching() const { return attaching_.load() != 0; }
  bool WasDropped() const { return dropped_.load(); }
  bool WantsSound() const { return wantsSound_.load(); }
  std::uint32_t LatencyMs() const { return latencyMs_.load(); }
  std::uint64_t PictureBytesSent() const { return pictureConnection_.BytesSent(); }

  // Whether the viewer asked for the extended picture messages in its picture channel's greeting;
  // set before that channel is attached, so the streaming thread never sees it change.
  void SetPictureForms(bool on) { pictureForms_.store(on); }
  bool PictureForms() const { return pictureForms_.load(); }

  // Whether the viewer asked for the extras (chat and files) on an encrypted pointer channel; set
  // before that channel is attached.
  void SetExtras(bool on) { extras_.store(on); }
  bool Extras() const { return extras_.load(); }
  // Queues the host's extras message (0xB0) ahead of every other extension message; from then on
  // the viewer may chat and exchange files. False when the session has no extras, has announced
  // them already or is over.
  bool AnnounceExtras(Bytes message);
  bool ExtrasAnnounced() const { return extrasAnnounced_.load(); }
  // Queues an extension message (a chat line) for a session whose extras were announced.
  bool SendExtra(std::uint16_t type, Bytes payload);

  // The files channel. AttachFiles takes a greeted, encrypted third connection when the session is
  // joined, active, announced its extras and has no files connection yet; otherwise it returns
  // false and leaves the connection with the caller.
  // `ticket` is what the connection presented: it must be this session's files ticket.
  bool AttachFiles(std::unique_ptr<Connection>& connection, const FilesTicket& ticket);
  // The secret that the viewer's files channel presents, sent to the viewer only in the sealed
  // 0xB0 (the nonce that pairs the channels travels in clear text).
  const FilesTicket& filesTicket() const { return filesTicket_; }
  bool HasFilesConnection() const;
  // Offers files to this viewer, asking it to open the files channel when it has none yet. The
  // offer number, or 0 with `error` set.
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error);
  void AnswerOffer(std::uint32_t offer, bool accept);
  void CancelTransfer(TransferDirection direction, std::uint32_t offer);
  std::vector<TransferStatus> Transfers() const;
  void SetFileAnswer(FileChannelOptions::Answer answer);
  void SetDownloadFolder(const std::filesystem::path& folder);

  // The picture owed to this viewer. The tile set and TakeFullRefresh belong to the streaming
  // thread; the queues are safe from any thread.
  void RequestFullRefresh() { fullRefresh_.store(true); }
  bool FullRefreshWanted() const { return fullRefresh_.load(); }
  bool TakeFullRefresh() { return fullRefresh_.exchange(false); }
  TileSet& owedTiles() { return owed_; }
  // Of the extended picture: the tiles this viewer has as JPEG, not exactly (the streaming thread's).
  TileSet& lossyTiles() { return lossy_; }
  PictureQueue& pictureQueue() { return picture_; }
  // Hands the streaming thread's batch to the picture channel: a small one is sent at once by the
  // caller when the picture sender is idle and nothing waits before it (never waiting on the
  // viewer: what the socket does not take goes to the sender), anything else waits in the queue,
  // where `pending` takes back the tiles of a batch it replaces.
  void DeliverPicture(PictureBatch batch, TileSet& pending, bool chain);
  PointerQueue& pointerQueue() { return pointer_; }

  // One pointer-channel message; the reader calls it for each frame it receives.
  void HandlePointerMessage(std::uint16_t type, ByteSpan payload);

 private:
  void PictureSender();
  void PointerSender();
  void PointerReader();
  bool SendPictureWork(PictureQueue::Work& work);
  // The frames of a batch in order, viewing its bytes; encoded tables live in `scratch`. Marks the
  // tables it includes as sent, so the frames must then go out.
  void CollectFrames(const PictureBatch& batch, std::vector<Connection::OutgoingFrame>& frames,
                     std::deque<Bytes>& scratch);
  bool SendPointerWork(PointerQueue::Work& work);
  void HandleSoundRequest(ByteSpan payload);
  void HandleAnnotation(std::uint16_t type, ByteSpan payload);
  void HandleControlMouse(ByteSpan payload);
  void HandleChooseMonitor(ByteSpan payload);
  void HandleChatSay(ByteSpan payload);
  // The files channel, made when `make` and there is none yet (never once the session ended).
  std::shared_ptr<FileChannel> Files(bool make);
  void StopFiles();

  const Identity identity_;
  Neighbours n_;

  Connection pictureConnection_;
  Connection pointerConnection_;
  PictureQueue picture_;
  PointerQueue pointer_;

  std::atomic<bool> pictureArrived_{false};
  std::atomic<bool> pointerArrived_{false};
  std::atomic<bool> wantsSound_{false};
  std::atomic<bool> active_{true};
  std::atomic<std::uint32_t> attaching_{0};
  std::atomic<bool> fullRefresh_{false};
  std::atomic<bool> pictureForms_{false};
  std::atomic<std::uint32_t> latencyMs_{0};
  std::atomic<bool> joinAnnounced_{false};
  std::atomic<bool> joined_{false};
  std::atomic<bool> departed_{false};        // the departure was handled (announced or dropped)
  std::atomic<bool> dropped_{false};         // its second channel never came
  std::atomic<bool> inputReleased_{false};   // what its remote input held was let go
  std::atomic<bool> goodbyeSent_{false};
  std::atomic<bool> extras_{false};
  std::atomic<bool> extrasAnnounced_{false};
  FilesTicket filesTicket_{};
  // Chat lines a viewer may say: a burst, then one a second (the pointer reader's).
  static constexpr std::uint32_t kChatBurst = 20;
  static constexpr std::uint32_t kChatPerMinute = 60;
  TokenBucket chatRate_;
  bool filesTicketMade_ = false;  // false only when the system's random source failed

  mutable std::mutex filesLock_;
  std::shared_ptr<FileChannel> files_;  // under filesLock_
  bool filesAttached_ = false;          // under filesLock_
  bool filesEnded_ = false;             // under filesLock_: End() stopped them for good

  TileSet owed_;  // the streaming thread's
  TileSet lossy_;  // the streaming thread's
  // The picture sender's, or the streaming thread's during a direct send (the picture queue hands
  // the turn over).
  JpegTableRecord sentTables_;

  // Started by Attach; joined by End.
  std::thread pictureSender_;
  std::thread pointerReader_;
  std::thread pointerSender_;
};

}  // namespace tvx
