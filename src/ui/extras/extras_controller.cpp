/*
 * Keeps a window's chat and transfer lists in step with an ExtrasEngine. Refresh is the one place
 * that reads lines and transfers again. Sending, offering, answering and cancelling call the
 * engine and then Refresh, so the kept lists match it. Whether a new line counts as unread depends
 * on both chatOpen_ and windowShown_. Transfers the person cleared are filtered out of every
 * refresh by their viewer, direction and offer.
 */
#include "ui/extras/extras_controller.h"

#include <algorithm>


namespace tvx {

std::vector<ChatLine> ExtrasController::Refresh() {
  available_ = engine_.ExtrasOn();
  std::vector<ChatLine> fresh = engine_.ChatLines();
  // When the new list is at least as long as the old one, only indexes past the old count are new;
  // a shorter list starts again from 0. Example: 5 known and 7 fresh checks indexes 5 and 6; 7
  // known and 2 fresh checks both.
  const std::size_t known = fresh.size() >= lines_.size() ? lines_.size() : 0;
  std::vector<ChatLine> arrived;
  for (std::size_t i = known; i < fresh.size(); ++i) {
    if (!fresh[i].mine) arrived.push_back(fresh[i]);
  }
  lines_ = std::move(fresh);
  // Counted only while the chat can't be seen, because it is closed or the window is hidden.
  if (!chatOpen_ || !windowShown_) unread_ += arrived.size();

  // Rebuilt from the engine each time; only cleared_ persists between refreshes.
  transfers_.clear();
  for (TransferEntry& entry : engine_.Transfers()) {
    if (!Cleared(entry)) transfers_.push_back(std::move(entry));
  }
  return arrived;
}

void ExtrasController::SetChatOpen(bool open) {
  // The focus request is set only on a change from closed to open, not when an open chat is opened
  // again.
  focusRequested_ = open && !chatOpen_;
  chatOpen_ = open;
  if (chatOpen_ && windowShown_) unread_ = 0;
}

void ExtrasController::SetWindowShown(bool shown) {
  windowShown_ = shown;
  if (chatOpen_ && windowShown_) unread_ = 0;
}

bool ExtrasController::SendDraft(std::wstring& error) {
  error.clear();
  if (draft_.empty()) return false;
  if (!ValidChatText(draft_)) {
    error = L"A message can have at most 4,096 characters.";
    return false;
  }
  if (!engine_.SendChat(draft_)) {
    error = L"The message could not be sent.";
    return false;
  }
  draft_.clear();
  return true;
}

bool ExtrasController::OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) {
  error.clear();
  if (files.empty()) return false;
  if (engine_.OfferFiles(files, error) == 0) {
    // The engine's own message is kept when it gave one.
    if (error.empty()) error = L"The files could not be offered.";
    return false;
  }
  Refresh();
  return true;
}

const TransferEntry* ExtrasController::Prompt() const {
  for (const TransferEntry& entry : transfers_) {
    if (entry.status.direction == TransferDirection::kReceiving &&
        entry.status.state == TransferState::kWaitingForDecision) {
      return &entry;
    }
  }
  return nullptr;
}

void ExtrasController::AcceptPrompt() {
  // The entry points into transfers_, which Refresh replaces, so it is used only before the
  // refresh.
  if (const TransferEntry* entry = Prompt()) {
    engine_.AnswerOffer(entry->viewerId, entry->status.offer, true);
    Refresh();
  }
}

void ExtrasController::DeclinePrompt() {
  if (const TransferEntry* entry = Prompt()) {
    engine_.AnswerOffer(entry->viewerId, entry->status.offer, false);
    Refresh();
  }
}

void ExtrasController::Cancel(std::size_t index) {
  // An index out of range or a finished transfer is ignored, so a stale row from the view does
  // nothing.
  if (index >= transfers_.size() || TransferFinished(transfers_[index].status.state)) return;
  const TransferEntry& entry = transfers_[index];
  engine_.CancelTransfer(entry.viewerId, entry.status.direction, entry.status.offer);
  Refresh();
}

std::optional<std::filesystem::path> ExtrasController::FolderTarget(std::size_t index) const {
  if (index >= transfers_.size()) return std::nullopt;
  const TransferStatus& status = transfers_[index].status;
  if (status.direction != TransferDirection::kReceiving) return std::nullopt;
  // A saved file is chosen over the folder even before the transfer completes.
  if (!status.saved.empty()) return status.saved.back();
  if (status.state == TransferState::kComplete && !status.folder.empty()) return status.folder;
  return std::nullopt;
}

void ExtrasController::ClearFinished() {
  for (const TransferEntry& entry : transfers_) {
    if (TransferFinished(entry.status.state)) {
      // Keys are recorded before removal, so later refreshes keep these entries out even though
      // the engine still lists them.
      cleared_.push_back({entry.viewerId, entry.status.direction, entry.status.offer});
    }
  }
  std::erase_if(transfers_, [](const TransferEntry& entry) { return TransferFinished(entry.status.state); });
}

bool ExtrasController::Cleared(const TransferEntry& entry) const {
  const Key key{entry.viewerId, entry.status.direction, entry.status.offer};
  return std::find(cleared_.begin(), cleared_.end(), key) != cleared_.end();
}

}  // namespace tvx
