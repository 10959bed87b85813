// The home window's content drawn with the widget surface: the header, the scrolling two-column
// content (share panel, "PICTURE THEY SEE", "WHAT THE OTHER SIDE MAY DO HERE", the connect panel
// and the appearance card) and at most one modal (the two prompts, the About card, the relay
// server sheet). Everything it changes goes through the HomeController.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/extras/extras_view.h"
#include "ui/home/home_controller.h"
#include "ui/extras/transfer_texts.h"
#include "ui/frame/window_geometry.h"
#include "ui/toolkit/scroll_area.h"
#include "ui/toolkit/surface.h"
#include "ui/toolkit/widget_id.h"

namespace tvx {

// Widget ids of the home window, constant from frame to frame. Each panel names its widgets
// inside its own scope and the scopes are checked disjoint below, so adding a widget to one panel
// cannot take another's id. The values are what the interface trace shows: tests look some up.
namespace home_ids {
using ui::IdScope;
using ui::WidgetId;

inline constexpr IdScope kHeaderIds{100, 50};
inline constexpr IdScope kShareIds{150, 30};
inline constexpr IdScope kScreenButtonIds{180, 32};  // one per monitor, by index
inline constexpr IdScope kSharePickerIds{220, 10};
inline constexpr IdScope kConnectPickerIds{230, 10};
inline constexpr IdScope kConnectIds{240, 20};
inline constexpr IdScope kAppearanceIds{260, 20};
inline constexpr IdScope kChatCardIds{280, 10};
inline constexpr IdScope kPromptIds{300, 10};
inline constexpr IdScope kAboutIds{310, 10};
inline constexpr IdScope kSheetIds{320, 80};
inline constexpr IdScope kSheetRowIds{400, 0x10000};  // two per saved relay: the address and "Remove"
// The chat, the transfers and the accept prompt (ui/extras).
inline constexpr IdScope kExtrasIds{0x20000, ExtrasIds::kCount};
// The window buttons of the title band (ui/frame/window_geometry.h).
inline constexpr IdScope kWindowButtonIds{ui::kMinimiseButtonId, 3};
static_assert(ui::IdScopesDisjoint({kHeaderIds, kShareIds, kScreenButtonIds, kSharePickerIds, kConnectPickerIds,
                                    kConnectIds, kAppearanceIds, kChatCardIds, kPromptIds, kAboutIds, kSheetIds,
                                    kSheetRowIds, kExtrasIds, kWindowButtonIds}),
              "two panels of the home window share widget ids");
static_assert(kWindowButtonIds.Holds(ui::kMaximiseButtonId) && kWindowButtonIds.Holds(ui::kCloseButtonId));

// Header.
inline constexpr WidgetId kAbout = kHeaderIds[0];
// Share panel.
inline constexpr WidgetId kShareMode = kShareIds[0];
inline constexpr WidgetId kRelayServer = kShareIds[1];
inline constexpr WidgetId kAddress = kShareIds[2];
inline constexpr WidgetId kSharePort = kShareIds[3];
inline constexpr WidgetId kCopyId = kShareIds[4];
inline constexpr WidgetId kRequireCode = kShareIds[5];
inline constexpr WidgetId kCode = kShareIds[6];
inline constexpr WidgetId kNewCode = kShareIds[7];
inline constexpr WidgetId kQuality = kShareIds[8];
inline constexpr WidgetId kFps = kShareIds[9];
inline constexpr WidgetId kHalfResolution = kShareIds[10];
inline constexpr WidgetId kCompressColour = kShareIds[11];
inline constexpr WidgetId kCopyDetails = kShareIds[12];
inline constexpr WidgetId kMaxViewers = kShareIds[13];
inline constexpr WidgetId kMonitor = kShareIds[14];
inline constexpr WidgetId kStartStop = kShareIds[15];
inline constexpr WidgetId kShowPointer = kShareIds[20];
inline constexpr WidgetId kShowDrawings = kShareIds[21];
inline constexpr WidgetId kAllowControl = kShareIds[22];
inline constexpr WidgetId kShareClipboard = kShareIds[23];
inline constexpr WidgetId kShareAudio = kShareIds[24];
inline constexpr WidgetId kLifetime = kShareIds[25];
inline constexpr WidgetId kClear = kShareIds[26];
inline constexpr WidgetId kDeclineFiles = kShareIds[27];
inline constexpr WidgetId kScreenButtons = kScreenButtonIds[0];  // kScreenButtonIds[monitor index]
// A saved-relay picker takes kRelayPickerIds ids from its first: the list (PartId 0) and
// "Browse..." (PartId 1).
inline constexpr WidgetId kRelayPickerIds = 2;
inline constexpr WidgetId kSharePicker = kSharePickerIds[0];
inline constexpr WidgetId kConnectPicker = kConnectPickerIds[0];
static_assert(kRelayPickerIds <= kSharePickerIds.count && kRelayPickerIds <= kConnectPickerIds.count);
// Connect panel.
inline constexpr WidgetId kConnectMode = kConnectIds[0];
inline constexpr WidgetId kPeerId = kConnectIds[1];
inline constexpr WidgetId kConnectRelay = kConnectIds[2];
inline constexpr WidgetId kConnectAddress = kConnectIds[3];
inline constexpr WidgetId kConnectPort = kConnectIds[4];
inline constexpr WidgetId kConnectCode = kConnectIds[5];
inline constexpr WidgetId kConnect = kConnectIds[6];
// The chat card.
inline constexpr WidgetId kSendFiles = kChatCardIds[0];
// Appearance.
inline constexpr WidgetId kAccent = kAppearanceIds[0];  // a colour picker: kColorPickerIds ids
inline constexpr WidgetId kResetSize = kAppearanceIds[5];
static_assert(kResetSize - kAccent >= ui::kColorPickerIds);
// Prompts and modals.
inline constexpr WidgetId kPromptStop = kPromptIds[0];
inline constexpr WidgetId kPromptKeep = kPromptIds[1];
inline constexpr WidgetId kPromptDecline = kPromptIds[2];
inline constexpr WidgetId kPromptAllow = kPromptIds[3];
inline constexpr WidgetId kAboutClose = kAboutIds[0];
inline constexpr WidgetId kSheetField = kSheetIds[0];
inline constexpr WidgetId kSheetAdd = kSheetIds[1];
inline constexpr WidgetId kSheetRefresh = kSheetIds[2];
inline constexpr WidgetId kSheetClose = kSheetIds[3];
inline constexpr WidgetId kSheetRows = kSheetRowIds[0];
// The ids of saved relay `index` in the sheet: its address and, at PartId 1, "Remove".
inline constexpr WidgetId SheetRowId(std::size_t index) {
  return index < kSheetRowIds.count / 2 ? kSheetRowIds[static_cast<WidgetId>(2 * index)] : 0;
}
}  // namespace home_ids

class HomeView {
 public:
  explicit HomeView(HomeController& home) : home_(home), extras_(home.extras(), home_ids::kExtrasIds) {
    extras_.SetUtcOffsetMinutes(extras_text::LocalUtcOffsetMinutes());
  }

  // Draws everything below the title band (which starts at y = 0 and is `titleHeight` high) in a
  // client area of `width` × `height` physical pixels, inside a frame the caller began.
  void Draw(ui::Surface& surface, float width, float height, float titleHeight);

  float scroll() const { return content_.offset(); }
  float contentHeight() const { return content_.content_height(); }
  const std::wstring& relayField() const { return relayField_; }

 private:
  void DrawHeader(ui::Surface& ui, float x, float y, float width);
  float DrawSharePanel(ui::Surface& ui, float x, float y, float width);
  float DrawPictureCard(ui::Surface& ui, float x, float y, float width);
  float DrawPermissionsCard(ui::Surface& ui, float x, float y, float width);
  float DrawConnectPanel(ui::Surface& ui, float x, float y, float width);
  void DrawSavedRelayPicker(ui::Surface& ui, float x, float y, float width, ui::WidgetId firstId);
  float DrawAppearanceCard(ui::Surface& ui, float x, float y, float width);
  // While sharing with viewers that chat: "Send files...", the transfers and the chat.
  float DrawChatCard(ui::Surface& ui, float x, float y, float width);
  void DrawModal(ui::Surface& ui, float width, float height);
  void DrawNobodyWatchingPrompt(ui::Surface& ui, float width, float height);
  void DrawControlPrompt(ui::Surface& ui, float width, float height);
  void DrawAboutCard(ui::Surface& ui, float width, float height);
  void DrawRelaySheet(ui::Surface& ui, float width, float height);

  HomeController& home_;
  ExtrasView extras_;
  ui::ScrollArea content_;  // the two columns under the header
  float shareCardHeight_ = 0;  // last frame's, so the card can be drawn before its rows
  float connectCardHeight_ = 0;
  ui::ScrollArea sheetList_;  // the relay sheet's saved relays
  std::wstring relayField_;
};

// The About card's lines, in order; empty entries are half-height gaps.
const std::vector<std::wstring>& AboutLines();

}  // namespace tvx
