// Clipboard sharing in both directions: what goes out, what comes in, and that neither direction
// answers the other's echo or ignores the "allowed" switch.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_clipboard.h"
#include "ui/clipboard/clipboard_bridge.h"

namespace tvx {
namespace {

class ClipboardBridgeTest : public ::testing::Test {
 protected:
  FakeClipboard clipboard_;
  ClipboardBridge bridge_{clipboard_, [](int) {}};
};

TEST_F(ClipboardBridgeTest, LocalChangeGoesOutAsUtf8OnlyWhenAllowed) {
  clipboard_.text = L"caf\u00e9 \u20ac";
  EXPECT_EQ(bridge_.OnLocalChange(true), std::optional<std::string>("caf\xc3\xa9 \xe2\x82\xac"));

  // Seen while not allowed: nothing goes out, and the same text is not sent later as new.
  clipboard_.text = L"secret";
  EXPECT_EQ(bridge_.OnLocalChange(false), std::nullopt);
  EXPECT_EQ(bridge_.OnLocalChange(true), std::nullopt);

  clipboard_.text = L"";
  EXPECT_EQ(bridge_.OnLocalChange(true), std::nullopt);
}

TEST_F(ClipboardBridgeTest, ReceivedTextIsPutOnceAndItsNoticeIsNotSentBack) {
  struct Case {
    const wchar_t* text;
    bool allowed;
    bool busy;
    bool put;
  };
  const Case cases[] = {
      {L"from the other side", true, false, true},
      {L"not allowed", false, false, false},
      {L"", true, false, false},
      {L"busy clipboard", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << std::string(c.text, c.text + std::wcslen(c.text)) << "\"");
    clipboard_.text = L"before";
    clipboard_.writes = 0;
    clipboard_.busy = c.busy;
    EXPECT_EQ(bridge_.OnReceived(c.text, c.allowed), c.put);
    clipboard_.busy = false;
    EXPECT_EQ(clipboard_.writes, c.put ? 1 : 0);
    EXPECT_EQ(clipboard_.text, c.put ? std::wstring(c.text) : std::wstring(L"before"));
    if (c.put) {
      EXPECT_EQ(bridge_.OnLocalChange(true), std::nullopt);  // the notice of our own write
    }
  }
}

}  // namespace
}  // namespace tvx
