// The home window's chat and files through its host engine, with every viewer that has them.
#pragma once

#include "host/server.h"
#include "ui/extras/extras_engine.h"

namespace tvx {

class ServerExtras final : public ExtrasEngine {
 public:
  explicit ServerExtras(Server& server) : server_(server) {}

  // While sharing with at least one viewer that chats and exchanges files.
  bool ExtrasOn() override;
  bool SendChat(const std::wstring& text) override { return server_.SendChat(text); }
  std::vector<ChatLine> ChatLines() override { return server_.ChatLines(); }
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) override {
    return server_.OfferFiles(files, error);
  }
  void AnswerOffer(std::uint32_t viewerId, std::uint32_t offer, bool accept) override {
    server_.AnswerOffer(viewerId, offer, accept);
  }
  void CancelTransfer(std::uint32_t viewerId, TransferDirection direction, std::uint32_t offer) override {
    server_.CancelTransfer(viewerId, direction, offer);
  }
  std::vector<TransferEntry> Transfers() override;
  void SetDeclineAll(bool declineAll) override {
    server_.SetFileAnswer(declineAll ? FileChannelOptions::Answer::kDeclineAll : FileChannelOptions::Answer::kAsk);
  }

 private:
  Server& server_;
};

}  // namespace tvx
