#include "foundation/log_escape.h"

#include <string>

#include <gtest/gtest.h>

namespace tvx {
namespace {

// What a hostile peer puts in a text field, and what the log line must show instead.
TEST(EscapeForLog, BytesFromThePeer) {
  // Each case carries its name in `what`, so a failing expectation says which input broke.
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring shown;
  };
  const Case cases[] = {
      {"plain text passes", "Viewer 7 (Anna)", L"Viewer 7 (Anna)"},
      {"empty", "", L""},
      {"line break forging a second line", "123\r\n[12:00:00.000 INF t1] Admin joined",
       L"123\\x0D\\x0A[12:00:00.000 INF t1] Admin joined"},
      {"terminal escape sequence", "\x1b[2J\x1b]0;title\x07", L"\\x1B[2J\\x1B]0;title\\x07"},
      {"NUL, tab, DEL", std::string("a\0b\tc\x7f", 6), L"a\\x00b\\x09c\\x7F"},
      {"backslash is escaped so an escape cannot be forged", "\\x1B", L"\\x5Cx1B"},
      {"C1 control encoded in UTF-8 (a terminal's CSI)", "a\xC2\x9B" "31m", L"a\\x9B31m"},
      {"C1 NEL, a line break to some readers", "a\xC2\x85" "b", L"a\\x85b"},
      {"raw C1 byte is invalid UTF-8", "a\x9b" "b", L"a\\x9Bb"},
      {"accented letters and symbols pass", "Jos\xC3\xA9 \xE2\x82\xAC", L"Jos\u00E9 \u20AC"},
      {"invalid byte", "a\xFF" "b", L"a\\xFFb"},
      {"overlong slash", "\xC0\xAF", L"\\xC0\\xAF"},
      {"encoded surrogate", "\xED\xA0\x80", L"\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\\xF4\\x90\\x80\\x80"},
      {"cut short at the end", "ab\xE2\x82", L"ab\\xE2\\x82"},
      {"line separator", "a\xE2\x80\xA8" "b", L"a\\u2028b"},
      {"right-to-left override", "exe.\xE2\x80\xAEtxt", L"exe.\\u202Etxt"},
      {"direction isolate", "\xE2\x81\xA6x", L"\\u2066x"},
      {"byte-order mark", "\xEF\xBB\xBFid", L"\\uFEFFid"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.bytes), c.shown) << c.what;
}

TEST(EscapeForLog, CharactersOutsideTheBasicPlanePass) {
  std::wstring grinning;
  // With a 2-byte wchar_t the character is a surrogate pair, with a 4-byte one a single unit; both
  // the UTF-8 and the wide form must come out unchanged.
  if constexpr (sizeof(wchar_t) == 2) {
    grinning = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  } else {
    grinning = {static_cast<wchar_t>(0x1F600)};
  }
  EXPECT_EQ(EscapeForLog(std::string("\xF0\x9F\x98\x80!")), grinning + L"!");
  EXPECT_EQ(EscapeForLog(grinning + L"!"), grinning + L"!");
}

TEST(EscapeForLog, DecodedText) {
  struct Case {
    const char* what;
    std::wstring text;
    std::wstring shown;
  };
  // A low surrogate with no high one before it, which the wide overload escapes rather than
  // passing.
  std::wstring lone = L"a";
  lone.push_back(static_cast<wchar_t>(0xDC00));
  const Case cases[] = {
      {"plain", L"Helper", L"Helper"},
      {"controls", L"a\nb\x1b[0m\x9b", L"a\\x0Ab\\x1B[0m\\x9B"},
      {"unpaired surrogate", lone, L"a\\uDC00"},
      {"paragraph separator", L"x\u2029y", L"x\\u2029y"},
      {"replacement character is ordinary text", L"\uFFFD", L"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeForLog(c.text), c.shown) << c.what;
  // Only a 4-byte wchar_t can hold a value above U+10FFFF; it is shown in the eight-digit \U form.
  if constexpr (sizeof(wchar_t) == 4) {
    const std::wstring beyond{static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(EscapeForLog(beyond), L"\\U00110000");
  }
}

TEST(EscapeForLog, LongTextIsCutOnAWholeCharacter) {
  // With a limit of 10, exactly 10 characters pass whole, and 11 are cut to 10 followed by "...".
  EXPECT_EQ(EscapeForLog(std::string(10, 'a'), 10), L"aaaaaaaaaa");
  EXPECT_EQ(EscapeForLog(std::string(11, 'a'), 10), L"aaaaaaaaaa...");
  // The escape that would cross the limit is left out whole, never shown in part.
  EXPECT_EQ(EscapeForLog(std::string("aaaaaaaa\n", 9), 10), L"aaaaaaaa...");
  EXPECT_EQ(EscapeForLog(std::wstring(L"aaaaaaaa\n"), 10), L"aaaaaaaa...");
  // A 16 MiB field costs no more than the shown part.
  const std::wstring shown = EscapeForLog(std::string(16u << 20, '\x1b'));
  // Each ESC byte becomes the 4-character \x1B, so only whole escapes that fit in kLogFieldChars
  // are kept, then "..." adds 3; a limit of 10 would give 8 + 3 = 11.
  EXPECT_EQ(shown.size(), kLogFieldChars / 4 * 4 + 3);
  EXPECT_EQ(shown.substr(0, 8), L"\\x1B\\x1B");
}

}  // namespace
}  // namespace tvx
