// What one viewer's picture channel still has to send, filled by the engine's threads and emptied
// by the viewer's picture sender. Its lock guards only what is here and is never held while
// anything is sent or another lock is taken.
//
// It also says whose turn it is to send: the streaming thread may send a small batch itself
// (StartDirect .. EndDirect) while the sender is idle and nothing waits, since waking the sender
// costs more than such a send; the sender takes no work meanwhile, and the streaming thread never
// sends while the sender holds work, so the picture's order holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "host/batch_builder.h"

namespace tvx {

class PictureQueue {
 public:
  static constexpr std::size_t kMaxQueuedClipboards = 4;

  // One wake-up's worth of work, taken all at once.
  struct Work {
    bool closed = false;
    bool goodbye = false;  // only this; the rest waits for the next call
    std::optional<PictureBatch> batch;
    bool description = false;
    bool monitorList = false;
    bool permissions = false;
    std::deque<std::string> clipboard;
    bool kept = false;    // a direct send left bytes in the connection: send them
    bool failed = false;  // a direct send failed: the connection is lost
  };

  // Waits up to `wait` for work; false when none came. After the goodbye (`saidGoodbye`) only
  // the close counts. The work taken is the sender's until its next call.
  bool Wait(Work& work, std::chrono::milliseconds wait, bool saidGoodbye);

  // True when the caller may send now itself: the sender holds no work, nothing waits, the queue
  // is open and no goodbye was asked for. The caller then ends its turn with EndDirect, saying
  // whether bytes stayed in the connection (the sender is woken to send them) or the send failed.
  bool StartDirect();
  void EndDirect(bool kept, bool failed);

  // Each wakes the sender; all of them do nothing once the queue is closed.
  void MarkDue(bool description, bool monitorList, bool permissions);
  // The oldest text gives way when kMaxQueuedClipboards wait.
  void AddClipboard(const std::string& utf8);
  void RequestGoodbye();
  // A new picture: the waiting batch belongs to the old one, and the description and the monitor
  // list are owed anew.
  void ResetPicture();
  bool OutboxFull() const;
  // The tiles of the batch still waiting (none when the outbox is empty).
  TileSet WaitingTiles() const;
  // Hands over the streaming thread's batch; `pending` takes back an unsent batch's tiles. False
  // when the queue is closed.
  bool HandOver(PictureBatch batch, TileSet& pending, bool chain = false);
  bool CanChain() const;
  // Drops what waits and wakes the sender for good.
  void Close();

 private:
  bool ReadyLocked(bool saidGoodbye) const;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool closed_ = false;
  PictureOutbox outbox_;
  bool descriptionDue_ = false;
  bool monitorListDue_ = false;
  bool permissionsDue_ = false;
  bool goodbyeRequested_ = false;
  std::deque<std::string> clipboard_;
  bool senderBusy_ = false;    // the sender took work and has not asked for more
  bool direct_ = false;        // another thread is sending
  bool goodbyeTaken_ = false;  // no picture follows the goodbye
  bool keptDue_ = false;
  bool failed_ = false;
};

}  // namespace tvx
