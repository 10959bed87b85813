// What one viewer's pointer channel still has to send: the heartbeat echo, the host's cursor, the
// busy notice, the sound and the extension messages (chat lines and the like), which go in order. Filled by the engine's threads, emptied by the viewer's pointer
// sender; its lock guards only what is here and is never held while anything is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/message_types.h"
#include "net/pointer_messages.h"

namespace tvx {

class PointerQueue {
 public:
  // Sound packets waiting for a viewer that reads slowly; the oldest give way, so such a viewer
  // hears newer sound with gaps, and nobody else waits for it.
  static constexpr std::size_t kMaxQueuedSoundPackets = 8;
  // A viewer hears that the mouse is busy at most this often.
  static constexpr std::uint64_t kNoticeGapMs = 1000;
  // Extension messages waiting for a viewer that does not read; beyond it the oldest give way (a
  // viewer that far behind is soon dropped by its send time-out anyway).
  static constexpr std::size_t kMaxQueuedExtras = 512;

  struct Message {
    std::uint16_t type = 0;
    Bytes payload;
  };

  struct Work {
    bool closed = false;
    std::optional<std::uint64_t> echoTick;
    std::optional<HostCursor> cursor;
    std::optional<PointerBusyNotice> notice;
    std::optional<SoundFormat> soundFormat;  // always sent before the packets taken with it
    std::deque<std::shared_ptr<const Bytes>> sound;
    std::deque<Message> extras;  // in the order they were queued
  };

  // Waits up to `wait` for work; false when none came.
  bool Wait(Work& work, std::chrono::milliseconds wait);

  // Each wakes the sender; all of them do nothing once the queue is closed.
  void Echo(std::uint64_t tick);
  void Cursor(const HostCursor& cursor);
  // False when the last notice was filled less than kNoticeGapMs before `nowMs`.
  bool Notice(const PointerBusyNotice& notice, std::uint64_t nowMs);
  // Packets still waiting may belong to an earlier capture: they are dropped.
  void SoundFormatChanged(const SoundFormat& format);
  void SoundPacket(std::shared_ptr<const Bytes> packet);
  void ClearSound();
  // False when the queue is closed; the oldest waiting extension message gives way when full.
  bool Extra(std::uint16_t type, Bytes payload);
  std::size_t QueuedSoundPackets() const;
  // Drops what waits and wakes the sender for good.
  void Close();

 private:
  bool ReadyLocked() const;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool closed_ = false;
  bool echoDue_ = false;
  std::uint64_t echoTick_ = 0;
  bool cursorDue_ = false;
  HostCursor cursor_;
  bool noticeDue_ = false;
  PointerBusyNotice notice_;
  std::optional<std::uint64_t> noticeStampMs_;  // when the last busy notice was filled
  bool soundFormatDue_ = false;
  SoundFormat soundFormat_;
  // Whole sound payloads, shared by every listener of the packet.
  std::deque<std::shared_ptr<const Bytes>> soundPackets_;
  std::deque<Message> extras_;
};

}  // namespace tvx
