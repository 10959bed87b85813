/*
 * Checks the host's chat room: each added line takes the next sequence number, a line from person
 * 0 is marked as the host's own, and only the newest kKeptLines lines are kept, with numbering
 * that continues after Clear.
 */
#include "host/chat_room.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(ChatRoom, StampsLinesInOrderAndMarksThePersonAtTheHostsOwn) {
  ChatRoom room;
  const ChatLine a = room.Add(0, L"Host", L"hi", 1000);
  const ChatLine b = room.Add(3, L"Ann", L"hello", 2000);
  EXPECT_EQ(a.sequence + 1, b.sequence);
  EXPECT_TRUE(a.mine);
  EXPECT_FALSE(b.mine);
  EXPECT_EQ(b.timeMicros, 2000);
  EXPECT_EQ(b.sender, L"Ann");
  EXPECT_EQ(room.Lines(), (std::vector<ChatLine>{a, b}));
}

TEST(ChatRoom, KeepsTheNewestLinesAndNeverReusesANumberAfterClear) {
  ChatRoom room;
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < ChatRoom::kKeptLines + 5; ++i) last = room.Add(1, L"v", L"x", 0).sequence;
  const std::vector<ChatLine> lines = room.Lines();
  ASSERT_EQ(lines.size(), ChatRoom::kKeptLines);
  // Numbering starts at 1 here, so after kKeptLines + 5 additions the five oldest lines are gone
  // and the first kept line is number 6.
  EXPECT_EQ(lines.front().sequence, 6u);
  EXPECT_EQ(lines.back().sequence, last);
  room.Clear();
  EXPECT_TRUE(room.Lines().empty());
  EXPECT_EQ(room.Add(1, L"v", L"y", 0).sequence, last + 1);
}

}  // namespace
}  // namespace tvx
