#include "host/pointer_queue.h"

#include <utility>

namespace tvx {

bool PointerQueue::ReadyLocked() const {
  return closed_ || echoDue_ || cursorDue_ || noticeDue_ || soundFormatDue_ || !soundPackets_.empty() || !extras_.empty();
}

bool PointerQueue::Wait(Work& work, std::chrono::milliseconds wait) {
  work = Work{};
  std::unique_lock lock(lock_);
  if (!wake_.wait_for(lock, wait, [&] { return ReadyLocked(); })) return false;
  if (closed_) {
    work.closed = true;
    return true;
  }
  if (std::exchange(echoDue_, false)) work.echoTick = echoTick_;
  if (std::exchange(cursorDue_, false)) work.cursor = cursor_;
  if (std::exchange(noticeDue_, false)) work.notice = notice_;
  if (std::exchange(soundFormatDue_, false)) work.soundFormat = soundFormat_;
  work.sound.swap(soundPackets_);
  work.extras.swap(extras_);
  return true;
}

void PointerQueue::Echo(std::uint64_t tick) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    echoTick_ = tick;
    echoDue_ = true;
  }
  wake_.notify_all();
}

void PointerQueue::Cursor(const HostCursor& cursor) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    cursor_ = cursor;
    cursorDue_ = true;
  }
  wake_.notify_all();
}

bool PointerQueue::Notice(const PointerBusyNotice& notice, std::uint64_t nowMs) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    if (noticeStampMs_ && nowMs < *noticeStampMs_ + kNoticeGapMs) return false;
    notice_ = notice;
    noticeStampMs_ = nowMs;
    noticeDue_ = true;
  }
  wake_.notify_all();
  return true;
}

void PointerQueue::SoundFormatChanged(const SoundFormat& format) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    soundFormat_ = format;
    soundFormatDue_ = true;
    soundPackets_.clear();
  }
  wake_.notify_all();
}

void PointerQueue::SoundPacket(std::shared_ptr<const Bytes> packet) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return;
    if (soundPackets_.size() >= kMaxQueuedSoundPackets) soundPackets_.pop_front();
    soundPackets_.push_back(std::move(packet));
  }
  wake_.notify_all();
}

void PointerQueue::ClearSound() {
  std::lock_guard lock(lock_);
  soundPackets_.clear();
}

bool PointerQueue::Extra(std::uint16_t type, Bytes payload) {
  {
    std::lock_guard lock(lock_);
    if (closed_) return false;
    if (extras_.size() >= kMaxQueuedExtras) extras_.pop_front();
    extras_.push_back(Message{type, std::move(payload)});
  }
  wake_.notify_all();
  return true;
}

std::size_t PointerQueue::QueuedSoundPackets() const {
  std::lock_guard lock(lock_);
  return soundPackets_.size();
}

void PointerQueue::Close() {
  {
    std::lock_guard lock(lock_);
    closed_ = true;
    echoDue_ = false;
    cursorDue_ = false;
    noticeDue_ = false;
    soundFormatDue_ = false;
    soundPackets_.clear();
    extras_.clear();
  }
  wake_.notify_all();
}

}  // namespace tvx
