// A scripted engine for the chat and file panels: the test sets what it reports and reads back
// every call the panels made.
#pragma once

#include <string>
#include <vector>

#include "ui/extras/extras_engine.h"

namespace tvx::testing {

// Scripted engine for the panels: the chat, offer, answer, cancel and decline-all calls append
// their arguments to the public logs below, and the getters return whatever the test put in the
// fields.
class FakeExtrasEngine final : public ExtrasEngine {
 public:
  // One AnswerOffer call as logged; the defaulted equality lets a test compare a whole record in
  // one EXPECT_EQ.
  struct Answer {
    std::uint32_t viewerId;
    std::uint32_t offer;
    bool accept;
    bool operator==(const Answer&) const = default;
  };
  // One CancelTransfer call as logged; unlike an answer it carries the direction, because a cancel
  // matches entries of either direction.
  struct Cancel {
    std::uint32_t viewerId;
    TransferDirection direction;
    std::uint32_t offer;
    bool operator==(const Cancel&) const = default;
  };

  bool ExtrasOn() override { return on; }
  // The text is logged even when acceptChat is false, so a refused send still shows up in `sent`.
  bool SendChat(const std::wstring& text) override {
    sent.push_back(text);
    return acceptChat;
  }
  // Returned by value, so the controller sees lines added with Say only when it asks again.
  std::vector<ChatLine> ChatLines() override { return lines; }
  // With offerError set, the message goes out through `error` and 0 is returned; otherwise ids
  // count up from 1 (the first call returns 1, the next 2).
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) override {
    offered.push_back(files);
    if (!offerError.empty()) {
      error = offerError;
      return 0;
    }
    return ++lastOffer;
  }
  void AnswerOffer(std::uint32_t viewerId, std::uint32_t offer, bool accept) override {
    answers.push_back({viewerId, offer, accept});
    // As the engine does: the offer leaves the waiting state.
    for (TransferEntry& e : transfers) {
      // Only receiving entries with the same viewer and offer change; a sending entry with the
      // same numbers is left as it is.
      if (e.viewerId == viewerId && e.status.offer == offer &&
          e.status.direction == TransferDirection::kReceiving) {
        // Accepting moves the entry to running and declining to declined, so a prompt that shows
        // only waiting offers is gone at the next refresh.
        e.status.state = accept ? TransferState::kRunning : TransferState::kDeclined;
      }
    }
  }
  // The match includes the direction, and the message set here is the text the view test later
  // expects as the row's state line.
  void CancelTransfer(std::uint32_t viewerId, TransferDirection direction, std::uint32_t offer) override {
    cancels.push_back({viewerId, direction, offer});
    for (TransferEntry& e : transfers) {
      if (e.viewerId == viewerId && e.status.offer == offer && e.status.direction == direction) {
        e.status.state = TransferState::kCancelled;
        e.status.message = L"The transfer was cancelled.";
      }
    }
  }
  // A copy of the list, so changes made after this call reach the panels only at the next refresh.
  std::vector<TransferEntry> Transfers() override { return transfers; }
  void SetDeclineAll(bool on) override { declineAll.push_back(on); }

  // A line as the host stamps it.
  void Say(std::wstring sender, std::wstring text, bool mine = false) {
    ChatLine line;
    // Sequences start at 1, and each line is stamped one minute after the one before it: the
    // second line gets the base time plus 60,000,000 microseconds.
    line.sequence = static_cast<std::uint32_t>(lines.size() + 1);
    line.timeMicros = 1'700'000'000'000'000 + static_cast<std::int64_t>(lines.size()) * 60'000'000;
    line.sender = std::move(sender);
    line.text = std::move(text);
    line.mine = mine;
    lines.push_back(std::move(line));
  }
  // An offer from `viewerId` waiting for the person's answer.
  TransferEntry& Offered(std::uint32_t viewerId, std::uint32_t offer, std::vector<TransferFile> files,
                         std::wstring peer = L"Ann") {
    TransferEntry e;
    e.viewerId = viewerId;
    e.viewerName = peer;
    e.status.offer = offer;
    e.status.direction = TransferDirection::kReceiving;
    e.status.state = TransferState::kWaitingForDecision;
    e.status.peerName = peer;
    // The total is summed before `files` is moved into the status; after the move the loop would
    // have nothing to add.
    for (const TransferFile& f : files) e.status.totalBytes += f.size;
    e.status.files = std::move(files);
    e.status.folder = "/downloads/Tavrix";
    transfers.push_back(std::move(e));
    return transfers.back();
  }

  // By default chat is available and every send is accepted.
  bool on = true;
  bool acceptChat = true;
  std::wstring offerError;
  std::uint32_t lastOffer = 0;
  std::vector<ChatLine> lines;
  std::vector<TransferEntry> transfers;
  std::vector<std::wstring> sent;
  std::vector<std::vector<std::filesystem::path>> offered;
  std::vector<Answer> answers;
  std::vector<Cancel> cancels;
  std::vector<bool> declineAll;
};

}  // namespace tvx::testing
