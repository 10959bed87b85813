// The remote window's behaviour on a real viewer engine: against a real host engine for the
// session's course and against a scripted host for the exact messages.
#include "remote_fixture.h"

#include <algorithm>

#include "support/fake_clipboard.h"
#include "ui/clipboard/clipboard_bridge.h"

#include "net/message_types.h"
#include "settings/settings_model.h"

namespace tvx::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(RemoteTest, SettingsFollowTheReadingRulesAndControlIsNeverSaved) {
  struct Case {
    const char* name;
    std::string json;
    int tool, picture, penWidth;
    bool sendPointer, sound;
  } cases[] = {
      {"missing file keys", "{}", 1, 0, 1, true, false},
      {"tool 9 clamps to Control, which reads as Arrow", R"({"remote.tool": 9})", 1, 0, 1, true, false},
      {"a string picture counts as missing", R"({"remote.picture": "Best", "remote.tool": 4})", 4, 0, 1, true,
       false},
      {"booleans for integers, numbers for switches",
       R"({"remote.penWidth": true, "remote.picture": 3.9, "remote.sendPointer": 0, "remote.sound": 2})", 1, 3, 1,
       false, true},
      {"out of range", R"({"remote.penWidth": -4, "remote.picture": 40})", 1, 4, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.json);
    MakeRemote();
    EXPECT_EQ(remote_->settings().tool, c.tool);
    EXPECT_EQ(remote_->settings().picture, c.picture);
    EXPECT_EQ(remote_->settings().penWidth, c.penWidth);
    EXPECT_EQ(remote_->settings().sendPointer, c.sendPointer);
    EXPECT_EQ(remote_->settings().sound, c.sound);
    remote_->Save();
    const std::string saved = FileText(SettingsPath());
    EXPECT_NE(saved.find("\"remote.tool\": " + std::to_string(c.tool)), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"remote.picture\": " + std::to_string(c.picture)), std::string::npos) << saved;
    // Every one of the twelve keys is written.
    for (const SettingKey& key : SettingKeys()) {
      if (key.owner == SettingOwner::Remote) {
        EXPECT_NE(saved.find(WideToUtf8(key.name)), std::string::npos);
      }
    }
    remote_.reset();
  }
}

TEST_F(RemoteTest, TheColourIsSavedInItsTwoFormsAndEveryChangeIsSaved) {
  WriteSettings(R"({"remote.penColour": "#80112233", "other.key": "kept"})");
  MakeRemote();
  EXPECT_EQ(remote_->settings().penColour, 0x80112233u);
  remote_->SetPenWidth(2);
  std::string saved = FileText(SettingsPath());
  EXPECT_NE(saved.find("\"remote.penColour\": \"#80112233\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"remote.penWidth\": 2"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"other.key\": \"kept\""), std::string::npos) << saved;
  remote_->SetPenColour(0xFFA1B2C3);
  saved = FileText(SettingsPath());
  EXPECT_NE(saved.find("\"remote.penColour\": \"#A1B2C3\""), std::string::npos) << saved;

  // Each toolbar change is in the file at once.
  const struct {
    std::function<void()> change;
    const char* expected;
  } changes[] = {
      {[&] { remote_->SetDrawingLifetime(3); }, "\"remote.drawingLifetime\": 3"},
      {[&] { remote_->SetPointStyle(2); }, "\"remote.pointStyle\": 2"},
      {[&] { remote_->SetArrowStyle(1); }, "\"remote.arrowStyle\": 1"},
      {[&] { remote_->SetPicture(4); }, "\"remote.picture\": 4"},
      {[&] { remote_->SetSendPointer(false); }, "\"remote.sendPointer\": false"},
      {[&] { remote_->SetSendDrawings(false); }, "\"remote.sendDrawings\": false"},
      {[&] { remote_->SetShareClipboard(false); }, "\"remote.shareClipboard\": false"},
      {[&] { remote_->SetMatchLayout(false); }, "\"remote.matchLayout\": false"},
      {[&] { remote_->SetSound(true); }, "\"remote.sound\": true"},
      {[&] { remote_->SetTool(5); }, "\"remote.tool\": 5"},
  };
  for (const auto& c : changes) {
    c.change();
    EXPECT_NE(FileText(SettingsPath()).find(c.expected), std::string::npos) << c.expected;
  }
  EXPECT_EQ(remote_->VisibleNotice(), L"Keys go across as where they are on the keyboard.");
  // Control cannot be chosen while the host does not allow it.
  remote_->SetTool(7);
  EXPECT_EQ(remote_->settings().tool, 1);
}

// ---------------------------------------------------------------------------------------------
// Against the real host

TEST_F(RemoteTest, ConnectedSendsTheAutoLevelForTheWindowAndFullScreen) {
  StartHost(ShareOptions{}, 1600, 900);
  MakeRemote();
  remote_->SetPictureArea({0, 78, 800, 774});  // the picture drawn at half the host's width
  ConnectToHost();
  EXPECT_EQ(remote_->lastLevelSent(), 2);
  ASSERT_TRUE(PumpUntil([&] {
    const ShareOptions o = server_->Options();
    return o.quality == 65 && o.frameRate == 30;  // Balanced
  }));
  EXPECT_EQ(remote_->StatusLine().rfind(L"Connected   1600 x 900   ", 0), 0u) << WideToUtf8(remote_->StatusLine());
  // A host that requires no code: encrypted against listeners, but nobody was verified.
  const std::wstring line = remote_->StatusLine();
  EXPECT_EQ(line.substr(line.size() - 28), L"     encrypted, not verified") << WideToUtf8(line);

  // Full screen: Sharp, sent by the tick because the level changed; a second tick sends nothing.
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kF11, false), KeyOutcome::Handled);
  EXPECT_TRUE(shell_.fullScreen);
  EXPECT_TRUE(remote_->Tick());
  EXPECT_EQ(remote_->lastLevelSent(), 3);
  ASSERT_TRUE(PumpUntil([&] {
    const ShareOptions o = server_->Options();
    return o.quality == 85 && o.frameRate == 60;
  }));
  // Back in a window, a picture drawn at 0.66 of the host's width or more stays Sharp.
  remote_->ToggleFullScreen();
  remote_->SetPictureArea({0, 78, 1056, 1000});
  remote_->Tick();
  EXPECT_EQ(remote_->lastLevelSent(), 3);
  // A chosen preset is sent as its row.
  remote_->SetPicture(1);  // Light
  ASSERT_TRUE(PumpUntil([&] {
    const ShareOptions o = server_->Options();
    return o.quality == 45 && o.frameRate == 10 && o.halfResolution;
  }));
}

TEST_F(RemoteTest, AskingForControlTwiceWithinTwentySecondsIsImpossible) {
  StartHost(ShareOptions{});
  MakeRemote();
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Hidden);
  ConnectToHost();
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Ask);
  remote_->PressControlButton();
  EXPECT_EQ(remote_->VisibleNotice(), L"Asked to control - they have to say yes.");
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Waiting);
  ASSERT_TRUE(PumpUntil([&] { return HostCount(ServerEvent::ControlRequested) == 1; }));
  AdvanceMs(19999);
  remote_->PressControlButton();  // the button is disabled: a press does nothing
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Waiting);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(HostCount(ServerEvent::ControlRequested), 1u);
  AdvanceMs(1);
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Ask);
  remote_->PressControlButton();
  EXPECT_TRUE(PumpUntil([&] { return HostCount(ServerEvent::ControlRequested) == 2; }));
}

TEST_F(RemoteTest, TakingControlDrivesUntilF12TheButtonOrTheHostEndsIt) {
  StartHost(ShareOptions{});
  MakeRemote();
  ConnectToHost();
  remote_->OnActive(true);
  // The host's leave arrives as an event; the notice says what the last one meant.
  const auto allow = [&](bool control, const std::wstring& notice) {
    server_->SetPermissions(control, false, false);
    return PumpUntil([&] { return remote_->VisibleNotice() == notice; });
  };
  ASSERT_TRUE(allow(true, L"Control allowed - pick Control, or press Take control."));
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Take);

  const struct {
    const char* how;
    std::function<void()> release;
    std::wstring notice;
  } releases[] = {
      {"F12", [&] { EXPECT_EQ(remote_->OnKeyDown(ui::keys::kF12, false), KeyOutcome::Handled); }, L"Control released."},
      {"the button", [&] { remote_->PressControlButton(); }, L"Control released."},
      {"the host", [&] { EXPECT_TRUE(allow(false, L"The other side turned control off.")); },
       L"The other side turned control off."},
  };
  for (const auto& r : releases) {
    SCOPED_TRACE(r.how);
    if (remote_->ControlButtonState() != remote::ControlButton::Take) {
      ASSERT_TRUE(allow(true, L"Control allowed - pick Control, or press Take control."));
    }
    remote_->PressControlButton();
    EXPECT_EQ(remote_->settings().tool, 7);
    EXPECT_EQ(remote_->VisibleNotice(), L"You are driving. F12 to stop.");
    EXPECT_TRUE(remote_->Driving());
    EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Release);
    EXPECT_TRUE(shell_.hooked);
    // Keys go to the host, except F11 and F12; with a text field holding the keyboard they do not.
    EXPECT_EQ(remote_->OnKeyDown('C', false), KeyOutcome::ToHost);
    EXPECT_EQ(remote_->OnKeyDown('C', true), KeyOutcome::Ignored);
    r.release();
    EXPECT_EQ(remote_->settings().tool, 1);
    EXPECT_EQ(remote_->VisibleNotice(), r.notice);
    EXPECT_FALSE(remote_->Driving());
    EXPECT_FALSE(shell_.hooked);
  }
  EXPECT_TRUE(log_.Contains(L"Control released with F12"));
}

TEST_F(RemoteTest, ClosingWhileConnectedSavesControlAsArrowAndTearsDownInOrder) {
  StartHost(ShareOptions{.allowRemoteControl = true});
  MakeRemote();
  ConnectToHost();
  remote_->OnActive(true);
  remote_->PressControlButton();
  ASSERT_EQ(remote_->settings().tool, 7);
  ASSERT_TRUE(shell_.hooked);
  bool connectedAtRelease = true;
  std::string savedAtRelease;
  shell_.onRelease = [&] {
    connectedAtRelease = remote_->viewer().IsConnected();
    savedAtRelease = FileText(SettingsPath());
  };
  remote_->Close();
  remote_->Close();  // once
  remote_->OnDestroy();
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"InstallKeyboardHook", "Destroy", "RemoveKeyboardHook",
                                                    "ReleasePicture", "NotifyHomeClosed"}));
  EXPECT_FALSE(connectedAtRelease);
  EXPECT_NE(savedAtRelease.find("\"remote.tool\": 1"), std::string::npos) << savedAtRelease;
  EXPECT_TRUE(PumpUntil([&] { return HostCount(ServerEvent::ViewerLeft) == 1; }));
  // Nothing more reaches the window once it is gone.
  EXPECT_EQ(Pump(), 0u);
}

TEST_F(RemoteTest, EndedByHostInFullScreenLeavesItShowsThePanelAndEscCloses) {
  StartHost(ShareOptions{});
  MakeRemote();
  ConnectToHost();
  remote_->ToggleFullScreen();
  remote_->SetOverflowOpen(true);
  server_->Stop();
  ASSERT_TRUE(Handled(ClientEvent::EndedByHost)) << "status: " << WideToUtf8(remote_->viewer().StatusText());
  EXPECT_FALSE(shell_.fullScreen);
  EXPECT_FALSE(remote_->overflowOpen());
  EXPECT_TRUE(remote_->endedPanel().shown);
  EXPECT_EQ(remote_->endedPanel().text, L"The other side ended the session.");
  EXPECT_EQ(remote_->StatusLine(), L"The other side ended the session.");
  shell_.calls.clear();
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kEscape, false), KeyOutcome::Handled);
  EXPECT_FALSE(remote_->endedPanel().shown);
  EXPECT_EQ(shell_.calls, std::vector<std::string>{"RequestClose"});
}

TEST_F(RemoteTest, ClipboardTravelsBothWaysOnlyWhenBothSidesShare) {
  StartHost(ShareOptions{.shareClipboard = true});
  MakeRemote();
  ConnectToHost();
  server_->SendClipboard("from the host");
  ASSERT_TRUE(Handled(ClientEvent::Clipboard));
  EXPECT_EQ(shell_.clipboard, L"from the host");
  EXPECT_EQ(remote_->VisibleNotice(), L"Clipboard received.");
  EXPECT_TRUE(remote_->OfferClipboardText(L"from the viewer"));
  EXPECT_TRUE(PumpUntil([&] { return HostCount(ServerEvent::ClipboardReceived) == 1; }));

  // With the viewer's switch off nothing is taken or sent.
  remote_->SetShareClipboard(false);
  events_.clear();
  shell_.clipboard.clear();
  server_->SendClipboard("again");
  ASSERT_TRUE(Handled(ClientEvent::Clipboard));
  EXPECT_EQ(shell_.clipboard, L"");
  EXPECT_FALSE(remote_->OfferClipboardText(L"not sent"));
}

// The drawing tools on a real host: what the viewer drew is what the host's annotation store holds,
// with the same points; a click with a shape tool is a ping and no drawing.
TEST_F(RemoteTest, DrawingsArriveAtTheHostWithTheirPointsAndClicksPing) {
  WriteSettings(R"({"remote.sendDrawings": true, "remote.tool": 1})");
  StartHost(ShareOptions{}, 640, 480);
  MakeRemote();
  ConnectToHost();
  const remote::PicturePlacement p{100, 50, 640, 480, 1};
  auto frame = [&](float x, float y, bool pressed = false, bool released = false, bool right = false) {
    ui::InputState input;
    input.inside = true;
    input.mouse_x = x;
    input.mouse_y = y;
    input.pressed = pressed;
    input.released = released;
    input.right_pressed = right;
    return remote_->DrawOnPicture(p, input);
  };
  auto hostDrawings = [&] { return server_->annotations().Snapshot(0).drawings; };

  // An arrow dragged from (164, 98) to (420, 290): 0.1, 0.1 to 0.5, 0.5 of the picture.
  EXPECT_TRUE(frame(164, 98, true));
  frame(300, 200);
  EXPECT_TRUE(frame(420, 290, false, true));
  ASSERT_TRUE(PumpUntil([&] { return hostDrawings().size() == 1; }));
  const Drawing arrow = hostDrawings()[0];
  EXPECT_EQ(arrow.kind, DrawingShape::kArrow);
  ASSERT_EQ(arrow.points.size(), 2u);
  EXPECT_NEAR(arrow.points[0].x, 0.1f, 1e-5f);
  EXPECT_NEAR(arrow.points[1].y, 0.5f, 1e-5f);
  ASSERT_EQ(remote_->drawings().records().size(), 1u);
  EXPECT_EQ(remote_->drawings().records()[0].points, arrow.points);

  // Box, Circle and Heart: a press and release at one spot is a ping, not a drawing.
  for (int tool : {3, 4, 5}) {
    remote_->SetTool(tool);
    frame(400, 300, true);
    frame(400, 300, false, true);
  }
  ASSERT_TRUE(PumpUntil([&] { return server_->annotations().Snapshot(0).pings.size() == 3; }));
  EXPECT_EQ(hostDrawings().size(), 1u);
  EXPECT_EQ(remote_->drawings().records().size(), 1u);

  // Leaving the picture finishes a Pen stroke where it was last seen.
  remote_->SetTool(2);
  frame(200, 200, true);
  frame(260, 240);
  frame(900, 240);  // outside the 640-wide picture
  ASSERT_TRUE(PumpUntil([&] { return hostDrawings().size() == 2; }));
  EXPECT_EQ(hostDrawings()[1].points.back().x, remote_->drawings().records()[1].points.back().x);

  // A right press undoes the newest on both sides.
  EXPECT_TRUE(frame(300, 300, false, false, true));
  ASSERT_TRUE(PumpUntil([&] { return hostDrawings().size() == 1; }));
  EXPECT_EQ(remote_->drawings().records().size(), 1u);

  // A note: typed, committed, shown on the host with its text; Esc cancels the next one.
  remote_->SetTool(6);
  frame(300, 300, true);
  EXPECT_TRUE(remote_->TakeNoteFocusRequest());
  remote_->EditNote(L"look here");
  remote_->CommitNote();
  ASSERT_TRUE(PumpUntil([&] { return hostDrawings().size() == 2; }));
  EXPECT_EQ(hostDrawings()[1].text, L"look here");
  frame(350, 300, true);
  remote_->EditNote(L"never mind");
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kEscape, true), KeyOutcome::Handled);
  EXPECT_FALSE(remote_->drawings().note());
  EXPECT_TRUE(PumpUntil([&] { return server_->annotations().Snapshot(0).previews.empty(); }));
  EXPECT_EQ(hostDrawings().size(), 2u);

  // A slow frame that holds the press, the moves after it and the release: the arrow still starts
  // where the button went down.
  remote_->SetTool(1);
  ui::InputState slow;
  slow.inside = true;
  slow.mouse_x = 420;
  slow.mouse_y = 290;
  slow.press_x = 164;
  slow.press_y = 98;
  slow.pressed = slow.released = true;
  EXPECT_TRUE(remote_->DrawOnPicture(p, slow));
  ASSERT_TRUE(PumpUntil([&] { return hostDrawings().size() == 3; }));
  EXPECT_EQ(hostDrawings()[2].points, arrow.points);
}

// The home window's clipboard service on this side: what the user copies reaches the host only
// while the viewer's switch and the host's permission both allow it, and the host's own text,
// put through the same watcher, is never offered back.
TEST_F(RemoteTest, CopiedTextReachesTheHostThroughTheHomeClipboardOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool hostShares;
    bool viewerShares;
  };
  const Case cases[] = {{"both share", true, true}, {"host does not", false, true}, {"viewer does not", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClipboard clipboard;
    ClipboardBridge home(clipboard, [](int) {});
    shell_.watcher = &home.watcher();
    StartHost(ShareOptions{.shareClipboard = c.hostShares});
    MakeRemote();
    remote_->SetShareClipboard(c.viewerShares);
    ConnectToHost();
    {
      std::lock_guard<std::mutex> lock(hostMutex_);
      hostEvents_.clear();
    }

    // The user copies on the viewer's side; the home window hands the change on.
    clipboard.text = L"copied on the viewer é";
    const std::optional<std::wstring> copied = home.TakeLocalText();
    ASSERT_TRUE(copied);
    EXPECT_EQ(remote_->OfferClipboardText(*copied), c.hostShares && c.viewerShares);
    const bool arrives = c.hostShares && c.viewerShares;
    EXPECT_EQ(PumpUntil([&] { return HostCount(ServerEvent::ClipboardReceived) == 1; }, arrives ? 10s : 500ms),
              arrives);
    if (arrives) {
      // Other host events (the join) may land in between: look for the clipboard's own.
      std::lock_guard<std::mutex> lock(hostMutex_);
      const auto received = std::find_if(hostEvents_.begin(), hostEvents_.end(), [](const auto& e) {
        return e.first == ServerEvent::ClipboardReceived;
      });
      ASSERT_NE(received, hostEvents_.end());
      EXPECT_EQ(received->second, L"copied on the viewer é");
    }

    // The host's text lands on this clipboard through the watcher; its change notice is an echo.
    if (c.hostShares) {
      events_.clear();
      server_->SendClipboard("from the host");
      ASSERT_TRUE(Handled(ClientEvent::Clipboard));
      EXPECT_EQ(clipboard.text, c.viewerShares ? L"from the host" : L"copied on the viewer é");
      EXPECT_EQ(home.TakeLocalText(), std::nullopt);
    }

    shell_.watcher = nullptr;
    remote_->viewer().Stop();
    remote_.reset();
    server_->Stop();
    server_.reset();
    events_.clear();
  }
}

// The window honours remote.allowPlaintext: against a host without encryption it goes on in clear
// text only with it, and the status line says the session is not encrypted.
TEST_F(RemoteTest, ClearTextOnlyWhereTheSettingAllowsIt) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "default");
    WriteSettings(allowed ? R"({"remote.allowPlaintext": true})" : "{}");
    events_.clear();
    MakeRemote();
    remote_->viewer().Connect(L"127.0.0.1", scripted_.port(), "", L"Vera", "");
    Hello hello;
    picture_ = scripted_.AcceptGreeted(hello);
    ASSERT_TRUE(picture_);
    SendMessage(*picture_, msg::kScreenDescription, Encode(Describe(640, 480)));
    if (!allowed) {
      ASSERT_TRUE(Handled(ClientEvent::Failed));
      EXPECT_EQ(remote_->StatusLine(),
                L"The host does not offer an encrypted session, and connecting without encryption is not allowed.");
      continue;
    }
    pointer_ = scripted_.AcceptGreeted(hello);
    ASSERT_TRUE(pointer_);
    ASSERT_TRUE(Handled(ClientEvent::Connected));
    const std::wstring line = remote_->StatusLine();
    EXPECT_EQ(line.substr(line.size() - 13), L"not encrypted") << WideToUtf8(line);
    remote_->viewer().Stop();
  }
}

// ---------------------------------------------------------------------------------------------
// Against a scripted host: the messages themselves

TEST_F(RemoteTest, ConnectedAndPermissionEventsSendLevelPreferencesAndSound) {
  WriteSettings(R"({"remote.sound": true, "remote.sendDrawings": false})");
  MakeRemote(true);
  OpenScripted(Describe(640, 480, 64, kPermitSound));
  EXPECT_EQ(remote_->VisibleNotice(), L"Connected.");
  Bytes payload;
  ASSERT_TRUE(NextMessage(msg::kPictureRequest, payload));
  PictureRequest level;
  ASSERT_TRUE(Decode(payload, level));
  EXPECT_EQ(level, (PictureRequest{85, 60, 1920}));  // no picture area yet: Sharp
  ASSERT_TRUE(NextMessage(msg::kOverlayPreferences, payload));
  EXPECT_EQ(payload, (Bytes{1, 0, 0, 0}));
  ASSERT_TRUE(NextMessage(msg::kSoundRequest, payload));
  EXPECT_EQ(payload[0], 1);
  EXPECT_TRUE(remote_->viewer().SoundOn());

  // The host takes sound away, then gives it back.
  SendMessage(*picture_, msg::kPermissions, Encode(Permissions{0}));
  ASSERT_TRUE(Handled(ClientEvent::PermissionsChanged));
  EXPECT_EQ(remote_->VisibleNotice(), L"Connected.");  // control never was on: nothing to say of it
  ASSERT_TRUE(NextMessage(msg::kSoundRequest, payload));
  EXPECT_EQ(payload[0], 0);
  events_.clear();
  SendMessage(*picture_, msg::kPermissions, Encode(Permissions{kPermitSound}));
  ASSERT_TRUE(Handled(ClientEvent::PermissionsChanged));
  ASSERT_TRUE(NextMessage(msg::kSoundRequest, payload));
  EXPECT_EQ(payload[0], 1);
  // Switching sound off from the window never waits for the playback thread.
  const auto before = std::chrono::steady_clock::now();
  remote_->SetSound(false);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
}

TEST_F(RemoteTest, ThePointerGoesAtMostEveryFiveMillisecondsAndHidesOnLeaving) {
  MakeRemote(true);
  OpenScripted(Describe(640, 480));
  EXPECT_EQ(MessagesWithin(300ms).size(), 2u);  // level and preferences
  const remote::PicturePlacement p{0, 0, 640, 480, 1};
  ui::InputState input;
  input.inside = true;
  const auto at = [&](float x, float y) {
    input.mouse_x = x;
    input.mouse_y = y;
    remote_->UpdatePointer(p, input);
  };
  Bytes payload;
  ViewerPointer pointer;
  at(320, 240);
  ASSERT_TRUE(NextMessage(msg::kViewerPointer, payload));
  ASSERT_TRUE(Decode(payload, pointer));
  EXPECT_EQ(pointer, (ViewerPointer{0.5f, 0.5f, true, remote_->settings().penColour}));
  EXPECT_TRUE(remote_->mouseOverPicture());

  AdvanceMs(4);
  at(160, 120);  // within 5 ms: nothing
  EXPECT_TRUE(MessagesWithin(200ms).empty());
  AdvanceMs(1);
  at(160, 120);
  ASSERT_TRUE(NextMessage(msg::kViewerPointer, payload));
  ASSERT_TRUE(Decode(payload, pointer));
  EXPECT_FLOAT_EQ(pointer.x, 0.25f);
  EXPECT_FLOAT_EQ(pointer.y, 0.25f);

  // Leaving sends one hidden pointer; staying outside sends nothing more.
  at(700, 100);
  ASSERT_TRUE(NextMessage(msg::kViewerPointer, payload));
  ASSERT_TRUE(Decode(payload, pointer));
  EXPECT_EQ(pointer, (ViewerPointer{0.5f, 0.5f, false, remote_->settings().penColour}));
  EXPECT_FALSE(remote_->mouseOverPicture());
  AdvanceMs(10);
  at(700, 100);
  input.inside = false;
  at(-1, -1);
  EXPECT_TRUE(MessagesWithin(200ms).empty());

  // With "My pointer" off nothing goes; turning it off while shown hides it first.
  input.inside = true;
  AdvanceMs(10);
  at(320, 240);
  ASSERT_TRUE(NextMessage(msg::kViewerPointer, payload));
  remote_->SetSendPointer(false);
  ASSERT_TRUE(NextMessage(msg::kViewerPointer, payload));
  ASSERT_TRUE(Decode(payload, pointer));
  EXPECT_FALSE(pointer.visible);
  AdvanceMs(10);
  at(100, 100);
  EXPECT_EQ(MessagesWithin(200ms), std::vector<std::uint16_t>{msg::kOverlayPreferences});
}

TEST_F(RemoteTest, ShortcutKeysSendTheirMessagesOnlyWhenNoWidgetHoldsTheKeyboard) {
  MakeRemote(true);
  OpenScripted(Describe(640, 480));
  EXPECT_EQ(MessagesWithin(300ms).size(), 2u);
  // The mouse over the picture at a quarter of its width, for the point ping.
  ui::InputState input;
  input.inside = true;
  input.mouse_x = 160;
  input.mouse_y = 360;
  remote_->UpdatePointer(remote::PicturePlacement{0, 0, 640, 480, 1}, input);
  ASSERT_EQ(MessagesWithin(200ms), std::vector<std::uint16_t>{msg::kViewerPointer});

  const struct {
    std::uint32_t key;
    std::uint16_t type;
    Bytes payload;
  } cases[] = {
      {'R', msg::kFullPictureRequest, {}},
      {'C', msg::kDrawingsEdit, {0, 0, 0, 0}},
      {'Z', msg::kDrawingsEdit, {1, 0, 0, 0}},
      {0x20, msg::kPointPing, Encode(PointPing{0.25f, 0.75f, remote_->settings().penColour, 0})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_->OnKeyDown(c.key, true), KeyOutcome::Ignored) << c.key;
    EXPECT_EQ(remote_->OnKeyDown(c.key, false), KeyOutcome::Handled) << c.key;
    Bytes payload;
    ASSERT_TRUE(NextMessage(c.type, payload)) << c.key;
    EXPECT_EQ(payload, c.payload) << c.key;
  }
  EXPECT_TRUE(MessagesWithin(200ms).empty());  // the refused presses sent nothing

  // 1 to 7 choose tools 0 to 6 and save; 8 does nothing.
  EXPECT_EQ(remote_->OnKeyDown('3', false), KeyOutcome::Handled);
  EXPECT_EQ(remote_->settings().tool, 2);
  EXPECT_NE(FileText(SettingsPath()).find("\"remote.tool\": 2"), std::string::npos);
  EXPECT_EQ(remote_->OnKeyDown('8', false), KeyOutcome::Ignored);
  EXPECT_EQ(remote_->settings().tool, 2);

  // Esc closes the menu, then leaves full screen; F11 works even while a widget has the keyboard.
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kF11, true), KeyOutcome::Handled);
  remote_->SetOverflowOpen(true);
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kEscape, false), KeyOutcome::Handled);
  EXPECT_FALSE(remote_->overflowOpen());
  EXPECT_TRUE(shell_.fullScreen);
  EXPECT_EQ(remote_->OnKeyDown(ui::keys::kEscape, false), KeyOutcome::Handled);
  EXPECT_FALSE(shell_.fullScreen);
}

TEST_F(RemoteTest, DrivingSendsTheMouseAndLettingGoReleasesTheHostsKeys) {
  MakeRemote(true);
  OpenScripted(Describe(640, 480, 64, kPermitControl));
  remote_->OnActive(true);
  remote_->PressControlButton();
  ASSERT_TRUE(remote_->Driving());
  EXPECT_EQ(MessagesWithin(300ms).size(), 2u);
  const remote::PicturePlacement p{0, 0, 640, 480, 1};
  ui::InputState input;
  input.inside = true;
  input.mouse_x = 320;
  input.mouse_y = 120;
  input.right_pressed = true;
  input.wheel = -1.5f;
  EXPECT_TRUE(remote_->DriveMouse(p, input));
  remote_->UpdatePointer(p, input);  // no pointer while driving
  std::vector<ControlMouse> got;
  Bytes payload;
  while (got.size() < 4 && NextMessage(msg::kControlMouse, payload)) {
    ControlMouse m;
    ASSERT_TRUE(Decode(payload, m));
    got.push_back(m);
  }
  EXPECT_EQ(got, (std::vector<ControlMouse>{{0.5f, 0.25f, kMouseActionMove, 0, 0},
                                            {0.5f, 0.25f, kMouseActionDown, 1, 0},
                                            {0.5f, 0.25f, kMouseActionUp, 1, 0},
                                            {0.5f, 0.25f, kMouseActionWheel, 0, -180}}));
  // Outside the picture nothing is taken.
  input.mouse_x = 700;
  EXPECT_FALSE(remote_->DriveMouse(p, input));
  // A slow frame that holds a press and the move after it: the button goes down where it was
  // pressed (the newest move is sent first, as the freshest position always is).
  input = {};
  input.inside = true;
  input.mouse_x = 480;
  input.mouse_y = 240;
  input.pressed = input.button_down = true;
  input.press_x = 160;
  input.press_y = 120;
  EXPECT_TRUE(remote_->DriveMouse(p, input));
  got.clear();
  while (got.size() < 2 && NextMessage(msg::kControlMouse, payload)) {
    ControlMouse m;
    ASSERT_TRUE(Decode(payload, m));
    got.push_back(m);
  }
  EXPECT_EQ(got, (std::vector<ControlMouse>{{0.75f, 0.5f, kMouseActionMove, 0, 0},
                                            {0.25f, 0.25f, kMouseActionDown, 0, 0}}));
  // Losing the focus removes the hook and tells the host to let go of every key.
  remote_->OnActive(false);
  EXPECT_FALSE(shell_.hooked);
  ASSERT_TRUE(NextMessage(msg::kControlRelease, payload));
  EXPECT_TRUE(payload.empty());
}

// The keyboard as the window hands it over: what reaches the host, in order, while driving and
// not, with the program's own injected input never forwarded.
TEST_F(RemoteTest, KeysGoToTheHostOnlyWhileDrivingAndOwnInjectedInputNever) {
  struct Probe final : KeyboardProbe {
    PendingCharacter pending;
    ModifierKeys modifiers;
    ModifierKeys Modifiers() override { return modifiers; }
    PendingCharacter PeekCharacter() override { return pending; }
  } probe;
  auto key = [](std::uint16_t vk, bool down, std::uintptr_t extra = 0) {
    return KeyMessage{vk, 0x1Eu << 16, extra, down};
  };
  MakeRemote(true);
  OpenScripted(Describe(640, 480, 64, kPermitControl));
  remote_->SetMatchLayout(true);
  remote_->OnActive(true);

  // Not driving: shortcut letters are the window's, system keys the system's, marked input swallowed.
  EXPECT_FALSE(remote_->OnKeyMessage(key('F', true), true, false, probe));
  EXPECT_TRUE(remote_->OnKeyMessage(key('Q', true, kInjectedInputMarker), false, false, probe));
  EXPECT_TRUE(remote_->OnCharacterMessage('q', kInjectedInputMarker, false));
  EXPECT_FALSE(remote_->OnCharacterMessage('q', 0, false));

  remote_->PressControlButton();
  ASSERT_TRUE(remote_->Driving());
  probe.pending = {PendingCharacter::Kind::Character, 'c'};
  EXPECT_TRUE(remote_->OnKeyMessage(key('C', true), false, false, probe));  // not Clear: the host's
  EXPECT_TRUE(remote_->OnCharacterMessage('c', 0, false));                 // carried by its key
  EXPECT_TRUE(remote_->OnKeyMessage(key('C', false), false, false, probe));
  probe.modifiers.alt = true;
  EXPECT_TRUE(remote_->OnKeyMessage(key(0x73 /* F4 */, true), true, false, probe));  // Alt+F4 too
  EXPECT_TRUE(remote_->OnKeyMessage(key(0x73, false), true, false, probe));
  EXPECT_TRUE(remote_->OnKeyMessage(key('Z', true, kInjectedInputMarker), false, false, probe));
  EXPECT_TRUE(remote_->OnCharacterMessage(0x4E2D, 0, false));  // an input method's character
  remote_->SendHookKey({.virtualKey = 0x5B, .scanCode = 0x5B, .extended = true});                 // the Windows key, from the hook

  // Keys and typed text in the order they went, as "down vk char" / "up vk" / "text unit".
  std::vector<std::string> sent;
  FrameHeader header;
  Bytes payload;
  const auto end = std::chrono::steady_clock::now() + 5s;
  pointer_->SetReceiveTimeout(1500);  // heartbeats come every second
  while (sent.size() < 6 && std::chrono::steady_clock::now() < end && pointer_->ReceiveFrame(header, payload)) {
    if (header.type == msg::kControlKey) {
      ControlKey k;
      ASSERT_TRUE(Decode(payload, k));
      sent.push_back((k.down ? "down " : "up ") + std::to_string(k.virtualKey) + " " + std::to_string(k.scanCode) +
                     (k.extended ? " ext " : " ") + std::to_string(static_cast<int>(k.character)));
    } else if (header.type == msg::kControlText) {
      ControlText text;
      ASSERT_TRUE(Decode(payload, text));
      sent.push_back("text " + std::to_string(static_cast<int>(text.text.at(0))));
    }
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"down 67 30 99", "up 67 30 0", "down 115 30 0", "up 115 30 0",
                                            "text 20013",
                                            "down 91 91 ext 0"}));
  EXPECT_TRUE(shell_.hooked);
}

TEST_F(RemoteTest, EndingEventsBecomeNoticesAndTheNoticeExpires) {
  MakeRemote(true);
  OpenScripted(Describe(64, 64, 64, kPermitControl));
  remote_->PressControlButton();
  ASSERT_EQ(remote_->settings().tool, 7);
  picture_->Shutdown();  // the picture channel ends first, so its reason is the one reported
  ASSERT_TRUE(Handled(ClientEvent::Ended));
  EXPECT_EQ(remote_->settings().tool, 1);
  EXPECT_EQ(remote_->VisibleNotice(), L"The host closed the connection.");
  EXPECT_FALSE(remote_->endedPanel().shown);
  EXPECT_EQ(remote_->ControlButtonState(), remote::ControlButton::Hidden);
  AdvanceMs(3999);
  EXPECT_FALSE(remote_->Tick());
  EXPECT_EQ(remote_->VisibleNotice(), L"The host closed the connection.");
  AdvanceMs(1);
  EXPECT_TRUE(remote_->Tick());
  EXPECT_EQ(remote_->VisibleNotice(), L"");
  EXPECT_FALSE(remote_->Tick());
}

}  // namespace
}  // namespace tvx::testing
