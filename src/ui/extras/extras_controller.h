// The chat and files of one window, without the window: the chat's lines, its draft and the count
// of lines not yet seen, the transfers and the offer waiting for the person's answer. It reaches the
// engine only through ExtrasEngine; the window asks it after each chat or transfer event and each
// tick, and draws from what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/extras/extras_engine.h"

namespace tvx {

class ExtrasController {
 public:
  explicit ExtrasController(ExtrasEngine& engine) : engine_(engine) {}
  ExtrasController(const ExtrasController&) = delete;
  ExtrasController& operator=(const ExtrasController&) = delete;

  // Reads the chat and the transfers again. Returns the lines from others that arrived since the
  // last refresh (the window counts them unread or shows a notification). A shorter list than
  // before is a new session: every line of it is new.
  std::vector<ChatLine> Refresh();
  // The last refresh found chat and files on in this session.
  bool available() const { return available_; }

  // --- Chat ---------------------------------------------------------------------------------------
  const std::vector<ChatLine>& lines() const { return lines_; }
  bool chatOpen() const { return chatOpen_; }
  // Opening the chat marks every line seen and asks for its text field to take the keyboard.
  void SetChatOpen(bool open);
  // True once after the chat opened: the view gives its text field the keyboard.
  bool TakeChatFocusRequest() { return std::exchange(focusRequested_, false); }
  void ToggleChat() { SetChatOpen(!chatOpen_); }
  // Lines from others that arrived while the chat was closed (or the window did not show).
  std::size_t unread() const { return unread_; }
  // While the window is hidden, even an open chat counts new lines unread.
  void SetWindowShown(bool shown);
  std::wstring& draft() { return draft_; }
  // Sends the draft: true (and the draft cleared) when the engine took it. An empty draft does
  // nothing; a too long one or a refused send leaves it and sets `error`.
  bool SendDraft(std::wstring& error);

  // --- Files --------------------------------------------------------------------------------------
  // Offers the files (the person picked or dropped them); false with the engine's text in `error`.
  bool OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error);
  const std::vector<TransferEntry>& transfers() const { return transfers_; }
  // The first transfer that waits for the person's answer, if any.
  const TransferEntry* Prompt() const;
  // Answers the prompt's offer.
  void AcceptPrompt();
  void DeclinePrompt();
  // Cancels transfer `index` of transfers() while it runs or waits.
  void Cancel(std::size_t index);
  // Where "Show in folder" leads for transfer `index`: its last file in place, else its folder;
  // nothing for a transfer that sends or saved nothing.
  std::optional<std::filesystem::path> FolderTarget(std::size_t index) const;
  // Removes the finished transfers from the list (the engine keeps its own).
  void ClearFinished();
  // The setting: every offer declined without asking.
  void SetDeclineAll(bool declineAll) { engine_.SetDeclineAll(declineAll); }

 private:
  // The engine's status of an entry is kept unless the person cleared it.
  bool Cleared(const TransferEntry& entry) const;

  ExtrasEngine& engine_;
  bool available_ = false;
  std::vector<ChatLine> lines_;
  bool chatOpen_ = false;
  bool focusRequested_ = false;
  bool windowShown_ = true;
  std::size_t unread_ = 0;
  std::wstring draft_;
  std::vector<TransferEntry> transfers_;
  // Finished transfers the person cleared: viewer, direction, offer.
  struct Key {
    std::uint32_t viewerId;
    TransferDirection direction;
    std::uint32_t offer;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> cleared_;
};

}  // namespace tvx
