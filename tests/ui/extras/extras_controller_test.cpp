// The chat and files behaviour over a scripted engine: unread lines, sending, the offer prompt,
// cancelling, "Show in folder" and clearing the list.
#include "ui/extras/extras_controller.h"

#include <gtest/gtest.h>

#include "fake_extras_engine.h"

namespace tvx::testing {
namespace {

class ExtrasControllerTest : public ::testing::Test {
 protected:
  FakeExtrasEngine engine_;
  ExtrasController extras_{engine_};
};

TEST_F(ExtrasControllerTest, LinesFromOthersCountUnreadUntilTheChatOpens) {
  engine_.Say(L"Ann", L"hello");
  engine_.Say(L"Me", L"hi", true);
  auto arrived = extras_.Refresh();
  ASSERT_EQ(arrived.size(), 1u);  // one's own line is never news
  EXPECT_EQ(arrived[0].text, L"hello");
  EXPECT_EQ(extras_.unread(), 1u);
  EXPECT_EQ(extras_.lines().size(), 2u);

  // Nothing new: nothing arrives twice.
  EXPECT_TRUE(extras_.Refresh().empty());
  EXPECT_EQ(extras_.unread(), 1u);

  extras_.SetChatOpen(true);
  EXPECT_EQ(extras_.unread(), 0u);
  EXPECT_TRUE(extras_.TakeChatFocusRequest());  // once, as it opened
  EXPECT_FALSE(extras_.TakeChatFocusRequest());
  engine_.Say(L"Ann", L"look at this");
  EXPECT_EQ(extras_.Refresh().size(), 1u);
  EXPECT_EQ(extras_.unread(), 0u);  // read as it came

  // A hidden window reads nothing, open chat or not; showing it again with the chat open reads all.
  extras_.SetWindowShown(false);
  engine_.Say(L"Ann", L"are you there?");
  extras_.Refresh();
  EXPECT_EQ(extras_.unread(), 1u);
  extras_.SetWindowShown(true);
  EXPECT_EQ(extras_.unread(), 0u);

  extras_.ToggleChat();
  EXPECT_FALSE(extras_.chatOpen());
}

TEST_F(ExtrasControllerTest, AShorterListIsANewSessionWhoseLinesAreAllNew) {
  engine_.Say(L"Ann", L"one");
  engine_.Say(L"Ann", L"two");
  extras_.Refresh();
  engine_.lines.clear();
  engine_.Say(L"Bob", L"new session");
  const auto arrived = extras_.Refresh();
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].sender, L"Bob");
  EXPECT_EQ(extras_.unread(), 3u);
}

TEST_F(ExtrasControllerTest, SendingTheDraft) {
  std::wstring error;
  // Empty: nothing is sent and nothing is wrong.
  EXPECT_FALSE(extras_.SendDraft(error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(engine_.sent.empty());

  extras_.draft() = L"click the blue button";
  EXPECT_TRUE(extras_.SendDraft(error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(extras_.draft().empty());
  ASSERT_EQ(engine_.sent.size(), 1u);
  EXPECT_EQ(engine_.sent[0], L"click the blue button");

  // Too long for a message: kept, not sent, explained.
  extras_.draft() = std::wstring(4097, L'x');
  EXPECT_FALSE(extras_.SendDraft(error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(extras_.draft().size(), 4097u);
  EXPECT_EQ(engine_.sent.size(), 1u);

  // The engine refuses (the session went): kept for another try.
  extras_.draft() = L"again";
  engine_.acceptChat = false;
  EXPECT_FALSE(extras_.SendDraft(error));
  EXPECT_EQ(error, L"The message could not be sent.");
  EXPECT_EQ(extras_.draft(), L"again");
}

TEST_F(ExtrasControllerTest, OfferingFiles) {
  std::wstring error;
  EXPECT_FALSE(extras_.OfferFiles({}, error));  // nothing picked: nothing offered
  EXPECT_TRUE(engine_.offered.empty());
  EXPECT_TRUE(extras_.OfferFiles({"/tmp/a.txt", "/tmp/b.txt"}, error));
  ASSERT_EQ(engine_.offered.size(), 1u);
  EXPECT_EQ(engine_.offered[0].size(), 2u);
  engine_.offerError = L"A file could not be read on the sending side.";
  EXPECT_FALSE(extras_.OfferFiles({"/tmp/gone"}, error));
  EXPECT_EQ(error, L"A file could not be read on the sending side.");
}

TEST_F(ExtrasControllerTest, ThePromptAnswersTheFirstWaitingOfferOfItsViewer) {
  // A transfer of our own and a finished one never prompt.
  TransferEntry sending;
  sending.status.offer = 1;
  sending.status.direction = TransferDirection::kSending;
  sending.status.state = TransferState::kWaitingForAnswer;
  engine_.transfers.push_back(sending);
  engine_.Offered(7, 3, {{L"a.log", 10}}).status.state = TransferState::kComplete;
  engine_.Offered(9, 3, {{L"b.log", 20}}, L"Bob");
  engine_.Offered(7, 4, {{L"c.log", 30}});
  extras_.Refresh();
  ASSERT_NE(extras_.Prompt(), nullptr);
  EXPECT_EQ(extras_.Prompt()->viewerId, 9u);

  extras_.AcceptPrompt();
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], (FakeExtrasEngine::Answer{9, 3, true}));
  ASSERT_NE(extras_.Prompt(), nullptr);
  EXPECT_EQ(extras_.Prompt()->viewerId, 7u);
  EXPECT_EQ(extras_.Prompt()->status.offer, 4u);

  extras_.DeclinePrompt();
  EXPECT_EQ(engine_.answers.back(), (FakeExtrasEngine::Answer{7, 4, false}));
  EXPECT_EQ(extras_.Prompt(), nullptr);
  // No prompt: answering does nothing.
  extras_.AcceptPrompt();
  EXPECT_EQ(engine_.answers.size(), 2u);
}

TEST_F(ExtrasControllerTest, CancelOnlyWhileATransferRunsOrWaits) {
  engine_.Offered(2, 1, {{L"a", 5}}).status.state = TransferState::kRunning;
  engine_.Offered(2, 2, {{L"b", 5}}).status.state = TransferState::kFailed;
  extras_.Refresh();
  extras_.Cancel(1);   // finished
  extras_.Cancel(5);   // no such row
  EXPECT_TRUE(engine_.cancels.empty());
  extras_.Cancel(0);
  ASSERT_EQ(engine_.cancels.size(), 1u);
  EXPECT_EQ(engine_.cancels[0], (FakeExtrasEngine::Cancel{2, TransferDirection::kReceiving, 1}));
  EXPECT_EQ(extras_.transfers()[0].status.state, TransferState::kCancelled);
}

TEST_F(ExtrasControllerTest, ShowInFolderLeadsToTheLastFileInPlaceElseTheFolder) {
  TransferEntry& partly = engine_.Offered(1, 1, {{L"a", 1}, {L"b", 1}});
  partly.status.state = TransferState::kRunning;
  partly.status.saved = {"/downloads/Tavrix/a"};
  engine_.Offered(1, 2, {{L"c", 0}}).status.state = TransferState::kComplete;
  engine_.Offered(1, 3, {{L"d", 4}}).status.state = TransferState::kRunning;  // nothing in place yet
  TransferEntry sending;
  sending.status.direction = TransferDirection::kSending;
  sending.status.state = TransferState::kComplete;
  sending.status.folder = "/somewhere";
  engine_.transfers.push_back(sending);
  extras_.Refresh();
  EXPECT_EQ(extras_.FolderTarget(0), std::filesystem::path("/downloads/Tavrix/a"));
  EXPECT_EQ(extras_.FolderTarget(1), std::filesystem::path("/downloads/Tavrix"));
  EXPECT_FALSE(extras_.FolderTarget(2).has_value());
  EXPECT_FALSE(extras_.FolderTarget(3).has_value());  // what we sent stays where it was
  EXPECT_FALSE(extras_.FolderTarget(4).has_value());
}

TEST_F(ExtrasControllerTest, ClearingTheListKeepsWhatRunsAndStaysCleared) {
  engine_.Offered(1, 1, {{L"a", 1}}).status.state = TransferState::kComplete;
  engine_.Offered(1, 2, {{L"b", 1}}).status.state = TransferState::kRunning;
  engine_.Offered(2, 1, {{L"c", 1}}).status.state = TransferState::kDeclined;
  extras_.Refresh();
  extras_.ClearFinished();
  ASSERT_EQ(extras_.transfers().size(), 1u);
  EXPECT_EQ(extras_.transfers()[0].status.offer, 2u);
  // The engine still reports them: they stay off the list; the running one finishing stays on.
  engine_.transfers[1].status.state = TransferState::kComplete;
  extras_.Refresh();
  ASSERT_EQ(extras_.transfers().size(), 1u);
  EXPECT_EQ(extras_.transfers()[0].status.state, TransferState::kComplete);
}

TEST_F(ExtrasControllerTest, AvailabilityAndTheDeclineSettingFollowTheEngine) {
  engine_.on = false;
  extras_.Refresh();
  EXPECT_FALSE(extras_.available());
  engine_.on = true;
  extras_.Refresh();
  EXPECT_TRUE(extras_.available());
  extras_.SetDeclineAll(true);
  extras_.SetDeclineAll(false);
  EXPECT_EQ(engine_.declineAll, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tvx::testing
