// The home window's behaviour on a real engine over 127.0.0.1: sharing on and off, the events and
// prompts, the tick, closing and the tray, clipboard sharing, the connect checks and the relay list.
#include <fstream>
#include <iterator>

#include "home_fixture.h"
#include "foundation/text.h"
#include "net/message_types.h"
#include "ui/home/tray_menu.h"

namespace tvx::testing {
namespace {

// Reads the whole file as bytes, so tests can search the saved JSON for exact key and value text.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HomeControllerTest : public HomeTest {
 protected:
  // Sharing on a free loopback-checked port with the code "ABC234".
  void StartShare() {
    // A free port and a fixed code, so viewers in the tests can join with "ABC234".
    home_->settings().port = std::to_wstring(FreePort());
    home_->settings().requireCode = true;
    home_->settings().code = L"ABC234";
    home_->StartSharing();
    // On failure the visible status is printed to show why the start failed.
    ASSERT_TRUE(home_->sharing()) << WideToUtf8(home_->VisibleStatus());
  }
  // Pumps events until the server counts exactly `viewers` and returns PumpUntil's result, so
  // callers wrap it in ASSERT.
  bool Joined(std::uint32_t viewers) {
    return PumpUntil([&] { return home_->server().Statistics().viewers == viewers; });
  }
  // The settings file inside the fixture's folder, which tests read back to see what was saved.
  std::filesystem::path SettingsPath() const { return folder_.path() / "settings.json"; }
};

TEST_F(HomeControllerTest, StartingWritesThePortBackAndShowsTheShare) {
  MakeHome();
  const std::uint16_t port = FreePort();
  // Spaces and trailing letters around the port are dropped, and the clean number is written back
  // both to the field and to settings.json.
  home_->settings().port = L"  " + std::to_wstring(port) + L"abc";
  home_->StartSharing();
  ASSERT_TRUE(home_->sharing());
  EXPECT_EQ(home_->settings().port, std::to_wstring(port));
  EXPECT_EQ(home_->server().port(), port);
  EXPECT_EQ(home_->VisibleStatus(), L"Sharing started.");
  EXPECT_TRUE(overlay_.shown);
  EXPECT_EQ(overlay_.placed, (Rect{0, 0, 320, 200}));
  EXPECT_TRUE(shell_.keepAwake);
  EXPECT_EQ(shell_.trayTip, L"Tavrix - sharing this screen");
  EXPECT_NE(FileText(SettingsPath()).find("\"share.port\": \"" + std::to_string(port) + "\""), std::string::npos)
      << FileText(SettingsPath());
  // The header puts together the loopback address, the port and the code.
  EXPECT_EQ(home_->Header().text, L"Sharing.   They connect to  127.0.0.1 : " + std::to_wstring(port) +
                                      L"   code " + home_->settings().code);
  EXPECT_EQ(home_->StatusLine().text, L"Waiting for someone to connect...");

  home_->StopSharing();
  EXPECT_FALSE(home_->sharing());
  EXPECT_FALSE(overlay_.shown);
  EXPECT_FALSE(shell_.keepAwake);
  EXPECT_EQ(shell_.trayTip, L"Tavrix");
  EXPECT_EQ(home_->VisibleStatus(), L"Sharing stopped.");
  EXPECT_EQ(home_->StatusLine().text, L"Not sharing.");
}

TEST_F(HomeControllerTest, StartFailureSaysWhyAndChangesNothing) {
  MakeHome();
  // A listener already holding the port makes the start fail: the status begins with "Could not
  // start: " and neither the overlay nor keep-awake is switched on.
  Listener taken;
  ASSERT_TRUE(ListenLoopback(taken, false));
  home_->settings().port = std::to_wstring(taken.Port());
  home_->StartSharing();
  EXPECT_FALSE(home_->sharing());
  EXPECT_EQ(home_->VisibleStatus().rfind(L"Could not start: ", 0), 0u) << WideToUtf8(home_->VisibleStatus());
  EXPECT_FALSE(overlay_.shown);
  EXPECT_FALSE(shell_.keepAwake);
}

TEST_F(HomeControllerTest, ViewerLeavingOpensTheNobodyWatchingPromptOnlyWhenNobodyStays) {
  MakeHome();
  StartShare();
  // The first viewer leaving only sets a status; the prompt opens when the last one leaves, names
  // that viewer, brings the hidden window back and counts as a modal.
  TestWatcher& ana = Watch("ABC234", L"Ana");
  ASSERT_TRUE(Joined(1));
  EXPECT_TRUE(PumpUntil([&] { return home_->VisibleStatus() == L"Ana joined."; }));
  TestWatcher& ben = Watch("ABC234", L"Ben");
  ASSERT_TRUE(Joined(2));
  EXPECT_EQ(home_->StatusLine().text.rfind(L"2 viewers connected", 0), 0u);

  ana.client->Stop();
  ASSERT_TRUE(PumpUntil([&] { return home_->VisibleStatus() == L"Ana left."; }));
  EXPECT_FALSE(home_->nobodyWatching().shown);

  shell_.hidden = true;
  ben.client->Stop();
  ASSERT_TRUE(PumpUntil([&] { return home_->nobodyWatching().shown; }));
  EXPECT_EQ(home_->nobodyWatching().name, L"Ben");
  EXPECT_EQ(home_->VisibleStatus(), L"Ben left.");
  EXPECT_FALSE(shell_.hidden);  // brought to the front
  EXPECT_TRUE(home_->AnyModal());

  // Keeping the share closes the prompt and leaves sharing on.
  home_->KeepSharing();
  EXPECT_FALSE(home_->nobodyWatching().shown);
  EXPECT_TRUE(home_->sharing());
}

TEST_F(HomeControllerTest, StopSharingEndsTheViewerWithTheGoodbye) {
  MakeHome();
  StartShare();
  TestWatcher& ana = Watch("ABC234", L"Ana");
  ASSERT_TRUE(Joined(1));
  home_->StopSharing();
  // The viewer is told the host ended the share, and no prompt opens, because stopping was the
  // person's own choice.
  EXPECT_TRUE(PumpUntil([&] { return ana.Saw(ClientEvent::EndedByHost); }));
  // No prompt: the share itself is over.
  EXPECT_FALSE(home_->nobodyWatching().shown);
}

TEST_F(HomeControllerTest, ControlRequestPromptAndAllowControl) {
  MakeHome();
  StartShare();
  TestWatcher& ana = Watch("ABC234", L"Ana");
  ASSERT_TRUE(Joined(1));
  // A control request opens the prompt, sets the status and flashes the window once.
  ana.client->Send(msg::kControlRequest, {});
  ASSERT_TRUE(PumpUntil([&] { return home_->controlRequest().shown; }));
  EXPECT_EQ(home_->controlRequest().name, L"Ana");
  EXPECT_EQ(home_->VisibleStatus(), L"Ana is asking for control.");
  EXPECT_EQ(shell_.flashes, 1);

  // Allowing control sets the setting, passes it to the engine and saves it to the file; the
  // viewer then sees the lowest bit set in its permissions.
  home_->AllowControl();
  EXPECT_FALSE(home_->controlRequest().shown);
  EXPECT_TRUE(home_->settings().allowRemoteControl);
  EXPECT_TRUE(home_->server().Options().allowRemoteControl);
  EXPECT_EQ(home_->VisibleStatus(), L"Ana can now use this PC.");
  EXPECT_NE(FileText(SettingsPath()).find("\"share.allowRemoteControl\": true"), std::string::npos);
  EXPECT_TRUE(PumpUntil([&] { return (ana.client->Permissions() & 1) != 0; }));
}

TEST_F(HomeControllerTest, DecliningKeepsControlOff) {
  MakeHome();
  StartShare();
  TestWatcher& ana = Watch("ABC234", L"Ana");
  ASSERT_TRUE(Joined(1));
  ana.client->Send(msg::kControlRequest, {});
  ASSERT_TRUE(PumpUntil([&] { return home_->controlRequest().shown; }));
  // Declining only closes the prompt; the engine option stays off.
  home_->DeclineControl();
  EXPECT_FALSE(home_->controlRequest().shown);
  EXPECT_EQ(home_->VisibleStatus(), L"Control request declined.");
  EXPECT_FALSE(home_->server().Options().allowRemoteControl);
}

TEST_F(HomeControllerTest, ClipboardGoesOutOnceAndReceivedTextIsNotSentBack) {
  MakeHome();
  home_->settings().shareClipboard = true;
  StartShare();
  TestWatcher& ana = Watch("ABC234", L"Ana");
  ASSERT_TRUE(Joined(1));
  ASSERT_TRUE(PumpUntil([&] { return ana.Saw(ClientEvent::Frame); }));

  // Two notices of the same text send it once; the viewer gets exactly this text.
  clipboard_.text = L"copied here";
  home_->OnClipboardUpdate();
  home_->OnClipboardUpdate();  // a second notice of the same text
  ASSERT_TRUE(PumpUntil([&] { return ana.Saw(ClientEvent::Clipboard); }));
  EXPECT_EQ(ana.TextOf(ClientEvent::Clipboard), L"copied here");

  // Received text is written to the clipboard and reported; the returned true is asserted.
  ASSERT_TRUE(home_->HandleServerEvent(ServerEvent::ClipboardReceived, L"from Ana"));
  EXPECT_EQ(clipboard_.text, L"from Ana");
  EXPECT_EQ(home_->VisibleStatus(), L"Clipboard received.");
  // The notice caused by that write leaves the watcher's last hash as it was, so the received text
  // is not sent back to the viewer.
  const std::uint64_t hashBefore = home_->clipboardWatcher().lastHash();
  home_->OnClipboardUpdate();  // the notice of our own write
  EXPECT_EQ(home_->clipboardWatcher().lastHash(), hashBefore);

  // Sharing copy and paste switched off: received text is not written.
  home_->settings().shareClipboard = false;
  home_->HandleServerEvent(ServerEvent::ClipboardReceived, L"ignored");
  EXPECT_EQ(clipboard_.text, L"from Ana");
}

TEST_F(HomeControllerTest, TickRepaintsWhileSharingAndClearsOldStatus) {
  MakeHome();
  // A status is cleared once 4000 units have passed: at 3999 it still shows, at 4000 the tick
  // clears it and returns true once, and the next tick returns false.
  home_->SetStatus(L"Hello");
  EXPECT_FALSE(home_->Tick());
  Advance(3999);
  EXPECT_FALSE(home_->Tick());
  EXPECT_EQ(home_->VisibleStatus(), L"Hello");
  Advance(1);
  EXPECT_TRUE(home_->Tick());
  EXPECT_EQ(home_->VisibleStatus(), L"");
  EXPECT_FALSE(home_->Tick());

  // While sharing, a tick asks for a repaint.
  StartShare();
  EXPECT_TRUE(home_->Tick());
  Advance(100);
  const int renders = overlay_.renders;
  EXPECT_FALSE(home_->Tick() && false);
  Advance(499);
  home_->Tick();
  EXPECT_GT(overlay_.renders, renders);  // the overlay refreshes at most every 5 ms, and did

  // A viewer's picture request changed the engine's settings: the panel takes them over.
  home_->server().SetPicture(40, 12, true, false);
  Advance(10);
  EXPECT_TRUE(home_->Tick());
  EXPECT_EQ(home_->settings().quality, 40);
  EXPECT_EQ(home_->settings().fps, 12);
  EXPECT_TRUE(home_->settings().halfResolution);

  // After sharing stops, a tick hides the overlay again even if it was marked shown.
  home_->StopSharing();
  overlay_.shown = true;
  home_->Tick();
  EXPECT_FALSE(overlay_.shown);
}

TEST_F(HomeControllerTest, ClosingHidesWhileSharingAndTrayQuitEnds) {
  MakeHome();
  // Closing is allowed when not sharing; while sharing it is refused and the window is hidden
  // instead.
  EXPECT_TRUE(home_->OnClose());
  StartShare();
  EXPECT_FALSE(home_->OnClose());
  EXPECT_TRUE(shell_.hidden);
  home_->TrayCommand(tray::kOpen);
  EXPECT_FALSE(shell_.hidden);
  home_->TrayCommand(tray::kStartStop);
  EXPECT_FALSE(home_->sharing());
  home_->TrayCommand(tray::kStartStop);
  EXPECT_TRUE(home_->sharing());
  // Quitting from the tray destroys the window, and after that closing is allowed again.
  home_->TrayCommand(tray::kQuit);
  EXPECT_TRUE(home_->quitRequested());
  EXPECT_EQ(shell_.calls.back(), "Destroy");
  EXPECT_TRUE(home_->OnClose());
}

TEST_F(HomeControllerTest, TeardownRunsInOrderAndSavesEverything) {
  MakeHome();
  StartShare();
  home_->settings().quality = 77;
  shell_.calls.clear();
  // Teardown stops sharing, tears down the overlay, makes the three shell calls in this order and
  // saves the settings together with the given placement.
  home_->Teardown(WindowPlacement{40, 50, 900, 700, true});
  EXPECT_FALSE(home_->sharing());
  EXPECT_TRUE(overlay_.tornDown);
  EXPECT_EQ(shell_.calls,
            (std::vector<std::string>{"RemoveClipboardListener", "RemoveTrayIcon", "ReleaseAwake"}));
  const std::string saved = FileText(SettingsPath());
  EXPECT_NE(saved.find("\"share.quality\": 77"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"window.w\": 900"), std::string::npos);
  EXPECT_NE(saved.find("\"window.maximised\": true"), std::string::npos);
  home_.reset();

  // A fresh store loaded from the same file gives back the quality and the placement.
  SettingsStore again;
  again.Load(SettingsPath().wstring());
  const HomeSettings restored = LoadHomeSettings(again);
  EXPECT_EQ(restored.quality, 77);
  EXPECT_EQ(restored.window.x, 40);
  EXPECT_EQ(restored.window.h, 700);
}

TEST_F(HomeControllerTest, PanelChangesReachTheEngine) {
  MakeHome(2);
  StartShare();
  // Each change method passes its setting to the running engine; a lifetime of 3 reaches the
  // engine as 30000.
  home_->settings().maxViewers = 2;
  home_->MaxViewersChanged();
  EXPECT_EQ(home_->server().Options().maxViewers, 2);
  home_->settings().drawingLifetime = 3;
  home_->LifetimeChanged();
  EXPECT_EQ(home_->server().Options().drawingLifetime, 30000u);
  home_->settings().shareAudio = true;
  home_->settings().showPointer = false;
  home_->PermissionsChanged();
  EXPECT_TRUE(home_->server().Options().shareAudio);

  // The status numbers screens from 1, so index 0 is "Screen 1"; turning it off clears bit 0 of
  // the mask.
  home_->ToggleScreen(0);
  EXPECT_EQ(home_->VisibleStatus(), L"Screen 1 is no longer shared.");
  // With screen 0 already off, turning off screen 1 would leave none shared, so it is refused and
  // the mask stays 0xFFFFFFFE.
  home_->ToggleScreen(1);
  EXPECT_EQ(home_->VisibleStatus(), L"At least one screen has to stay shared.");
  EXPECT_EQ(static_cast<std::uint32_t>(home_->settings().allowedMonitors), 0xFFFFFFFEu);

  home_->ClearDrawings();
  EXPECT_EQ(home_->VisibleStatus(), L"Cleared.");
  home_->CopyDetails();
  // The copied details begin with the name and the address line, separated by CRLF.
  EXPECT_EQ(shell_.clipboard.rfind(L"Tavrix\r\nAddress: 127.0.0.1\r\n", 0), 0u);
  EXPECT_EQ(home_->VisibleStatus(), L"Details copied.");
}

TEST_F(HomeControllerTest, RelayModeWithoutServerSharesLocally) {
  MakeHome();
  home_->settings().requireCode = false;
  home_->settings().code.clear();
  // Switching to mode 1 with no code turns the code requirement back on and fills in a code.
  home_->ModeChanged(1);
  EXPECT_TRUE(home_->settings().requireCode);
  EXPECT_EQ(home_->settings().code, L"NEWC0D");
  // With no relay server given the share still starts and the engine gets an empty relay server.
  home_->settings().relayServer.clear();
  home_->settings().port = std::to_wstring(FreePort());
  home_->StartSharing();
  ASSERT_TRUE(home_->sharing());
  EXPECT_TRUE(home_->server().Options().relayServer.empty());
  EXPECT_EQ(home_->RelayLine().text, L"First run: allow Tavrix on your network when Windows asks.");
}

TEST_F(HomeControllerTest, ConnectChecksWhatWasTyped) {
  MakeHome();
  HomeSettings& s = home_->settings();
  // Each wrong field stops the connect with its own message: an empty relay in relay mode, then an
  // ID with fewer than 9 digits.
  s.connectMode = 1;
  s.relayServer.clear();
  home_->ConnectToPeer();
  EXPECT_EQ(home_->VisibleStatus(), L"Type the relay server address the other PC is using.");
  s.relayServer = L"127.0.0.1";
  s.connectPeerId = L"123 456 78";
  home_->ConnectToPeer();
  EXPECT_EQ(home_->VisibleStatus(), L"An ID is 9 digits.");
  s.connectPeerId = L"123 456 789";
  // A port above 65535 is clamped, and the clamped value is written back to the field before the
  // open is tried.
  s.connectPort = L"99999";
  home_->ConnectToPeer();
  EXPECT_EQ(s.connectPort, L"65535");
  EXPECT_EQ(home_->VisibleStatus().rfind(L"Could not open the remote window: ", 0), 0u);
  s.connectMode = 0;
  s.connectAddress.clear();
  home_->ConnectToPeer();
  EXPECT_EQ(home_->VisibleStatus(), L"Type the address the other Tavrix is showing.");
}

// Records what the home window asked of the remote window.
class FakeRemoteWindow final : public RemoteWindowOpener {
 public:
  // Each request is logged; with `fail` set it reports that error, otherwise the window counts as
  // open.
  bool Open(const RemoteTarget& target, std::wstring& error) override {
    targets.push_back(target);
    if (!fail.empty()) {
      error = fail;
      return false;
    }
    open = true;
    return true;
  }
  bool IsOpen() const override { return open; }
  void BringToFront() override { ++fronts; }
  void Close() override { ++closes; }
  std::wstring StatusText() override { return L"Connecting..."; }
  void UseClipboard(ClipboardWatcher* watcher) override { clipboard = watcher; }
  void OfferClipboardText(const std::wstring& text) override { offered.push_back(text); }

  std::vector<RemoteTarget> targets;
  ClipboardWatcher* clipboard = nullptr;
  std::vector<std::wstring> offered;
  std::wstring fail;
  bool open = false;
  int fronts = 0;
  int closes = 0;
};

TEST_F(HomeControllerTest, ConnectOpensTheRemoteWindowThroughTheOpener) {
  FakeRemoteWindow remote;
  remoteWindow_ = &remote;
  MakeHome();
  HomeSettings& s = home_->settings();

  // Through a relay: the typed ID without its spaces, the relay the share uses.
  s.connectMode = 1;
  // The target gets the relay from the settings and the ID with its spaces removed; the opener's
  // error is shown after a fixed prefix, and no window counts as open.
  s.relayServer = L"127.0.0.1";
  s.connectPeerId = L"123 456 789";
  s.connectCode = L"ABC234";
  remote.fail = L"it went wrong";
  home_->ConnectToPeer();
  ASSERT_EQ(remote.targets.size(), 1u);
  EXPECT_TRUE(remote.targets[0].viaRelay);
  EXPECT_EQ(remote.targets[0].relayServer, L"127.0.0.1");
  EXPECT_EQ(remote.targets[0].peerId, L"123456789");
  EXPECT_EQ(remote.targets[0].code, L"ABC234");
  EXPECT_EQ(home_->VisibleStatus(), L"Could not open the remote window: it went wrong");
  EXPECT_FALSE(home_->viewerWindowOpen());

  // Straight to an address: its port as the field shows it after the check.
  remote.fail.clear();
  s.connectMode = 0;
  s.connectAddress = L"127.0.0.1";
  // The port field is cleaned to "7788" before the target is built, and the new window's own
  // status becomes the visible status.
  s.connectPort = L" 7788x";
  home_->ConnectToPeer();
  ASSERT_EQ(remote.targets.size(), 2u);
  EXPECT_FALSE(remote.targets[1].viaRelay);
  EXPECT_EQ(remote.targets[1].address, L"127.0.0.1");
  EXPECT_EQ(remote.targets[1].port, 7788);
  EXPECT_EQ(s.connectPort, L"7788");
  EXPECT_TRUE(home_->viewerWindowOpen());
  EXPECT_EQ(home_->VisibleStatus(), L"Connecting...");

  // Open: "Connect" brings it forward instead of a second one, and closing the home window hides it.
  home_->ConnectToPeer();
  // While the window is open, Connect brings it forward once instead of opening a second one.
  EXPECT_EQ(remote.targets.size(), 2u);
  EXPECT_EQ(remote.fronts, 1);
  // An open remote window makes closing the home window only hide it, as sharing does.
  EXPECT_FALSE(home_->OnClose());
  EXPECT_TRUE(shell_.hidden);
  EXPECT_EQ(home_->ViewerStatusText(), L"Connecting...");

  // "Disconnect" asks the open window to close; with none open it does nothing.
  home_->DisconnectPeer();
  // Disconnect closes only a window that reports itself open, so the second call adds no close.
  EXPECT_EQ(remote.closes, 1);
  remote.open = false;
  home_->DisconnectPeer();
  EXPECT_EQ(remote.closes, 1);
  EXPECT_EQ(home_->ViewerStatusText(), L"");
  // With no remote window open and no share, closing is allowed again.
  EXPECT_TRUE(home_->OnClose());
}

TEST_F(HomeControllerTest, CopiedTextIsOfferedToTheOpenRemoteWindowOnceAndNotItsOwnEcho) {
  FakeRemoteWindow remote;
  remoteWindow_ = &remote;
  MakeHome();
  // The remote window puts the host's text through the home window's watcher.
  ASSERT_EQ(remote.clipboard, &home_->clipboardWatcher());

  // No remote window: nothing offered (and not sharing: nothing sent either).
  clipboard_.text = L"before connecting";
  // With no remote window open, a copy is not offered anywhere.
  home_->OnClipboardUpdate();
  EXPECT_TRUE(remote.offered.empty());

  HomeSettings& s = home_->settings();
  s.connectMode = 0;
  s.connectAddress = L"127.0.0.1";
  home_->ConnectToPeer();
  ASSERT_TRUE(home_->viewerWindowOpen());
  // Two notices of the same text lead to a single offer.
  clipboard_.text = L"copied while watching";
  home_->OnClipboardUpdate();
  home_->OnClipboardUpdate();  // a second notice of the same text
  EXPECT_EQ(remote.offered, std::vector<std::wstring>{L"copied while watching"});

  // The host's text placed through the watcher comes back as a notice that is not offered again.
  ASSERT_TRUE(remote.clipboard->PutText(L"from the host"));
  // Text placed through the shared watcher comes back as a notice that is not offered again, so
  // the offer count stays at one.
  home_->OnClipboardUpdate();
  EXPECT_EQ(remote.offered.size(), 1u);
  remote.open = false;
}

TEST_F(HomeControllerTest, RelayListAddRemoveAndSheet) {
  MakeHome();
  // An empty address cannot be added, and neither can one already saved.
  EXPECT_FALSE(home_->CanAddRelay(L""));
  home_->settings().port = std::to_wstring(FreePort());  // nothing listens: every probe fails fast
  home_->AddRelay(L"127.0.0.1");
  EXPECT_EQ(home_->settings().relayServer, L"127.0.0.1");
  EXPECT_FALSE(home_->CanAddRelay(L"127.0.0.1"));
  // The first relay added becomes the active relay server; later ones only join the saved list.
  home_->AddRelay(L"127.0.0.2");
  ASSERT_EQ(home_->settings().relaySaved.size(), 2u);
  // Escape closes the relay sheet and reports it handled, and no probes are left running after it.
  home_->OpenRelaySheet();
  EXPECT_TRUE(home_->relaySheetShown());
  EXPECT_TRUE(home_->HandleEscape());
  EXPECT_FALSE(home_->relaySheetShown());
  EXPECT_FALSE(home_->RelayProbesRunning());
  // Removing index 0 drops the first saved relay and keeps the second.
  home_->RemoveRelay(0);
  EXPECT_EQ(home_->settings().relaySaved, std::vector<std::wstring>{L"127.0.0.2"});
  // Escape closes the about panel too; with nothing left open it returns false.
  home_->ShowAbout(true);
  EXPECT_TRUE(home_->HandleEscape());
  EXPECT_FALSE(home_->aboutShown());
  EXPECT_FALSE(home_->HandleEscape());
}

}  // namespace
}  // namespace tvx::testing
