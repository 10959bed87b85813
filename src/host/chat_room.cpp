#include "host/chat_room.h"

namespace tvx {

ChatLine ChatRoom::Add(std::uint32_t senderId, const std::wstring& sender, const std::wstring& text,
                       std::int64_t nowMicros) {
  std::lock_guard lock(lock_);
  ChatLine line{nextSequence_++, nowMicros, senderId, sender, text, senderId == 0};
  lines_.push_back(line);
  if (lines_.size() > kKeptLines) lines_.pop_front();
  return line;
}

std::vector<ChatLine> ChatRoom::Lines() const {
  std::lock_guard lock(lock_);
  return {lines_.begin(), lines_.end()};
}

void ChatRoom::Clear() {
  std::lock_guard lock(lock_);
  lines_.clear();
}

}  // namespace tvx
