// The chat and file panels drawn with the widget surface, the same in the remote and the home
// window: the chat (lines with sender and time, a text field and "Send"), the transfers (progress
// bar, speed, time left, "Cancel", "Show in folder") and the prompt that asks the person to accept
// an offer. Everything it changes goes through the ExtrasController.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "ui/extras/extras_controller.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/widget_id.h"

namespace tvx {

// The panels' widgets within the block of ids the window gives them.
struct ExtrasIds {
  static constexpr ui::WidgetId kCount = 64;
  static constexpr std::size_t kTransferRows = 16;

  explicit constexpr ExtrasIds(ui::IdScope scope) : ids(scope) {}
  constexpr ui::WidgetId ChatField() const { return ids[0]; }
  constexpr ui::WidgetId Send() const { return ids[1]; }
  constexpr ui::WidgetId Accept() const { return ids[2]; }
  constexpr ui::WidgetId Decline() const { return ids[3]; }
  constexpr ui::WidgetId ClearFinished() const { return ids[4]; }
  // Not widgets: listed in the interface trace only.
  constexpr ui::WidgetId ChatLast() const { return ids[5]; }
  constexpr ui::WidgetId PromptText() const { return ids[6]; }
  constexpr ui::WidgetId SendError() const { return ids[7]; }
  // Transfer row `row`: "Cancel", "Show in folder" and its state line (trace only).
  constexpr ui::WidgetId Cancel(std::size_t row) const { return ids[static_cast<ui::WidgetId>(16 + 3 * row)]; }
  constexpr ui::WidgetId ShowInFolder(std::size_t row) const { return ids[static_cast<ui::WidgetId>(17 + 3 * row)]; }
  constexpr ui::WidgetId TransferState(std::size_t row) const { return ids[static_cast<ui::WidgetId>(18 + 3 * row)]; }

  ui::IdScope ids;
};
static_assert(16 + 3 * ExtrasIds::kTransferRows <= ExtrasIds::kCount);

class ExtrasView {
 public:
  ExtrasView(ExtrasController& extras, ui::IdScope ids) : extras_(extras), ids_(ids) {}

  // Lines show their time at this offset from UTC.
  void SetUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  const ExtrasIds& ids() const { return ids_; }

  // The chat in `area`: the newest lines that fit above the text field and "Send" (Enter sends too).
  void DrawChat(ui::Surface& ui, const ui::Rect& area);
  // What the last failed send said (empty when it went).
  const std::wstring& sendError() const { return sendError_; }

  // The height the transfers take at `scale` (0 with none), and the rows drawn in `area`.
  float TransfersHeight(float scale) const;
  void DrawTransfers(ui::Surface& ui, const ui::Rect& area,
                     const std::function<void(const std::filesystem::path&)>& showInFolder);

  // The accept prompt: a modal over the `width` x `height` area while an offer waits. The window
  // opens the modal (Surface::SetModalOpen) before its content when PromptShown().
  bool PromptShown() const { return extras_.Prompt() != nullptr; }
  void DrawPrompt(ui::Surface& ui, float width, float height);

 private:
  ExtrasController& extras_;
  ExtrasIds ids_;
  int utcOffsetMinutes_ = 0;
  std::wstring sendError_;
};

}  // namespace tvx
