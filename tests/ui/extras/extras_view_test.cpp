// The chat and file panels drawn into a recording canvas and driven with scripted mouse and keys:
// typing and sending, the offer prompt's buttons, "Cancel" and "Show in folder".
#include "ui/extras/extras_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_extras_engine.h"
#include "../toolkit/view_driver.h"

namespace tvx::testing {
namespace {

constexpr ui::IdScope kIds{1000, ExtrasIds::kCount};

class ExtrasViewTest : public ::testing::Test, public ui::testing::ViewDriver {
 protected:
  ExtrasViewTest() : ViewDriver(800, 600) { view_.SetUtcOffsetMinutes(0); }

  // One frame as a window draws it: the prompt as a modal over the chat and the transfers.
  void DrawView() override {
    surface_.SetModalOpen(view_.PromptShown());
    view_.DrawChat(surface_, {500, 0, 800, 600});
    view_.DrawTransfers(surface_, {0, 0, 500, 600}, [this](const std::filesystem::path& p) { shown_.push_back(p); });
    if (view_.PromptShown()) view_.DrawPrompt(surface_, width_, height_);
  }
  void Refresh() {
    extras_.Refresh();
    Frame();
  }

  FakeExtrasEngine engine_;
  ExtrasController extras_{engine_};
  ExtrasView view_{extras_, kIds};
  std::vector<std::filesystem::path> shown_;
};

TEST_F(ExtrasViewTest, TypingAndSendingWithTheButtonAndWithEnter) {
  Refresh();
  const ExtrasIds& ids = view_.ids();
  ASSERT_NE(Entry(ids.Send()), nullptr);
  EXPECT_FALSE(Entry(ids.Send())->enabled);  // nothing to send yet
  Click(ids.ChatField());
  input_.typed = L"click the blue button";
  Frame();
  EXPECT_EQ(extras_.draft(), L"click the blue button");
  Frame();
  EXPECT_TRUE(Entry(ids.Send())->enabled);
  Click(ids.Send());
  ASSERT_EQ(engine_.sent.size(), 1u);
  EXPECT_EQ(engine_.sent[0], L"click the blue button");
  EXPECT_TRUE(extras_.draft().empty());

  // The field keeps the keyboard: the next line goes with Enter.
  Frame();
  EXPECT_EQ(surface_.focus_id(), ids.ChatField());
  input_.typed = L"then wait";
  Frame();
  input_.key_events.push_back({ui::keys::kEnter, false, false});
  Frame();
  ASSERT_EQ(engine_.sent.size(), 2u);
  EXPECT_EQ(engine_.sent[1], L"then wait");
  Frame();
  EXPECT_EQ(surface_.focus_id(), ids.ChatField());

  // A refused send says so under the lines and keeps the text.
  engine_.acceptChat = false;
  input_.typed = L"lost";
  Frame();
  input_.key_events.push_back({ui::keys::kEnter, false, false});
  Frame();
  Frame();
  ASSERT_NE(Entry(ids.SendError()), nullptr);
  EXPECT_EQ(Entry(ids.SendError())->label, L"The message could not be sent.");
  EXPECT_EQ(extras_.draft(), L"lost");
}

TEST_F(ExtrasViewTest, TheNewestLineIsShownWithItsSender) {
  Refresh();
  EXPECT_EQ(Entry(view_.ids().ChatLast()), nullptr);
  for (int i = 0; i < 60; ++i) engine_.Say(L"Ann", L"line " + std::to_wstring(i) + L" of a long talk that wraps");
  Refresh();
  const ui::TraceEntry* last = Entry(view_.ids().ChatLast());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->label, L"Ann: line 59 of a long talk that wraps");
  // It sits just above the text field, inside the panel.
  EXPECT_LT(last->y + last->height, Entry(view_.ids().ChatField())->y);
  EXPECT_GE(last->x, 500);
  // Without chat in this session, nothing can be typed.
  engine_.on = false;
  Refresh();
  EXPECT_FALSE(Entry(view_.ids().ChatField())->enabled);
}

TEST_F(ExtrasViewTest, ThePromptAsksAndItsButtonsAnswer) {
  std::vector<TransferFile> files;
  for (int i = 0; i < 8; ++i) files.push_back({L"file" + std::to_wstring(i) + L".txt", 100});
  engine_.Offered(4, 2, files);
  Refresh();
  ASSERT_TRUE(view_.PromptShown());
  const ui::TraceEntry* text = Entry(view_.ids().PromptText());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->label, OfferPrompt(engine_.transfers[0].status));
  // The prompt is modal: the chat under it cannot be reached.
  Click(view_.ids().ChatField());
  EXPECT_NE(surface_.focus_id(), view_.ids().ChatField());

  Click(view_.ids().Accept());
  ASSERT_EQ(engine_.answers.size(), 1u);
  EXPECT_EQ(engine_.answers[0], (FakeExtrasEngine::Answer{4, 2, true}));
  Frame();
  EXPECT_FALSE(view_.PromptShown());
  EXPECT_EQ(Entry(view_.ids().Accept()), nullptr);

  engine_.Offered(5, 1, {{L"x.exe", 10}}, L"Bob");
  Refresh();
  Click(view_.ids().Decline());
  EXPECT_EQ(engine_.answers.back(), (FakeExtrasEngine::Answer{5, 1, false}));
}

TEST_F(ExtrasViewTest, TransferRowsCancelAndShowTheFolder) {
  TransferEntry& running = engine_.Offered(1, 1, {{L"big.iso", 1000}});
  running.status.state = TransferState::kRunning;
  running.status.doneBytes = 250;
  running.status.bytesPerSecond = 100;
  running.status.secondsLeft = 8;
  TransferEntry& done = engine_.Offered(1, 2, {{L"log.txt", 10}});
  done.status.state = TransferState::kComplete;
  done.status.doneBytes = 10;
  done.status.saved = {"/downloads/Tavrix/log.txt"};
  Refresh();
  const ExtrasIds& ids = view_.ids();
  ASSERT_NE(Entry(ids.TransferState(0)), nullptr);
  EXPECT_EQ(Entry(ids.TransferState(0))->label.substr(0, 4), L"25 %");
  EXPECT_NE(Entry(ids.Cancel(0)), nullptr);
  EXPECT_EQ(Entry(ids.Cancel(1)), nullptr);  // finished: nothing to cancel
  EXPECT_EQ(Entry(ids.ShowInFolder(0)), nullptr);

  Click(ids.ShowInFolder(1));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], std::filesystem::path("/downloads/Tavrix/log.txt"));

  Click(ids.Cancel(0));
  ASSERT_EQ(engine_.cancels.size(), 1u);
  EXPECT_EQ(engine_.cancels[0], (FakeExtrasEngine::Cancel{1, TransferDirection::kReceiving, 1}));
  Frame();
  EXPECT_EQ(Entry(ids.TransferState(0))->label, L"The transfer was cancelled.");

  Click(ids.ClearFinished());
  Frame();
  EXPECT_TRUE(extras_.transfers().empty());
  EXPECT_EQ(view_.TransfersHeight(1), 0);
}

}  // namespace
}  // namespace tvx::testing
