#include "transfer/transfer_status.h"

#include <gtest/gtest.h>

#include "foundation/text.h"
#include "transfer/chat_line.h"
#include "transfer/rate_meter.h"
#include "transfer/stream_hash.h"

namespace tvx {
namespace {

TEST(TransferStatusTest, ByteSizes) {
  const std::pair<std::uint64_t, const wchar_t*> cases[] = {
      {0, L"0 bytes"},          {1, L"1 byte"},           {512, L"512 bytes"},
      {1023, L"1023 bytes"},    {1024, L"1.0 KB"},        {14 * 1024 + 300, L"14 KB"},
      {3355443, L"3.2 MB"},     {1048575, L"1.0 MB"},     {5ull << 30, L"5.0 GB"},
      {64ull << 30, L"64 GB"},  {3ull << 40, L"3.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

TEST(TransferStatusTest, OfferPrompt) {
  TransferStatus status;
  status.peerName = L"Ana";
  status.files = {{L"a.txt", 512}};
  status.totalBytes = 512;
  EXPECT_EQ(OfferPrompt(status), L"Ana wants to send you 1 file (512 bytes)");
  status.files.push_back({L"b.bin", 3355443 - 512});
  status.totalBytes = 3355443;
  EXPECT_EQ(OfferPrompt(status), L"Ana wants to send you 2 files (3.2 MB)");
}

TEST(TransferStatusTest, FinishedStates) {
  const std::pair<TransferState, bool> cases[] = {
      {TransferState::kWaitingForAnswer, false}, {TransferState::kWaitingForDecision, false},
      {TransferState::kRunning, false},          {TransferState::kComplete, true},
      {TransferState::kDeclined, true},          {TransferState::kCancelled, true},
      {TransferState::kFailed, true},
  };
  for (const auto& [state, finished] : cases) EXPECT_EQ(TransferFinished(state), finished);
}

TEST(ChatLineTest, TextLimitsCountUtf16Units) {
  const std::wstring emoji = Utf8ToWide("\xF0\x9F\x98\x80");  // two UTF-16 units
  std::wstring full;
  for (int i = 0; i < 2048; ++i) full += emoji;
  const std::pair<std::wstring, bool> cases[] = {
      {L"", false},
      {L"x", true},
      {std::wstring(4096, L'a'), true},
      {std::wstring(4097, L'a'), false},
      {full, true},          // 4,096 units in 2,048 characters
      {full + L"a", false},  // 4,097 units
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(ValidChatText(text), valid) << text.size();
}

TEST(RateMeterTest, SpeedAndTimeLeft) {
  RateMeter meter;
  EXPECT_EQ(meter.BytesPerSecond(), 0u);
  meter.Add(0, 0);
  EXPECT_EQ(meter.BytesPerSecond(), 0u);
  EXPECT_EQ(meter.SecondsLeft(1000), 0u);  // unknown until there is a speed
  for (int i = 1; i <= 8; ++i) meter.Add(i * 500'000, static_cast<std::uint64_t>(i) * 500'000);
  EXPECT_EQ(meter.BytesPerSecond(), 1'000'000u);
  EXPECT_EQ(meter.SecondsLeft(2'500'000), 3u);  // rounded up
  // Only the last few seconds count: a stall shows at once, not diluted by the fast start.
  for (int i = 9; i <= 16; ++i) meter.Add(i * 500'000, 4'000'000);
  EXPECT_EQ(meter.BytesPerSecond(), 0u);
  // Samples closer than a quarter second keep the latest progress without growing the history.
  for (int i = 0; i < 1000; ++i) meter.Add(8'000'001 + i, 4'000'000 + static_cast<std::uint64_t>(i));
  EXPECT_GT(meter.BytesPerSecond(), 0u);
}

TEST(StreamHashTest, PiecesMatchTheWhole) {
  // BLAKE2b-256 of "abc" (RFC 7693's input with a 32-byte output).
  const StreamHash::Digest abc = {0xbd, 0xdd, 0x81, 0x3c, 0x63, 0x42, 0x39, 0x72, 0x31, 0x71, 0xef,
                                  0x3f, 0xee, 0x98, 0x57, 0x9b, 0x94, 0x96, 0x4e, 0x3b, 0xb1, 0xcb,
                                  0x3e, 0x42, 0x72, 0x62, 0xc8, 0xc0, 0x68, 0xd5, 0x23, 0x19};
  StreamHash hash;
  const std::uint8_t text[] = {'a', 'b', 'c'};
  hash.Add(text, 1);
  hash.Add(text + 1, 0);
  hash.Add(text + 1, 2);
  EXPECT_EQ(hash.Finish(), abc);
  // Finish starts again: the same bytes give the same digest.
  hash.Add(text, 3);
  EXPECT_EQ(hash.Finish(), abc);
  EXPECT_NE(hash.Finish(), abc);  // nothing added: the empty input's digest
}

}  // namespace
}  // namespace tvx
