/*
 * Draws the whole home window each frame from HomeController's state: a header row with the title,
 * the About button and the status, then a scrolling area of cards, then at most one modal on top.
 * Cards are stacked by adding each card's returned height plus a gap, in one or two columns
 * depending on the usable width. Clicks act at once by calling controller methods while drawing,
 * so the view holds only layout state (the scroller, the extras view). The modal is chosen by a
 * fixed priority, so only one draws in a frame.
 */
#include "ui/home/home_view.h"

#include <algorithm>

#include "ui/home/home_layout.h"

namespace tvx {

using UiRect = ui::Rect;
using ui::TextAlign;
using ui::TextStyle;
using ui::ThemeColour;

namespace {
constexpr float kHeaderHeight = 30;
constexpr float kMargin = 16;
constexpr float kCardGap = 14;
constexpr float kTwoColumnsFrom = 888;
constexpr float kMinColumn = 420;
constexpr float kWheelStep = 60;
}  // namespace

void HomeView::Draw(ui::Surface& ui, float width, float height, float titleHeight) {
  const float s = ui.scale();
  // Set first, from the same AnyModal that DrawModal checks at the end, so it is in place before
  // any widget of this frame is drawn.
  ui.SetModalOpen(home_.AnyModal());

  // Header row under the title band.
  const float headerTop = titleHeight + 8 * s;
  DrawHeader(ui, kMargin * s, headerTop, width - 2 * kMargin * s);

  // The scrolling content.
  const float viewTop = headerTop + (kHeaderHeight + 8) * s;
  const UiRect view{0, viewTop, width, std::max(viewTop, height)};
  // The last argument is false while a popup or modal is open, so the card scroller is not driven
  // while something covers it.
  const float top = content_.Begin(ui, view, kWheelStep, !ui.PopupOpen() && !home_.AnyModal());
  const bool bar = content_.Overflows();
  // When the content overflows, 10 DIP on the right is kept for the bar drawn after End.
  const float usable = width - (bar ? 10 * s : 0);
  const float margin = kMargin * s;
  float bottom = top;
  // Example at scale 1: usable 1000 gives columns of (1000 - 48) / 2 = 476; at exactly 888 the
  // formula gives 420, the minimum, so the switch to one column happens where the two-column width
  // would drop below it.
  if (usable >= kTwoColumnsFrom * s) {
    const float column = std::max((usable - 3 * margin) / 2, kMinColumn * s);
    float y1 = top;
    y1 += DrawSharePanel(ui, margin, y1, column) + kCardGap * s;
    y1 += DrawPictureCard(ui, margin, y1, column) + kCardGap * s;
    y1 += DrawPermissionsCard(ui, margin, y1, column);
    const float x2 = margin * 2 + column;
    float y2 = top;
    // The chat card is drawn only while sharing with a viewer that has extras; it heads the right
    // column in two columns and follows the share panel in one.
    if (home_.ExtrasShown()) y2 += DrawChatCard(ui, x2, y2, column) + kCardGap * s;
    y2 += DrawConnectPanel(ui, x2, y2, column) + kCardGap * s;
    y2 += DrawAppearanceCard(ui, x2, y2, column);
    bottom = std::max(y1, y2);
  } else {
    // One column fills the width less two margins but never goes below 420 DIP, even when the
    // window is narrower.
    const float column = std::max(usable - 2 * margin, kMinColumn * s);
    float y = top;
    y += DrawSharePanel(ui, margin, y, column) + kCardGap * s;
    if (home_.ExtrasShown()) y += DrawChatCard(ui, margin, y, column) + kCardGap * s;
    y += DrawPictureCard(ui, margin, y, column) + kCardGap * s;
    y += DrawPermissionsCard(ui, margin, y, column) + kCardGap * s;
    y += DrawConnectPanel(ui, margin, y, column) + kCardGap * s;
    y += DrawAppearanceCard(ui, margin, y, column);
    bottom = y;
  }
  // The content height includes a bottom margin, so the last card does not sit against the bottom
  // edge when scrolled to the end.
  content_.End(ui, bottom - top + margin);
  if (bar) content_.DrawBar(ui);

  DrawModal(ui, width, height);
}

void HomeView::DrawHeader(ui::Surface& ui, float x, float y, float width) {
  const float s = ui.scale();
  const ColouredText header = home_.Header();
  const float aboutWidth = 74 * s;
  const float height = kHeaderHeight * s;
  // The title is cut 8 before the About button, which follows the text.
  const float textWidth = std::min(ui.MeasureText(header.text, TextStyle::Title), width - aboutWidth - 8 * s);
  ui.Text(header.text, UiRect::FromSize(x, y, textWidth, height), TextStyle::Title, TextAlign::Left,
          ui.Colour(header.colour));
  const float aboutLeft = x + textWidth + 8 * s;
  if (ui.Button(home_ids::kAbout, UiRect::FromSize(aboutLeft, y, aboutWidth, height), L"About")) {
    home_.ShowAbout(true);
  }
  const float statusLeft = aboutLeft + aboutWidth + 12 * s;
  const std::wstring status = home_.VisibleStatus();
  if (!status.empty() && x + width - statusLeft >= 120 * s) {
    ui.Text(status, UiRect{statusLeft, y, x + width, y + height}, TextStyle::Small, TextAlign::Left,
            ui.Colour(ThemeColour::Accent));
  }
}

float HomeView::DrawChatCard(ui::Surface& ui, float x, float y, float width) {
  const float s = ui.scale();
  constexpr float kChatHeight = 300;
  const float transfers = extras_.TransfersHeight(s);
  // TransfersHeight already takes the scale, so it is added unscaled; at scale 1 with no transfers
  // the card is 36 + 300 + 16 = 352.
  const float height = (home_layout::kTitleBand + kChatHeight + home_layout::kPadding) * s + transfers;
  ui.Card(UiRect::FromSize(x, y, width, height), L"CHAT AND FILES");
  const float pad = home_layout::kPadding * s;
  const float sendWidth = ui.MeasureText(L"Send files...", TextStyle::Body) + 28 * s;
  // The button sits inside the title band, inset 4 DIP top and bottom, as wide as its text plus 28
  // DIP.
  const UiRect send{x + width - pad - sendWidth, y + 4 * s, x + width - pad, y + (home_layout::kTitleBand - 4) * s};
  if (ui.Button(home_ids::kSendFiles, send, L"Send files...")) home_.SendFilesToViewers();
  float top = y + home_layout::kTitleBand * s;
  const auto show = [this](const std::filesystem::path& path) { home_.ShowInFolder(path); };
  if (transfers > 0) {
    extras_.DrawTransfers(ui, UiRect{x + 1, top, x + width - 1, top + transfers}, show);
    top += transfers;
  }
  extras_.DrawChat(ui, UiRect{x + 1, top, x + width - 1, top + kChatHeight * s});
  return height;
}

void HomeView::DrawModal(ui::Surface& ui, float width, float height) {
  if (!home_.AnyModal()) return;
  // The offer waits behind the control request and the nobody-watching prompt; the prompt dims
  // the window itself.
  if (extras_.PromptShown() && !home_.controlRequest().shown && !home_.nobodyWatching().shown) {
    extras_.DrawPrompt(ui, width, height);
    return;
  }
  ui.FillRect(UiRect{0, 0, width, height}, 0xB4000000u);
  ui.BeginModal();
  // Order of precedence when several are pending: control request, nobody watching, About, relay
  // sheet.
  if (home_.controlRequest().shown) {
    DrawControlPrompt(ui, width, height);
  } else if (home_.nobodyWatching().shown) {
    DrawNobodyWatchingPrompt(ui, width, height);
  } else if (home_.aboutShown()) {
    DrawAboutCard(ui, width, height);
  } else if (home_.relaySheetShown()) {
    DrawRelaySheet(ui, width, height);
  }
  ui.EndModal();
}

}  // namespace tvx
