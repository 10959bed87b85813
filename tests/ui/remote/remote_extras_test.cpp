// Chat and files in the remote window: with a real host engine over 127.0.0.1 the chat goes both
// ways and the toolbar follows the host's offer of them; with a scripted engine, "Send files...",
// dropped files, the unread badge, Ctrl+Alt+C, the accept prompt and "Show in folder" are driven
// through the view with scripted mouse and keys.
#include "remote_fixture.h"

#include "../extras/fake_extras_engine.h"
#include "ui/remote/remote_view.h"
#include "../toolkit/view_driver.h"

namespace tvx::testing {
namespace {

namespace ids = remote_ids;

struct Probe final : KeyboardProbe {
  ModifierKeys modifiers;
  ModifierKeys Modifiers() override { return modifiers; }
  PendingCharacter PeekCharacter() override { return {}; }
};

class RemoteExtrasTest : public RemoteTest, public ui::testing::ViewDriver {
 protected:
  RemoteExtrasTest() : ViewDriver(1280, 800) {}
  void Build() {
    view_ = std::make_unique<RemoteView>(*remote_);
    Frame();
  }
  void DrawView() override { view_->Draw(surface_, width_, height_); }
  // An engine event as the window thread handles it.
  void Event(ClientEvent event) {
    remote_->HandleEvent(event, L"");
    Frame();
  }
  bool CtrlAltC(bool rightAlt = false) {
    Probe probe;
    probe.modifiers.ctrl = probe.modifiers.alt = true;
    probe.modifiers.rightAlt = rightAlt;
    return remote_->OnKeyMessage(KeyMessage{'C', 0x2Eu << 16, 0, true}, false, false, probe);
  }

  FakeExtrasEngine engine_;
  std::unique_ptr<RemoteView> view_;
};

TEST_F(RemoteExtrasTest, ChatGoesBothWaysWithARealHost) {
  StartHost(ShareOptions{});
  MakeRemote();
  Build();
  EXPECT_EQ(Entry(ids::kChat), nullptr);  // before the session: no chat, no files
  ConnectToHost();
  ASSERT_TRUE(PumpUntil([&] { return remote_->ExtrasShown(); }));
  Frame();
  ASSERT_NE(Entry(ids::kChat), nullptr);
  ASSERT_NE(Entry(ids::kSendFiles), nullptr);

  // The host's person writes: the line comes with its sender and counts unread in the badge.
  ASSERT_TRUE(server_->SendChat(L"click the blue button"));
  ASSERT_TRUE(PumpUntil([&] { return remote_->extras().lines().size() == 1; }));
  Frame();
  ASSERT_NE(Entry(ids::kChatBadge), nullptr);
  EXPECT_EQ(Entry(ids::kChatBadge)->label, L"1");
  EXPECT_FALSE(remote_->extras().lines()[0].mine);

  // "Chat" opens the panel: the badge goes, the field has the keyboard, and Enter sends.
  Click(ids::kChat);
  EXPECT_EQ(Entry(ids::kChatBadge), nullptr);
  const ExtrasIds extrasIds(ids::kExtrasIds);
  EXPECT_EQ(surface_.focus_id(), extrasIds.ChatField());
  ASSERT_NE(Entry(extrasIds.ChatLast()), nullptr);
  EXPECT_EQ(Entry(extrasIds.ChatLast())->label.substr(Entry(extrasIds.ChatLast())->label.find(L": ")),
            L": click the blue button");
  input_.typed = L"done, what now?";
  Frame();
  input_.key_events.push_back({ui::keys::kEnter, false, false});
  Frame();
  // The host has it, and the viewer shows it once it comes back from the host as its own.
  ASSERT_TRUE(PumpUntil([&] { return remote_->extras().lines().size() == 2; }));
  EXPECT_TRUE(remote_->extras().lines()[1].mine);
  EXPECT_EQ(remote_->extras().lines()[1].text, L"done, what now?");
  const std::vector<ChatLine> hostLines = server_->ChatLines();
  ASSERT_EQ(hostLines.size(), 2u);
  EXPECT_EQ(hostLines[1].text, L"done, what now?");
  EXPECT_EQ(hostLines[1].sender, L"Vera");
  Frame();
  EXPECT_EQ(Entry(ids::kChatBadge), nullptr);  // one's own line is never unread

  // The session ends: the controls go with it.
  server_->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !remote_->ExtrasShown(); }));
  Frame();
  EXPECT_EQ(Entry(ids::kChat), nullptr);
}

std::string Bytes(std::size_t n) {
  std::string data(n, '\0');
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Files both ways with the real engines: what the dialog picks reaches a host that accepts every
// offer, and the host's offer waits for "Accept" in the window, then lands in the viewer's folder.
TEST_F(RemoteExtrasTest, FilesGoBothWaysWithARealHost) {
  StartHost(ShareOptions{});
  const std::filesystem::path hostFolder = folder_.path() / "host-in";
  const std::filesystem::path viewerFolder = folder_.path() / "viewer-in";
  server_->SetDownloadFolder(hostFolder);
  server_->SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
  MakeRemote();
  remote_->viewer().SetDownloadFolder(viewerFolder);
  Build();
  ConnectToHost();
  ASSERT_TRUE(PumpUntil([&] { return remote_->ExtrasShown(); }));
  Frame();

  const std::string report = Bytes(200'000);
  WriteFile(folder_.path() / "report.log", report);
  shell_.picked = {folder_.path() / "report.log"};
  Click(ids::kSendFiles);
  const ExtrasIds extrasIds(ids::kExtrasIds);
  ASSERT_TRUE(PumpUntil([&] {
    const auto& t = remote_->extras().transfers();
    return !t.empty() && t[0].status.state == TransferState::kComplete;
  })) << (remote_->extras().transfers().empty() ? std::string("no transfer")
                                                 : WideToUtf8(remote_->extras().transfers()[0].status.message));
  EXPECT_EQ(FileText(hostFolder / "report.log"), report);
  Frame();
  ASSERT_NE(Entry(extrasIds.TransferState(0)), nullptr);
  EXPECT_EQ(Entry(extrasIds.TransferState(0))->label, L"Sent.");
  EXPECT_EQ(Entry(extrasIds.ShowInFolder(0)), nullptr);  // what we sent stays where it was

  // The host's person sends one: the window asks first.
  const std::string fix = Bytes(70'000);
  WriteFile(folder_.path() / "fix.cmd", fix);
  std::wstring error;
  ASSERT_GT(server_->OfferFiles({folder_.path() / "fix.cmd"}, error), 0u) << WideToUtf8(error);
  ASSERT_TRUE(PumpUntil([&] { return remote_->extras().Prompt() != nullptr; }));
  Frame();
  ASSERT_NE(Entry(extrasIds.PromptText()), nullptr);
  EXPECT_NE(Entry(extrasIds.PromptText())->label.find(L"wants to send you 1 file"), std::wstring::npos);
  EXPECT_FALSE(std::filesystem::exists(viewerFolder / "fix.cmd"));
  Click(extrasIds.Accept());
  ASSERT_TRUE(PumpUntil([&] {
    for (const TransferEntry& t : remote_->extras().transfers()) {
      if (t.status.direction == TransferDirection::kReceiving) return t.status.state == TransferState::kComplete;
    }
    return false;
  }));
  EXPECT_EQ(FileText(viewerFolder / "fix.cmd"), fix);
  Frame();
  Click(extrasIds.ShowInFolder(1));
  ASSERT_EQ(shell_.shownFolders.size(), 1u);
  EXPECT_EQ(shell_.shownFolders[0], viewerFolder / "fix.cmd");
}

TEST_F(RemoteExtrasTest, SendFilesOffersWhatTheDialogOrADropGives) {
  extrasEngine_ = &engine_;
  MakeRemote();
  Build();
  Event(ClientEvent::PermissionsChanged);
  ASSERT_NE(Entry(ids::kSendFiles), nullptr);

  // The dialog cancelled: nothing offered.
  Click(ids::kSendFiles);
  EXPECT_EQ(std::count(shell_.calls.begin(), shell_.calls.end(), "PickFiles"), 1);
  EXPECT_TRUE(engine_.offered.empty());

  shell_.picked = {folder_.path() / "a.txt", folder_.path() / "b.txt"};
  Click(ids::kSendFiles);
  ASSERT_EQ(engine_.offered.size(), 1u);
  EXPECT_EQ(engine_.offered[0], shell_.picked);
  EXPECT_EQ(remote_->VisibleNotice(), L"Files offered.");

  // Dropped files go the same way; what the engine refuses is said in the status line.
  engine_.offerError = L"A file could not be read on the sending side.";
  remote_->OfferFiles({folder_.path() / "gone.bin"});
  EXPECT_EQ(engine_.offered.size(), 2u);
  EXPECT_EQ(remote_->VisibleNotice(), L"A file could not be read on the sending side.");

  // Without the extras (a host that does not offer them) a drop is not offered at all.
  engine_.on = false;
  Event(ClientEvent::PermissionsChanged);
  EXPECT_EQ(Entry(ids::kSendFiles), nullptr);
  remote_->OfferFiles({folder_.path() / "c.txt"});
  EXPECT_EQ(engine_.offered.size(), 2u);
  EXPECT_EQ(remote_->VisibleNotice(), L"The other side cannot receive files in this session.");
  remote_->SendFiles();
  EXPECT_EQ(std::count(shell_.calls.begin(), shell_.calls.end(), "PickFiles"), 2);
}

TEST_F(RemoteExtrasTest, CtrlAltCOpensAndClosesTheChat) {
  extrasEngine_ = &engine_;
  MakeRemote();
  Build();
  engine_.on = false;
  Event(ClientEvent::PermissionsChanged);
  // Without chat, Ctrl+Alt+C opens nothing (and is not "Clear").
  EXPECT_TRUE(CtrlAltC());
  EXPECT_FALSE(remote_->extras().chatOpen());

  engine_.on = true;
  engine_.Say(L"Host", L"one");
  engine_.Say(L"Host", L"two");
  Event(ClientEvent::Chat);
  ASSERT_NE(Entry(ids::kChatBadge), nullptr);
  EXPECT_EQ(Entry(ids::kChatBadge)->label, L"2");
  CtrlAltC(true);  // AltGr+C types a character on some layouts: not the chat's
  EXPECT_FALSE(remote_->extras().chatOpen());
  EXPECT_TRUE(CtrlAltC());
  EXPECT_TRUE(remote_->extras().chatOpen());
  Frame();
  EXPECT_EQ(Entry(ids::kChatBadge), nullptr);
  EXPECT_TRUE(CtrlAltC());
  EXPECT_FALSE(remote_->extras().chatOpen());
  engine_.Say(L"Host", L"three");
  Event(ClientEvent::Chat);
  EXPECT_EQ(Entry(ids::kChatBadge)->label, L"1");
}

TEST_F(RemoteExtrasTest, TheHostsOfferWaitsForAcceptAndTheFilesShowInTheirFolder) {
  extrasEngine_ = &engine_;
  MakeRemote();
  Build();
  engine_.Offered(0, 1, {{L"fix.zip", 1234}, {L"notes.txt", 10}}, L"Helpdesk");
  Event(ClientEvent::Transfers);
  const ExtrasIds extrasIds(ids::kExtrasIds);
  ASSERT_NE(Entry(extrasIds.PromptText()), nullptr);
  EXPECT_EQ(Entry(extrasIds.PromptText())->label, OfferPrompt(engine_.transfers[0].status));
  // The prompt holds the window: the toolbar cannot be reached under it.
  Click(ids::kSendFiles);
  EXPECT_EQ(std::count(shell_.calls.begin(), shell_.calls.end(), "PickFiles"), 0);

  Click(extrasIds.Accept());
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], (FakeExtrasEngine::Answer{0, 1, true}));
  EXPECT_EQ(Entry(extrasIds.PromptText()), nullptr);

  // Progress comes with the tick while it runs; the finished files show in their folder.
  engine_.transfers[0].status.doneBytes = 617;
  AdvanceMs(kTransferRefreshMs);
  remote_->Tick();
  Frame();
  ASSERT_NE(Entry(extrasIds.TransferState(0)), nullptr);
  EXPECT_EQ(Entry(extrasIds.TransferState(0))->label.substr(0, 4), L"49 %");
  engine_.transfers[0].status.state = TransferState::kComplete;
  engine_.transfers[0].status.saved = {"/dl/Tavrix/fix.zip", "/dl/Tavrix/notes.txt"};
  Event(ClientEvent::Transfers);
  Click(extrasIds.ShowInFolder(0));
  ASSERT_EQ(shell_.shownFolders.size(), 1u);
  EXPECT_EQ(shell_.shownFolders[0], std::filesystem::path("/dl/Tavrix/notes.txt"));
}

TEST_F(RemoteExtrasTest, DeclineEveryOfferReachesTheEngine) {
  WriteSettings(R"({"files.declineAll": true})");
  extrasEngine_ = &engine_;
  MakeRemote();
  EXPECT_EQ(engine_.declineAll, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace tvx::testing
