// The home window's panels drawn with the widget surface into a recording canvas and driven with
// scripted mouse and keys, on a real engine with viewer engines over 127.0.0.1.
#include <fstream>
#include <iterator>

#include "foundation/text.h"
#include "home_fixture.h"
#include "net/message_types.h"
#include "ui/home/home_view.h"
#include "../toolkit/view_driver.h"

namespace tvx::testing {
namespace {

namespace ids = home_ids;

// Each test calls Build first, then drives the view through the driver's Click, Pick and TypeInto.
// It checks what was drawn through Drawn and Entry, and checks the results on home_, its engine
// and the saved settings file.
class HomeViewTest : public HomeTest, public ui::testing::ViewDriver {
 protected:
  // At 1060 by 980 the layout has two columns; OneOrTwoColumnsAndTheContentScrolls relies on this
  // when it expects the connect panel more than 300 to the right of the share panel.
  HomeViewTest() : ViewDriver(1060, 980) {}
  // Makes the home with the given number of monitors and a fresh view over it. One frame is drawn
  // at once so the trace has entries to find and click before the test acts.
  void Build(std::size_t monitors = 1) {
    MakeHome(monitors);
    view_ = std::make_unique<HomeView>(*home_);
    Frame();
  }
  // The view is drawn at whatever width_ and height_ hold at that moment, so a test that changes
  // them sees the new size from its next Frame.
  void DrawView() override { view_->Draw(surface_, width_, height_, 38); }

  // Selects the field's whole text and types `text` over it.
  void TypeInto(ui::WidgetId id, const std::wstring& text) {
    // The click gives the field focus, so the Ctrl+A and the typing in the next two frames go to
    // this field.
    Click(id);
    input_.key_events.push_back({ui::keys::kA, true, false});
    input_.ctrl = true;
    // Ctrl is held only for this frame, so the A key reads as select-all. It is released before
    // the text arrives, so the typed characters reach the field without the modifier and replace
    // the selection.
    Frame();
    input_.ctrl = false;
    input_.typed = text;
    Frame();
  }
  // This is a starts-with test: rfind with a start of 0 can only match at position 0. It is used
  // for lines whose tail changes from run to run, such as a free port or a frame rate.
  bool DrawnStartingWith(const std::wstring& prefix) const {
    for (const ui::DrawOp* op : canvas_.Find(ui::DrawOp::Kind::Text)) {
      if (op->text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Pumps engine events and draws until `done` holds.
  template <class Predicate>
  bool DrawUntil(Predicate done) {
    // Each round draws a frame before asking `done`, so the predicate sees the view as it stands
    // after the events just pumped.
    return PumpUntil([&] {
      Frame();
      return done();
    });
  }
  std::string SettingsText() const {
    // This reads the file on disk, not the in-memory settings, so a match proves the change was
    // saved. A file that cannot be opened gives an empty string, and every find on it then fails.
    std::ifstream in(folder_.path() / "settings.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Replaced on every Build. RelayModeTurnsTheCodeOn drops home_ before its Build, so the new view
  // never outlives its home.
  std::unique_ptr<HomeView> view_;
};

TEST_F(HomeViewTest, StartSharingAViewerJoinsAndLeavingOpensThePrompt) {
  Build();
  // A free port lets the share start. Sharing on a port already in use would fail, and the sharing
  // assertion below would stop the test.
  TypeInto(ids::kSharePort, std::to_wstring(FreePort()));
  ASSERT_TRUE(Drawn(L"Start sharing"));
  EXPECT_TRUE(Drawn(L"Not sharing."));
  Click(ids::kStartStop);
  // On failure the message shows the status the window would show.
  ASSERT_TRUE(home_->sharing()) << WideToUtf8(home_->VisibleStatus());
  EXPECT_TRUE(Drawn(L"Stop sharing"));
  EXPECT_TRUE(Drawn(L"Waiting for someone to connect..."));
  // The prefix leaves out the port, which differs from run to run.
  EXPECT_TRUE(DrawnStartingWith(L"Sharing.   They connect to  127.0.0.1 : "));
  // The connection controls stand still while sharing; the rest stays usable.
  EXPECT_FALSE(Entry(ids::kShareMode)->enabled);
  EXPECT_FALSE(Entry(ids::kSharePort)->enabled);
  EXPECT_FALSE(Entry(ids::kCode)->enabled);
  EXPECT_TRUE(Entry(ids::kMaxViewers)->enabled);
  EXPECT_TRUE(Entry(ids::kMonitor)->enabled);

  // Watch connects a viewer engine with the share's current code, under the name Ana. Only the
  // name is checked in the drawn lines.
  TestWatcher& ana = Watch(WideToUtf8(home_->settings().code), L"Ana");
  ASSERT_TRUE(DrawUntil([&] { return DrawnStartingWith(L"1 viewer connected      "); }));
  // The engine counts the viewer a moment before its joined event reaches the window.
  EXPECT_TRUE(DrawUntil([&] { return Drawn(L"Ana joined."); })) << WideToUtf8(home_->VisibleStatus());

  // Stopping the viewer's client from its side is what the window reports as a disconnect and
  // answers with the prompt.
  ana.client->Stop();
  ASSERT_TRUE(DrawUntil([&] { return Drawn(L"Ana disconnected"); }));
  EXPECT_TRUE(Drawn(L"Nobody is watching this screen now."));
  EXPECT_TRUE(Drawn(L"You are still sharing, so they can connect again."));
  // The prompt blocks the panel behind it: its own "Stop sharing" ends the share.
  ASSERT_NE(Entry(ids::kPromptKeep), nullptr);
  Click(ids::kPromptStop);
  EXPECT_FALSE(home_->sharing());
  // Ending the share from the prompt also takes the prompt down.
  EXPECT_FALSE(home_->nobodyWatching().shown);
  EXPECT_TRUE(Drawn(L"Not sharing."));
}

TEST_F(HomeViewTest, PortIsClampedAndWrittenBackIntoTheField) {
  Build();
  struct Case {
    const wchar_t* typed;
    const wchar_t* shown;
  };
  // Each case passes through the clamp: 99999 is cut to 65535, and 0 is raised to 1.
  for (const Case& c : {Case{L"99999", L"65535"}, Case{L"0", L"1"}}) {
    TypeInto(ids::kSharePort, c.typed);
    // Until sharing starts, the field keeps exactly what was typed. The clamp happens only when
    // Start sharing reads it.
    EXPECT_EQ(Entry(ids::kSharePort)->value, c.typed);
    Click(ids::kStartStop);
    // The clamped number goes both into the settings and back into the field, so the field never
    // shows a port other than the one used.
    EXPECT_EQ(home_->settings().port, c.shown);
    EXPECT_EQ(Entry(ids::kSharePort)->value, c.shown);
    if (home_->sharing()) Click(ids::kStartStop);  // the port may be free (or, as an administrator, allowed)
  }
}

TEST_F(HomeViewTest, AllowControlInThePromptSetsThePermissionAndSaves) {
  Build();
  TypeInto(ids::kSharePort, std::to_wstring(FreePort()));
  Click(ids::kStartStop);
  ASSERT_TRUE(home_->sharing());
  EXPECT_TRUE(Drawn(L"Off - they can point at things, but not touch them."));
  TestWatcher& ben = Watch(WideToUtf8(home_->settings().code), L"Ben");
  // The request is sent only after the engine counts Ben as a viewer; a request arriving earlier
  // would have no viewer to belong to.
  ASSERT_TRUE(DrawUntil([&] { return home_->server().Statistics().viewers == 1; }));
  // A control request carries no payload.
  ben.client->Send(msg::kControlRequest, {});
  ASSERT_TRUE(DrawUntil([&] { return Drawn(L"Hand over the keyboard?"); }));
  EXPECT_TRUE(Drawn(L"Ben is asking to use this PC's mouse and keyboard."));
  EXPECT_TRUE(Drawn(L"You can take it back at any time from the toggle underneath."));

  // While the prompt is up the toggle behind it does not react.
  Click(ids::kAllowControl);
  // The click lands on the prompt's overlay, so the permission stays off.
  EXPECT_FALSE(home_->settings().allowRemoteControl);

  Click(ids::kPromptAllow);
  EXPECT_TRUE(home_->settings().allowRemoteControl);
  EXPECT_TRUE(home_->server().Options().allowRemoteControl);
  // Allowing from the prompt changes the settings and the engine options, and also writes the file
  // straight away.
  EXPECT_NE(SettingsText().find("\"share.allowRemoteControl\": true"), std::string::npos);
  EXPECT_TRUE(Drawn(L"Ben can now use this PC."));
  EXPECT_TRUE(Drawn(L"They can click and type on this PC right now."));
  EXPECT_EQ(Entry(ids::kAllowControl)->value, L"on");
  // Polled, because the new permission reaches Ben's client over the loopback connection some time
  // after the click. Only bit 0 of the client's permissions is checked.
  EXPECT_TRUE(DrawUntil([&] { return (ben.client->Permissions() & 1) != 0; }));

  // The toggle takes it back.
  Click(ids::kAllowControl);
  EXPECT_FALSE(home_->server().Options().allowRemoteControl);
}

TEST_F(HomeViewTest, RelayModeTurnsTheCodeOnAndShowsTheId) {
  // The fixture's home is dropped first, so the store values set below are what the new home loads
  // in Build.
  home_.reset();
  // With the code off and empty, switching to relay mode has to both turn the code on and fill in
  // a code.
  store_.SetBool(L"share.requireCode", false);
  store_.SetString(L"share.code", L"");
  Build();
  EXPECT_EQ(Entry(ids::kRequireCode)->value, L"off");
  EXPECT_FALSE(Entry(ids::kCode)->enabled);
  EXPECT_FALSE(Entry(ids::kNewCode)->enabled);
  Pick(ids::kShareMode, L"Relay server");
  EXPECT_EQ(home_->settings().mode, 1);
  EXPECT_EQ(Entry(ids::kRequireCode)->value, L"on");
  // Turning the code on with an empty code fills one in, as ApplyShareMode does in
  // share_logic_test.
  EXPECT_EQ(Entry(ids::kCode)->value, L"NEWC0D");
  EXPECT_TRUE(Entry(ids::kNewCode)->enabled);
  ASSERT_NE(Entry(ids::kRelayServer), nullptr);
  // In relay mode the panel shows a relay server field in place of the address field.
  EXPECT_EQ(Entry(ids::kAddress), nullptr);
  EXPECT_TRUE(Drawn(L"Your ID"));
  // The ID is drawn and copied in its digit-grouped form, and both must match GroupDigits of the
  // stored ID.
  EXPECT_TRUE(Drawn(GroupDigits(home_->settings().id)));
  Click(ids::kCopyId);
  EXPECT_EQ(shell_.clipboard, GroupDigits(home_->settings().id));
  EXPECT_TRUE(Drawn(L"ID copied."));
  // The mode is saved as its index: 0 is this network and 1 is relay.
  EXPECT_NE(SettingsText().find("\"share.mode\": 1"), std::string::npos);
}

TEST_F(HomeViewTest, TheLastSharedScreenStaysShared) {
  // Two monitors give two screen buttons, with IDs kScreenButtons and kScreenButtons + 1.
  Build(2);
  ASSERT_NE(Entry(ids::kScreenButtons), nullptr);
  EXPECT_TRUE(Drawn(L"They may see"));
  // Both screens start out shared, so the first one can be taken out.
  EXPECT_EQ(Entry(ids::kScreenButtons)->value, L"selected");
  Click(ids::kScreenButtons);
  EXPECT_EQ(Entry(ids::kScreenButtons)->value, L"");
  EXPECT_TRUE(Drawn(L"Screen 1 is no longer shared."));
  // Screen 2 is now the only shared screen, so the click is refused and its button stays selected.
  Click(ids::kScreenButtons + 1);
  EXPECT_EQ(Entry(ids::kScreenButtons + 1)->value, L"selected");
  EXPECT_TRUE(Drawn(L"At least one screen has to stay shared."));
  // The list item is found by its label; the stored monitor is the zero-based index, so Monitor 2
  // is stored as 1.
  Pick(ids::kMonitor, L"Monitor 2   320 x 200");
  EXPECT_EQ(home_->settings().monitor, 1);
}

TEST_F(HomeViewTest, PictureAndPermissionCardsReachTheEngine) {
  Build();
  // The lifetime list stores the chosen index (3 here), while the engine receives milliseconds (30
  // seconds becomes 30000).
  Pick(ids::kLifetime, L"Fade after 30 seconds");
  EXPECT_EQ(home_->settings().drawingLifetime, 3);
  EXPECT_EQ(home_->server().Options().drawingLifetime, 30000u);
  Pick(ids::kMaxViewers, L"Just one person");
  EXPECT_EQ(home_->settings().maxViewers, 1);
  Click(ids::kHalfResolution);
  EXPECT_TRUE(home_->server().Options().halfResolution);
  Click(ids::kShareAudio);
  EXPECT_TRUE(home_->server().Options().shareAudio);
  Click(ids::kClear);
  EXPECT_TRUE(Drawn(L"Cleared."));
  EXPECT_TRUE(Drawn(L"62%"));
  EXPECT_TRUE(Drawn(L"18 fps"));
  const std::string saved = SettingsText();
  EXPECT_NE(saved.find("\"share.halfResolution\": true"), std::string::npos);
  EXPECT_NE(saved.find("\"share.maxViewers\": 1"), std::string::npos);
}

TEST_F(HomeViewTest, AboutCardOpensFromTheHeaderAndCloses) {
  Build();
  Click(ids::kAbout);
  EXPECT_TRUE(Drawn(L"Tavrix 6.4.1"));
  EXPECT_TRUE(Drawn(L"HOW IT IS BUILT"));
  EXPECT_TRUE(Drawn(L"No account, no sign in, nothing kept anywhere."));
  // Every non-empty line from AboutLines must be on the card; empty entries are skipped rather
  // than looked up.
  for (const std::wstring& line : AboutLines()) {
    if (!line.empty()) {
      EXPECT_TRUE(Drawn(line)) << WideToUtf8(line);
    }
  }
  Click(ids::kAboutClose);
  EXPECT_FALSE(home_->aboutShown());
  // After closing, the card's heading is no longer among the drawn texts.
  EXPECT_FALSE(Drawn(L"Tavrix 6.4.1"));
}

TEST_F(HomeViewTest, RelaySheetAddsOnlyNewAddressesAndShowsTheirState) {
  Build();
  // The by-ID mode is what shows the saved relay picker, with its Browse button next to it.
  Pick(ids::kConnectMode, L"By ID");
  const ui::TraceEntry* picker = Entry(ids::kConnectPicker);
  ASSERT_NE(picker, nullptr);
  // With no relay saved, the picker shows a placeholder and cannot be opened.
  EXPECT_EQ(picker->value, L"(nothing saved yet)");
  EXPECT_FALSE(picker->enabled);
  home_->settings().port = std::to_wstring(FreePort());  // probes of a closed loopback port
  Click(ids::kConnectPicker + 1);  // "Browse..."
  ASSERT_TRUE(home_->relaySheetShown());
  EXPECT_TRUE(Drawn(L"RELAY SERVERS"));
  EXPECT_TRUE(Drawn(L"Nothing saved yet. Add a relay address below."));
  // Add stays disabled while the field is empty.
  EXPECT_FALSE(Entry(ids::kSheetAdd)->enabled);
  TypeInto(ids::kSheetField, L"127.0.0.1");
  EXPECT_TRUE(Entry(ids::kSheetAdd)->enabled);
  Click(ids::kSheetAdd);
  // Adding an address saves it and also picks it as the relay to use.
  EXPECT_EQ(home_->settings().relaySaved, std::vector<std::wstring>{L"127.0.0.1"});
  EXPECT_EQ(home_->settings().relayServer, L"127.0.0.1");
  // The field is emptied after a successful add, ready for the next address.
  EXPECT_EQ(Entry(ids::kSheetField)->value, L"");
  TypeInto(ids::kSheetField, L"127.0.0.1");
  EXPECT_FALSE(Entry(ids::kSheetAdd)->enabled);  // already saved
  // The probe runs on a worker, so the window is drawn until its result shows. Nothing listens on
  // the port, so the probe ends as unreachable.
  EXPECT_TRUE(DrawUntil([&] { return Drawn(L"cannot be reached"); }));
  // The row for the picked relay is the selected one.
  EXPECT_EQ(Entry(ids::kSheetRows)->value, L"selected");
  Click(ids::kSheetClose);
  EXPECT_FALSE(home_->relaySheetShown());
  // After the sheet closes, the picker shows the relay that was picked in it.
  EXPECT_EQ(Entry(ids::kConnectPicker)->value, L"127.0.0.1");
}

TEST_F(HomeViewTest, ConnectPanelChecksTheIdAndSaysTheViewerIsNotHereYet) {
  Build();
  Pick(ids::kConnectMode, L"By ID");
  TypeInto(ids::kConnectRelay, L"127.0.0.1");
  // This ID has only 8 digits; the spaces are not counted, so it is refused before any connection
  // is tried.
  TypeInto(ids::kPeerId, L"123 456 78");
  Click(ids::kConnect);
  EXPECT_TRUE(Drawn(L"An ID is 9 digits."));
  // With 9 digits the ID passes the check, and the attempt to open the remote window comes next.
  TypeInto(ids::kPeerId, L"123 456 789");
  Click(ids::kConnect);
  // The window cannot be opened in this run; its reason follows the fixed prefix, so only the
  // prefix is matched.
  EXPECT_TRUE(DrawnStartingWith(L"Could not open the remote window: "));
  EXPECT_TRUE(Drawn(L"Not connected."));
  EXPECT_TRUE(Drawn(L"The picture opens in its own window. Both directions can run at once."));
  // The ID is saved exactly as typed, spaces included, even though the connection did not open.
  EXPECT_NE(SettingsText().find("\"connect.peerId\": \"123 456 789\""), std::string::npos);
}

TEST_F(HomeViewTest, OneOrTwoColumnsAndTheContentScrolls) {
  Build();
  const ui::TraceEntry two = *Entry(ids::kConnectMode);
  const ui::TraceEntry share = *Entry(ids::kShareMode);
  // In two columns the connect panel starts more than 300 to the right of the share panel.
  EXPECT_GT(two.x, share.x + 300);  // the connect panel has a column of its own
  // At 700 by 500 the layout falls back to one column.
  width_ = 700;
  height_ = 500;
  Frame();
  Frame();
  const ui::TraceEntry one = *Entry(ids::kConnectMode);
  // In one column both panels start at the same x, and the connect panel comes below the share
  // panel's Start button.
  EXPECT_EQ(one.x, Entry(ids::kShareMode)->x);
  EXPECT_GT(one.y, Entry(ids::kStartStop)->y);
  // The content must be taller than the window; otherwise there is nothing to scroll and the wheel
  // checks below would mean nothing.
  ASSERT_GT(view_->contentHeight(), height_);
  // The wheel scrolls by 60 a notch and stops at the end.
  input_.mouse_x = 300;
  input_.mouse_y = 300;
  input_.inside = true;
  // A wheel value of -2 is two notches down, and at 60 per notch the scroll becomes 120.
  input_.wheel = -2;
  Frame();
  EXPECT_EQ(view_->scroll(), 120);
  // 1000 notches would be 60000, far past the end, so the scroll stops at a limit above 120 and
  // below the content height.
  input_.wheel = -1000;
  Frame();
  const float end = view_->scroll();
  EXPECT_GT(end, 120);
  EXPECT_LT(end, view_->contentHeight());
  input_.wheel = 1000;
  Frame();
  // Scrolling back up by the same amount stops at 0, not below it.
  EXPECT_EQ(view_->scroll(), 0);
}

}  // namespace
}  // namespace tvx::testing
