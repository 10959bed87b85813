#include "host/picture_queue.h"

#include <utility>

namespace tvx {

bool PictureQueue::ReadyLocked(bool saidGoodbye) const {
  if (closed_ || goodbyeRequested_) return true;
  if (direct_) return false;
  if (keptDue_ || failed_) return true;
  return !saidGoodbye && (outbox_.full() || descriptionDue_ || monitorListDue_ || permissionsDue_ ||
                          !clipboard_.empty());
}

bool PictureQueue::Wait(Work& work, std::chrono::milliseconds wait, bool saidGoodbye) {
  work = Work{};
  std::unique_lock lock(lock_);
  senderBusy_ = false;
  if (!wake_.wait_for(lock, wait, [&] { return ReadyLocked(saidGoodbye); })) return false;
  senderBusy_ = true;
  std::swap(work.kept, keptDue_);
  std::swap(work.failed, failed_);
  if (closed_) {
    work.closed = true;
    return true;
  }
  if (goodbyeRequested_) {
    goodbyeRequested_ = false;
    goodbyeTaken_ = true;
    work.goodbye = true;
    return true;
  }
  work.batch = outbox_.Take();
  std::swap(work.description, descriptionDue_);
  std::swap(work.monitorList, monitorListDue_);
  std::swap(work.permissions, permissionsDue_);
  work.clipboard.swap(clipboard_);
  return true;
}

bool PictureQueue::StartDirect() {
  std::lock_guard lock(lock_);
  if (closed_ || senderBusy_ || direct_ || goodbyeRequested_ || goodbyeTaken_ || ReadyLocked(false)) return false;
  direct_ = true;
  return true;
}

void PictureQueue::EndDirect(bool kept, bool failed) {
  bool wake = false;
  {
    std::lock_guard lock(lock_);
    direct_ = false;
    keptDue_ = keptDue_ || kept;
    failed_ = failed_ || failed;
    // Only when there is work: an idle sender woken for nothing costs what the direct send saved.
    wake = ReadyLocked(false);
  }
  if (wake) wake_.notify_all();
}

void PictureQueue::MarkDue(bool description, bool monitorList, bool permissions) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    descriptionDue_ = descriptionDue_ || description;
    monitorListDue_ = monitorListDue_ || monitorList;
    permissionsDue_ = permissionsDue_ || permissions;
  }
  wake_.notify_all();
}

void PictureQueue::AddClipboard(const std::string& utf8) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    if (clipboard_.size() >= kMaxQueuedClipboards) clipboard_.pop_front();
    clipboard_.push_back(utf8);
  }
  wake_.notify_all();
}

void PictureQueue::RequestGoodbye() {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    goodbyeRequested_ = true;
  }
  wake_.notify_all();
}

void PictureQueue::ResetPicture() {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    outbox_.Clear();
    descriptionDue_ = true;
    monitorListDue_ = true;
  }
  wake_.notify_all();
}

bool PictureQueue::OutboxFull() const {
  std::lock_guard lock(lock_);
  return outbox_.full();
}

TileSet PictureQueue::WaitingTiles() const {
  std::lock_guard lock(lock_);
  return outbox_.waiting();
}

bool PictureQueue::CanChain() const {
  std::lock_guard lock(lock_);
  return outbox_.CanChain();
}

bool PictureQueue::HandOver(PictureBatch batch, TileSet& pending, bool chain) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    outbox_.HandOver(std::move(batch), pending, chain);
  }
  wake_.notify_all();
  return true;
}

void PictureQueue::Close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    outbox_.Clear();
    clipboard_.clear();
  }
  wake_.notify_all();
}

}  // namespace tvx
