// The session's chat on the host: every line stamped with one sequence and the host's clock, kept
// in memory only (never on disk) so the home window can show them all. The host's own person and
// every viewer with the extras see the same lines in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/chat_line.h"

namespace tvx {

class ChatRoom {
 public:
  // The home window shows at most this many; older lines are forgotten.
  static constexpr std::size_t kKeptLines = 1000;

  // Stamps a line (the next sequence, `nowMicros`) and keeps it. `senderId` 0 is the person at the
  // host, whose lines are its own (`mine`).
  ChatLine Add(std::uint32_t senderId, const std::wstring& sender, const std::wstring& text, std::int64_t nowMicros);
  std::vector<ChatLine> Lines() const;
  // A new share starts with no lines; the sequence goes on, so no viewer sees a number twice.
  void Clear();

 private:
  mutable std::mutex lock_;
  std::uint32_t nextSequence_ = 1;
  std::deque<ChatLine> lines_;
};

}  // namespace tvx
