// What one viewer's picture channel still has to send, filled by the engine's threads and emptied
// by the viewer's picture sender. Its lock guards only what is here and is never held while
// anything is sent or another lock is taken.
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
  };

  // Waits up to `wait` for work; false when none came. After the goodbye (`saidGoodbye`) only
  // the close counts.
  bool Wait(Work& work, std::chrono::milliseconds wait, bool saidGoodbye);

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
};

}  // namespace tvx
