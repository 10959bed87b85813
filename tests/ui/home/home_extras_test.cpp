// Chat and files in the home window while sharing: with a real viewer engine over 127.0.0.1 the
// chat card appears, lines go both ways and a line that comes while the window is hidden shows as
// a tray notification; with a scripted engine, the offer prompt, "Send files..." and the setting
// that declines every offer are driven through the view.
#include "home_fixture.h"

#include <fstream>
#include <iterator>

#include "../extras/fake_extras_engine.h"
#include "foundation/text.h"
#include "ui/home/home_view.h"
#include "../toolkit/view_driver.h"

namespace tvx::testing {
namespace {

namespace ids = home_ids;

class HomeExtrasTest : public HomeTest, public ui::testing::ViewDriver {
 protected:
  HomeExtrasTest() : ViewDriver(1060, 980) {}
  void Build() {
    MakeHome();
    view_ = std::make_unique<HomeView>(*home_);
    Frame();
  }
  void DrawView() override { view_->Draw(surface_, width_, height_, 38); }
  void Event(ServerEvent event) {
    home_->HandleServerEvent(event, L"");
    Frame();
  }

  const ExtrasIds extrasIds_{ids::kExtrasIds};
  FakeExtrasEngine engine_;
  std::unique_ptr<HomeView> view_;
};

TEST_F(HomeExtrasTest, ChatWithARealViewerAndNotificationsWhileHidden) {
  Build();
  EXPECT_EQ(Entry(ids::kSendFiles), nullptr);  // not sharing: no chat card
  home_->StartSharing();
  ASSERT_TRUE(home_->sharing());
  TestWatcher& vera = Watch(WideToUtf8(home_->settings().code), L"Vera");
  ASSERT_TRUE(PumpUntil([&] { return home_->ExtrasShown(); }));
  Frame();
  ASSERT_NE(Entry(ids::kSendFiles), nullptr);
  ASSERT_NE(Entry(extrasIds_.ChatField()), nullptr);

  // A line from the viewer while the window shows: in the card, no notification.
  ASSERT_TRUE(PumpUntil([&] { return vera.client->ExtrasOn(); }));
  ASSERT_TRUE(vera.client->SendChat(L"can you see my screen?"));
  ASSERT_TRUE(PumpUntil([&] { return home_->extras().lines().size() == 1; }));
  Frame();
  ASSERT_NE(Entry(extrasIds_.ChatLast()), nullptr);
  EXPECT_EQ(Entry(extrasIds_.ChatLast())->label, L"Vera: can you see my screen?");
  EXPECT_TRUE(shell_.notifications.empty());

  // Hidden to the tray: the next line is a notification.
  shell_.Hide();
  ASSERT_TRUE(vera.client->SendChat(L"hello?"));
  ASSERT_TRUE(PumpUntil([&] { return home_->extras().lines().size() == 2; }));
  ASSERT_EQ(shell_.notifications.size(), 1u);
  EXPECT_EQ(shell_.notifications[0], L"Tavrix|Vera: hello?");

  // The person at the host answers through the card; the viewer gets the line.
  shell_.BringToFront();
  Frame();
  Click(extrasIds_.ChatField());
  input_.typed = L"yes, go on";
  Frame();
  Click(extrasIds_.Send());
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<ChatLine> lines = vera.client->ChatLines();
    return lines.size() == 3 && lines[2].text == L"yes, go on" && !lines[2].mine;
  }));
  EXPECT_EQ(shell_.notifications.size(), 1u);  // one's own line is never news
  home_->StopSharing();
  Frame();
  EXPECT_EQ(Entry(ids::kSendFiles), nullptr);
}

// A viewer's file waits for "Accept" in the home window, then lands in the download folder; one
// declined sends nothing.
TEST_F(HomeExtrasTest, AViewersFileArrivesOnlyOnceAccepted) {
  Build();
  home_->StartSharing();
  const std::filesystem::path downloads = folder_.path() / "downloads";
  home_->server().SetDownloadFolder(downloads);
  TestWatcher& vera = Watch(WideToUtf8(home_->settings().code), L"Vera");
  ASSERT_TRUE(PumpUntil([&] { return home_->ExtrasShown() && vera.client->ExtrasOn(); }));
  const std::filesystem::path file = folder_.path() / "screenshot.png";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(50'000, 'p');
  }
  std::wstring error;
  ASSERT_GT(vera.client->OfferFiles({file}, error), 0u) << WideToUtf8(error);
  ASSERT_TRUE(PumpUntil([&] { return home_->extras().Prompt() != nullptr; }));
  Frame();
  ASSERT_NE(Entry(extrasIds_.PromptText()), nullptr);
  EXPECT_EQ(Entry(extrasIds_.PromptText())->label.substr(0, 4), L"Vera");
  Click(extrasIds_.Decline());
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<TransferStatus> t = vera.client->Transfers();
    return !t.empty() && t[0].state == TransferState::kDeclined;
  }));
  EXPECT_FALSE(std::filesystem::exists(downloads / "screenshot.png"));

  ASSERT_GT(vera.client->OfferFiles({file}, error), 0u) << WideToUtf8(error);
  ASSERT_TRUE(PumpUntil([&] { return home_->extras().Prompt() != nullptr; }));
  Frame();
  Click(extrasIds_.Accept());
  ASSERT_TRUE(PumpUntil([&] {
    for (const TransferEntry& t : home_->extras().transfers()) {
      if (t.status.state == TransferState::kComplete) return true;
    }
    return false;
  }));
  std::ifstream in(downloads / "screenshot.png", std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, std::string(50'000, 'p'));
}

TEST_F(HomeExtrasTest, AnOfferBringsTheWindowForwardOnceAndItsPromptAnswers) {
  extrasEngine_ = &engine_;
  Build();
  engine_.Offered(3, 1, {{L"screenshot.png", 5000}}, L"Vera");
  shell_.hidden = true;
  Event(ServerEvent::TransfersChanged);
  EXPECT_EQ(shell_.fronts, 1);
  EXPECT_EQ(shell_.flashes, 1);
  Event(ServerEvent::TransfersChanged);  // the same offer: not again
  EXPECT_EQ(shell_.fronts, 1);
  ASSERT_TRUE(home_->AnyModal());
  ASSERT_NE(Entry(extrasIds_.PromptText()), nullptr);
  EXPECT_EQ(Entry(extrasIds_.PromptText())->label, OfferPrompt(engine_.transfers[0].status));
  Click(extrasIds_.Decline());
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], (FakeExtrasEngine::Answer{3, 1, false}));
  EXPECT_FALSE(home_->AnyModal());

  // A control request comes first; the offer waits behind it.
  engine_.Offered(3, 2, {{L"log.txt", 10}}, L"Vera");
  home_->HandleServerEvent(ServerEvent::ControlRequested, L"Vera");
  Frame();
  EXPECT_EQ(Entry(extrasIds_.Accept()), nullptr);
  ASSERT_NE(Entry(ids::kPromptDecline), nullptr);
  Click(ids::kPromptDecline);
  Click(extrasIds_.Accept());
  EXPECT_EQ(engine_.answers.back(), (FakeExtrasEngine::Answer{3, 2, true}));
}

TEST_F(HomeExtrasTest, SendFilesAndTheDeclineSetting) {
  extrasEngine_ = &engine_;
  Build();
  home_->StartSharing();
  Event(ServerEvent::ViewerJoined);
  ASSERT_NE(Entry(ids::kSendFiles), nullptr);
  Click(ids::kSendFiles);  // the dialog cancelled
  EXPECT_TRUE(engine_.offered.empty());
  shell_.picked = {folder_.path() / "fix.zip"};
  Click(ids::kSendFiles);
  ASSERT_EQ(engine_.offered.size(), 1u);
  EXPECT_EQ(engine_.offered[0], shell_.picked);
  engine_.offerError = L"Nobody here can receive files.";
  Click(ids::kSendFiles);
  EXPECT_EQ(home_->VisibleStatus(), L"Nobody here can receive files.");

  // The setting reaches the engine at once and is saved.
  EXPECT_EQ(engine_.declineAll, (std::vector<bool>{false}));  // at the start
  home_->settings().declineAllFiles = true;
  home_->DeclineAllFilesChanged();
  EXPECT_EQ(engine_.declineAll.back(), true);
  SettingsStore saved;
  saved.Load((folder_.path() / "settings.json").wstring());
  EXPECT_TRUE(ReadBoolSetting(saved, keys::kFilesDeclineAll));
}

}  // namespace
}  // namespace tvx::testing
