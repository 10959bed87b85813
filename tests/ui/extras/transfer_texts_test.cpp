// The panels' texts and the chat's line breaking, as tables of cases.
#include "ui/extras/transfer_texts.h"

#include <gtest/gtest.h>

#include "foundation/text.h"
#include "ui/extras/text_wrap.h"

namespace tvx::testing {
namespace {

using namespace extras_text;

// One character outside the basic plane as a UTF-16 pair, whatever the width of wchar_t.
const std::wstring kPair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};

// Speed is the byte-size text plus "/s" and is empty at 0; TimeLeft shows whole seconds below 60
// and rounds minutes up from there: 61 s gives 2 min, 3599 s gives 60 min, shown as "1 h 0 min",
// and 3661 s gives 62 min, "1 h 2 min".
TEST(TransferTexts, SpeedAndTimeLeft) {
  EXPECT_EQ(Speed(0), L"");
  EXPECT_EQ(Speed(2 * 1024 * 1024), ByteSizeText(2 * 1024 * 1024) + L"/s");
  struct Case {
    std::uint32_t seconds;
    const wchar_t* text;
  } const cases[] = {{0, L""},           {1, L"1 s left"},        {59, L"59 s left"},        {60, L"1 min left"},
                     {61, L"2 min left"}, {3599, L"1 h 0 min left"},  {3600, L"1 h 0 min left"},  {3661, L"1 h 2 min left"},
                     {90000, L"25 h 0 min left"}};
  for (const Case& c : cases) EXPECT_EQ(TimeLeft(c.seconds), c.text) << c.seconds;
}

// A sending entry is titled "To" with the viewer's name and a receiving one "From" with the peer's
// name; one file is named, more are counted, and the size comes from totalBytes, so the added
// 0-byte file leaves it at 2048.
TEST(TransferTexts, TitleNamesThePeerAndWhat) {
  TransferEntry e;
  e.viewerName = L"Viewer 3";
  e.status.direction = TransferDirection::kSending;
  e.status.files = {{L"report.pdf", 2048}};
  e.status.totalBytes = 2048;
  EXPECT_EQ(TransferTitle(e), L"To Viewer 3: report.pdf (" + ByteSizeText(2048) + L")");
  e.status.peerName = L"Ann";
  e.status.direction = TransferDirection::kReceiving;
  e.status.files.push_back({L"b", 0});
  EXPECT_EQ(TransferTitle(e), L"From Ann: 2 files (" + ByteSizeText(2048) + L")");
}

// Progress is cut, not rounded: 455 of 1000 bytes is 45.5 % and shows as "45 %"; speed and time
// left are appended after two spaces only when they are non-zero.
TEST(TransferTexts, StateLineAndProgress) {
  TransferStatus s;
  s.totalBytes = 1000;
  s.doneBytes = 455;
  struct Case {
    TransferState state;
    TransferDirection direction;
    std::uint32_t speed, left;
    std::wstring message;
    std::wstring text;
  } const cases[] = {
      {TransferState::kWaitingForAnswer, TransferDirection::kSending, 0, 0, L"", L"Waiting for the other side to accept..."},
      {TransferState::kWaitingForDecision, TransferDirection::kReceiving, 0, 0, L"", L"Waiting for your answer..."},
      {TransferState::kRunning, TransferDirection::kSending, 0, 0, L"", L"45 %"},
      {TransferState::kRunning, TransferDirection::kSending, 2048, 30, L"",
       L"45 %  " + ByteSizeText(2048) + L"/s  30 s left"},
      {TransferState::kComplete, TransferDirection::kSending, 0, 0, L"", L"Sent."},
      {TransferState::kComplete, TransferDirection::kReceiving, 0, 0, L"", L"Received."},
      {TransferState::kDeclined, TransferDirection::kSending, 0, 0, L"", L"The files were declined."},
      {TransferState::kCancelled, TransferDirection::kSending, 0, 0, L"", L"The transfer was cancelled."},
      {TransferState::kFailed, TransferDirection::kReceiving, 0, 0,
       L"A file arrived damaged (its check did not match).", L"A file arrived damaged (its check did not match)."},
  };
  for (const Case& c : cases) {
    s.state = c.state;
    s.direction = c.direction;
    s.bytesPerSecond = c.speed;
    s.secondsLeft = c.left;
    s.message = c.message;
    EXPECT_EQ(StateLine(s), c.text) << static_cast<int>(c.state);
  }
  // The loop changed only the state fields, so doneBytes is still 455 here.
  EXPECT_FLOAT_EQ(Progress(s), 0.455f);
  s.doneBytes = 5000;  // a count past the total never overfills the bar
  EXPECT_FLOAT_EQ(Progress(s), 1.0f);
  s.totalBytes = 0;  // an empty file: whole once complete, empty before
  s.state = TransferState::kRunning;
  EXPECT_FLOAT_EQ(Progress(s), 0.0f);
  s.state = TransferState::kComplete;
  EXPECT_FLOAT_EQ(Progress(s), 1.0f);
}

TEST(TransferTexts, ChatTimeAtAnOffset) {
  constexpr std::int64_t kMinute = 60'000'000;
  // Noon on day 19000 after the epoch plus 59.999999 s: minutes are truncated, so it reads 12:00,
  // and an offset of -721 minutes gives 23:59 on the day before.
  const std::int64_t noon = (19'000LL * 24 * 60 + 12 * 60) * kMinute + 59'999'999;  // 12:00:59.999999 UTC
  struct Case {
    std::int64_t micros;
    int offset;
    const wchar_t* text;
  } const cases[] = {{noon, 0, L"12:00"},     {noon, 90, L"13:30"},       {noon, -12 * 60 - 1, L"23:59"},
                     {noon, 14 * 60, L"02:00"}, {0, 0, L"00:00"},          {-1, 0, L"23:59"},
                     {-kMinute, 60, L"00:59"}};
  for (const Case& c : cases) EXPECT_EQ(ChatTime(c.micros, c.offset), c.text) << c.micros << " " << c.offset;
  // Whatever zone the machine is in, its offset has to fall between -12 h and +14 h.
  const int local = LocalUtcOffsetMinutes();
  EXPECT_GE(local, -12 * 60);
  EXPECT_LE(local, 14 * 60);
}

// The notice is "sender: text" capped at 200 units by default: 5 units of prefix plus 300 of text
// gives 197 units and then "...".
TEST(TransferTexts, NotificationIsCutWithoutSplittingACharacter) {
  ChatLine line;
  line.sender = L"Ann";
  line.text = L"short";
  EXPECT_EQ(ChatNotice(line), L"Ann: short");
  line.text = std::wstring(300, L'x');
  const std::wstring cut = ChatNotice(line);
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(cut.substr(197), L"...");
  // A pair that would be split at the cut goes whole to the next side of it.
  line.text = std::wstring(10, L'x');
  line.text += kPair + kPair + kPair;
  // With a cap of 19, 16 units are left before the "...": "Ann: " and ten x's take 15, and the
  // first pair would need units 15 and 16, so the whole pair is dropped and the result is 18 units
  // long.
  const std::wstring emoji = ChatNotice(line, 19);  // the cut at 16 units would end inside the first pair
  EXPECT_EQ(emoji, L"Ann: xxxxxxxxxx...");
}

// Rows break at spaces and drop the space at the break; a word wider than the row is split by
// width; "\r\n" counts as a single break and an empty line between two breaks is kept.
TEST(TextWrap, BreaksAtSpacesInsideLongWordsAndAtLineFeeds) {
  // Every unit is one pixel wide.
  const auto measure = [](std::wstring_view piece) { return static_cast<float>(piece.size()); };
  struct Case {
    std::wstring text;
    float width;
    std::vector<std::wstring> rows;
  } const cases[] = {
      {L"", 10, {L""}},
      {L"hello", 10, {L"hello"}},
      {L"hello world", 11, {L"hello world"}},
      {L"hello world", 10, {L"hello", L"world"}},
      {L"click the blue button", 10, {L"click the", L"blue", L"button"}},
      {L"abcdefghijkl", 5, {L"abcde", L"fghij", L"kl"}},
      {L"one\ntwo", 20, {L"one", L"two"}},
      {L"one\r\n\r\ntwo", 20, {L"one", L"", L"two"}},
      {L"a    b", 3, {L"a", L"b"}},
      {L"x", 0, {L"x"}},  // at least one character a row, never a loop
      {kPair + kPair, 3, {kPair, kPair}},
  };
  // Each pair is 2 units wide, so at width 3 the two pairs go on separate rows and neither is
  // split.
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width, measure), c.rows) << WideToUtf8(c.text);
}

}  // namespace
}  // namespace tvx::testing
