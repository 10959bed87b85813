// The remote window's chat and files through its viewer engine.
#pragma once

#include "ui/extras/extras_engine.h"
#include "viewer/viewer_client.h"

namespace tvx {

class ViewerExtras final : public ExtrasEngine {
 public:
  explicit ViewerExtras(ViewerClient& viewer) : viewer_(viewer) {}

  bool ExtrasOn() override { return viewer_.IsConnected() && viewer_.ExtrasOn(); }
  bool SendChat(const std::wstring& text) override { return viewer_.SendChat(text); }
  std::vector<ChatLine> ChatLines() override { return viewer_.ChatLines(); }
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) override {
    return viewer_.OfferFiles(files, error);
  }
  // A viewer has one peer, the host: the viewer id is not needed.
  void AnswerOffer(std::uint32_t, std::uint32_t offer, bool accept) override { viewer_.AnswerOffer(offer, accept); }
  void CancelTransfer(std::uint32_t, TransferDirection direction, std::uint32_t offer) override {
    viewer_.CancelTransfer(direction, offer);
  }
  std::vector<TransferEntry> Transfers() override;
  void SetDeclineAll(bool declineAll) override {
    viewer_.SetFileAnswer(declineAll ? FileChannelOptions::Answer::kDeclineAll : FileChannelOptions::Answer::kAsk);
  }

 private:
  ViewerClient& viewer_;
};

}  // namespace tvx
