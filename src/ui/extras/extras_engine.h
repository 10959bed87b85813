// What the chat and file panels need from the engine of a session, the viewer's or the host's.
// Each window gives its own adapter over its engine; tests give a scripted one, so the panels'
// behaviour runs step by step without sockets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/chat_line.h"
#include "transfer/transfer_status.h"

namespace tvx {

// One transfer and the viewer it runs with (the host has one per viewer; the viewer's side
// leaves viewerId 0 and names the host).
struct TransferEntry {
  std::uint32_t viewerId = 0;
  std::wstring viewerName;
  TransferStatus status;
};

class ExtrasEngine {
 public:
  virtual ~ExtrasEngine() = default;
  // Both sides have chat and files in this session.
  virtual bool ExtrasOn() = 0;
  virtual bool SendChat(const std::wstring& text) = 0;
  // This session's lines, in order.
  virtual std::vector<ChatLine> ChatLines() = 0;
  // The offer's number, or 0 with `error` (a program text) when refused.
  virtual std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) = 0;
  virtual void AnswerOffer(std::uint32_t viewerId, std::uint32_t offer, bool accept) = 0;
  virtual void CancelTransfer(std::uint32_t viewerId, TransferDirection direction, std::uint32_t offer) = 0;
  virtual std::vector<TransferEntry> Transfers() = 0;
  // Every offer declined without asking (the setting), or each one put to the person.
  virtual void SetDeclineAll(bool declineAll) = 0;
};

}  // namespace tvx
