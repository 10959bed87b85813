// The share panel's texts, its rules and how its settings become ShareOptions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/home/share_rules.h"
#include "ui/home/share_start.h"
#include "ui/home/share_texts.h"
#include "ui/home/tray_menu.h"

namespace tvx {
namespace {

using ui::ThemeColour;

TEST(ShareTexts, HeaderSaysWhereToConnect) {
  // When not sharing, the header is the app name whatever the address and code are.
  EXPECT_EQ(HeaderText(false, L"192.168.1.5", L"7788", true, L"ABC123"),
            (ColouredText{L"Tavrix", ThemeColour::Text}));
  // Sharing with no address known gives a general line instead of where to connect.
  EXPECT_EQ(HeaderText(true, L"", L"7788", true, L"ABC123"),
            (ColouredText{L"Sharing this screen.", ThemeColour::Accent}));
  EXPECT_EQ(HeaderText(true, L"192.168.1.5", L"7788", true, L"ABC123").text,
            L"Sharing.   They connect to  192.168.1.5 : 7788   code ABC123");
  // With the code not required, the code part is left off the end.
  EXPECT_EQ(HeaderText(true, L"192.168.1.5", L"7788", false, L"ABC123").text,
            L"Sharing.   They connect to  192.168.1.5 : 7788");
}

TEST(ShareTexts, StatusLineFollowsTheViewers) {
  ServerStatistics none;
  // When not sharing, the error text is ignored (see also the last case below).
  EXPECT_EQ(ShareStatusLine(false, none, L""), (ColouredText{L"Not sharing.", ThemeColour::TextSecondary}));
  EXPECT_EQ(ShareStatusLine(true, none, L""),
            (ColouredText{L"Waiting for someone to connect...", ThemeColour::Accent}));

  ServerStatistics one;
  one.viewers = 1;
  one.framesPerSecond = 24;
  one.kbps = 850;
  EXPECT_EQ(ShareStatusLine(true, one, L"").text, L"1 viewer connected      24 fps      850 kbit/s");

  ServerStatistics two = one;
  two.viewers = 2;
  // Latency and the eased-picture note appear only once their values are set; the one-viewer line
  // above has neither.
  two.largestLatencyMs = 37;
  two.pictureLevel = 1;
  EXPECT_EQ(ShareStatusLine(true, two, L"").text,
            L"2 viewers connected      24 fps      850 kbit/s      37 ms"
            L"      picture eased back to fit the connection");

  // While sharing, an error replaces the whole line and is drawn in the Danger colour.
  EXPECT_EQ(ShareStatusLine(true, two, L"Capture failed"), (ColouredText{L"Capture failed", ThemeColour::Danger}));
  EXPECT_EQ(ShareStatusLine(false, two, L"Capture failed").text, L"Not sharing.");
}

TEST(ShareTexts, RelayLineOrFirstRunHint) {
  // An empty relay status gives the first-run hint instead of a relay line.
  EXPECT_EQ(RelayStatusLine(L"", false),
            (ColouredText{L"First run: allow Tavrix on your network when Windows asks.", ThemeColour::TextDim}));
  // Relay text is secondary until the registered flag is true, and then it turns Accent.
  EXPECT_EQ(RelayStatusLine(L"Registering...", false).colour, ThemeColour::TextSecondary);
  EXPECT_EQ(RelayStatusLine(L"Registered", true), (ColouredText{L"Registered", ThemeColour::Accent}));
}

TEST(ShareTexts, DetailsInBothModes) {
  ShareDetails d;
  d.address = L"10.0.0.7";
  d.port = L"7788";
  d.requireCode = true;
  d.code = L"XY7K2M";
  d.id = L"123456789";
  // The details are CRLF-separated lines. Mode 0 lists the address and port, and the code only if
  // one is required.
  EXPECT_EQ(DetailsText(d), L"Tavrix\r\nAddress: 10.0.0.7\r\nPort: 7788\r\nCode: XY7K2M\r\n");
  d.address.clear();
  d.requireCode = false;
  // An empty address and a code that is not required each show a placeholder instead of being left
  // out.
  EXPECT_EQ(DetailsText(d), L"Tavrix\r\nAddress: <no network address>\r\nPort: 7788\r\nCode: (none)\r\n");
  d.mode = 1;
  // Mode 1 lists the ID grouped in threes and the relay in place of the address, with a
  // placeholder when no relay is set.
  EXPECT_EQ(DetailsText(d), L"Tavrix\r\nID: 123 456 789\r\nRelay: <not set>\r\nPort: 7788\r\nCode: (none)\r\n");
  d.relayServer = L"relay.example.org";
  d.requireCode = true;
  EXPECT_EQ(DetailsText(d),
            L"Tavrix\r\nID: 123 456 789\r\nRelay: relay.example.org\r\nPort: 7788\r\nCode: XY7K2M\r\n");
}

TEST(ShareTexts, ListLabelsAndClamping) {
  // The labels take the size from the rectangle: the side monitor is 3200 - 1920 = 1280 wide and
  // 1024 - 0 high. The main flag adds "(main)".
  MonitorInfo main{0, 0, 0, {0, 0, 1920, 1080}, true, 0, L"\\\\.\\DISPLAY1"};
  MonitorInfo side{1, 0, 1, {1920, 0, 3200, 1024}, false, 0, L"\\\\.\\DISPLAY2"};
  EXPECT_EQ(MonitorLabels({main, side}),
            (std::vector<std::wstring>{L"Monitor 1   1920 x 1080   (main)", L"Monitor 2   1280 x 1024"}));
  // Empty lists give a single placeholder entry, so the list is never empty.
  EXPECT_EQ(MonitorLabels({}), std::vector<std::wstring>{L"(no monitor found)"});
  EXPECT_EQ(NetworkLabels({}), std::vector<std::wstring>{L"(no network connection)"});
  EXPECT_EQ(NetworkLabels({L"10.0.0.7"}), std::vector<std::wstring>{L"10.0.0.7"});

  struct Case {
    int index;
    std::size_t count;
    int expected;
  };
  // ClampIndex raises -3 to 0 and cuts 5 down to count - 1 = 1. A count of 0 gives 0.
  for (const Case& c : {Case{-3, 2, 0}, Case{0, 2, 0}, Case{1, 2, 1}, Case{5, 2, 1}, Case{4, 0, 0}}) {
    EXPECT_EQ(ClampIndex(c.index, c.count), c.expected) << c.index << " of " << c.count;
  }
}

TEST(ShareStart, PortFieldIsReadAndClamped) {
  struct Case {
    const wchar_t* text;
    std::uint16_t port;
  };
  // Leading spaces are skipped and reading stops at the first non-digit. An empty field or one
  // that starts with something other than a digit gives 1, 0 and negatives give 1, and anything
  // above 65535, even past 64 bits, gives 65535.
  const Case cases[] = {{L"7788", 7788}, {L"99999", 65535}, {L"0", 1},   {L"", 1},
                        {L"80abc", 80},  {L"  443", 443},   {L"-5", 1},  {L"65535", 65535},
                        {L"99999999999999999999", 65535}, {L"x12", 1}};
  for (const Case& c : cases) EXPECT_EQ(PortFromText(c.text), c.port) << std::wstring(c.text).size();
}

// The mode is left at its default, which these tests treat as this-network mode.
HomeSettings Panel() {
  HomeSettings s;
  s.port = L"7788";
  s.requireCode = true;
  s.code = L"ABC234";
  s.id = L"123 456 789";
  s.relayServer = L"relay.example.org";
  s.monitor = 1;
  // -1 stands for all screens and becomes a mask with every bit set.
  s.allowedMonitors = -1;
  s.maxViewers = 3;
  s.quality = 70;
  s.fps = 24;
  // Lifetime index 2 becomes 10000 ms in the options.
  s.drawingLifetime = 2;
  s.allowRemoteControl = true;
  s.shareAudio = true;
  return s;
}

TEST(ShareStart, OptionsCarryThePanel) {
  // The second argument is the number of monitors, so monitor 1 is within the list.
  const ShareOptions o = BuildShareOptions(Panel(), 2);
  EXPECT_EQ(o.port, 7788);
  EXPECT_EQ(o.code, "ABC234");
  EXPECT_TRUE(o.relayServer.empty());  // this-network mode
  EXPECT_EQ(o.quality, 70);
  EXPECT_EQ(o.frameRate, 24);
  EXPECT_EQ(o.monitor, 1u);
  EXPECT_EQ(o.allowedMonitors, 0xFFFFFFFFu);
  EXPECT_EQ(o.maxViewers, 3);
  EXPECT_EQ(o.drawingLifetime, 10000u);
  EXPECT_TRUE(o.allowRemoteControl);
  EXPECT_FALSE(o.shareClipboard);
  EXPECT_TRUE(o.shareAudio);
  // A monitor index past the list shares the first monitor.
  EXPECT_EQ(BuildShareOptions(Panel(), 1).monitor, 0u);
}

TEST(ShareStart, RelayOnlyWithServerAndCode) {
  HomeSettings s = Panel();
  s.mode = 1;
  // The relay port comes from the same port field and is clamped the same way: 99999 becomes
  // 65535.
  s.port = L"99999";
  ShareOptions o = BuildShareOptions(s, 2);
  EXPECT_EQ(o.relayServer, "relay.example.org");
  EXPECT_EQ(o.relayPort, 65535);
  // The ID is sent without the spaces it is stored with.
  EXPECT_EQ(o.id, "123456789");

  s.relayServer.clear();
  // Relay mode without a relay server sends neither a relay nor an ID.
  o = BuildShareOptions(s, 2);
  EXPECT_TRUE(o.relayServer.empty());
  EXPECT_TRUE(o.id.empty());

  s.relayServer = L"relay.example.org";
  s.requireCode = false;
  // Relay mode also needs the code: with the code off, no code is sent and no relay either.
  o = BuildShareOptions(s, 2);
  EXPECT_TRUE(o.code.empty());
  EXPECT_TRUE(o.relayServer.empty());
}

// The relay secret goes to the relay link as its 32 bytes; a damaged one is not sent at all.
TEST(ShareStart, RelaySecretTravelsAsItsBytes) {
  HomeSettings s = Panel();
  s.mode = 1;
  // 64 hex digits give 32 bytes. The last pair is "Ff", so byte 31 must be 0xFF whatever the case
  // of the letters.
  s.relaySecret = std::wstring(62, L'0') + L"Ff";
  ShareOptions o = BuildShareOptions(s, 2);
  ASSERT_TRUE(o.relaySecret.has_value());
  EXPECT_EQ((*o.relaySecret)[31], 0xFF);
  EXPECT_EQ((*o.relaySecret)[0], 0);
  // Text that is not 64 hex digits is not sent at all.
  s.relaySecret = L"not a secret";
  EXPECT_FALSE(BuildShareOptions(s, 2).relaySecret.has_value());
}

TEST(ShareRules, LastSharedScreenStays) {
  // Two monitors, every bit set: the first button clears, the second is then the last one.
  ScreenToggle t = ToggleSharedScreen(0xFFFFFFFFu, 0, 2, L"Screen 1");
  EXPECT_TRUE(t.changed);
  EXPECT_EQ(t.mask, 0xFFFFFFFEu);
  EXPECT_EQ(t.status, L"Screen 1 is no longer shared.");
  // Bit 1 is now the only set bit among the two monitors, so clearing it is refused and the mask
  // stays as it was.
  t = ToggleSharedScreen(t.mask, 1, 2, L"Screen 2");
  EXPECT_FALSE(t.changed);
  EXPECT_EQ(t.mask, 0xFFFFFFFEu);
  EXPECT_EQ(t.status, L"At least one screen has to stay shared.");
  // Turning screen 1 back on sets bit 0 again and reports it in the status.
  t = ToggleSharedScreen(t.mask, 0, 2, L"Screen 1");
  EXPECT_EQ(t.mask, 0xFFFFFFFFu);
  EXPECT_EQ(t.status, L"Screen 1 is shared again.");
  // Buttons past the monitors, or past the 32 bits, change nothing.
  EXPECT_FALSE(ToggleSharedScreen(3, 5, 2, L"Screen 6").changed);
  EXPECT_FALSE(ToggleSharedScreen(3, 32, 40, L"Screen 33").changed);
  // A screen index past the 32 bits reads as shared, even with an empty mask.
  EXPECT_TRUE(ScreenShared(0, 33));
  // With 32 monitors the whole mask counts.
  EXPECT_TRUE(ToggleSharedScreen(0x80000001u, 0, 32, L"Screen 1").changed);
}

TEST(ShareRules, RelayModeTurnsTheCodeOn) {
  // This stands in for the code generator and always returns NEW777, so it is easy to see whether
  // a code was made.
  const auto code = [] { return std::string("NEW777"); };
  HomeSettings s;
  s.requireCode = false;
  s.code.clear();
  ApplyShareMode(s, 1, code);
  EXPECT_EQ(s.mode, 1);
  EXPECT_TRUE(s.requireCode);
  EXPECT_EQ(s.code, L"NEW777");

  HomeSettings kept;
  kept.requireCode = false;
  kept.code = L"OLD123";
  // A code already there is kept; only the require-code flag changes.
  ApplyShareMode(kept, 1, code);
  EXPECT_TRUE(kept.requireCode);
  EXPECT_EQ(kept.code, L"OLD123");

  HomeSettings local;
  // Mode 0 leaves the code off and makes no code.
  ApplyShareMode(local, 0, code);
  EXPECT_FALSE(local.requireCode);
  EXPECT_TRUE(local.code.empty());

  HomeSettings toggled;
  toggled.requireCode = true;
  // Turning the code on with no code in place fills one in.
  ApplyRequireCode(toggled, code);
  EXPECT_EQ(toggled.code, L"NEW777");
}

TEST(TrayMenu, ItemsAndTip) {
  const std::vector<TrayMenuItem> idle = TrayMenuItems(false);
  // Six items: index 1 is a separator with ID 0. Clear is disabled until sharing starts, and the
  // sharing item changes its label with the state.
  ASSERT_EQ(idle.size(), 6u);
  EXPECT_EQ(idle[0], (TrayMenuItem{400, L"Open Tavrix", true}));
  EXPECT_EQ(idle[1].id, 0u);
  EXPECT_EQ(idle[2], (TrayMenuItem{401, L"Clear their drawings", false}));
  EXPECT_EQ(idle[3], (TrayMenuItem{402, L"Start sharing", true}));
  EXPECT_EQ(idle[5], (TrayMenuItem{403, L"Quit", true}));
  const std::vector<TrayMenuItem> sharing = TrayMenuItems(true);
  EXPECT_TRUE(sharing[2].enabled);
  EXPECT_EQ(sharing[3].label, L"Stop sharing");
  EXPECT_EQ(TrayTip(true), L"Tavrix - sharing this screen");
  EXPECT_EQ(TrayTip(false), L"Tavrix");
}

}  // namespace
}  // namespace tvx
