// The modals of the home window: the two prompts, the About card and the relay server sheet.
#include <algorithm>

#include "foundation/version.h"
#include "ui/home/home_view.h"
#include "ui/toolkit/modal_card.h"

namespace tvx {

using UiRect = ui::Rect;
using ui::TextAlign;
using ui::TextStyle;
using ui::ThemeColour;
namespace ids = home_ids;

namespace {

// A centred prompt card of `cardWidth` x `cardHeight` DIP; returns its rectangle.
UiRect PromptCard(ui::Surface& ui, float width, float height, float cardWidth, float cardHeight,
                  std::uint32_t border) {
  // Card sizes arrive in DIP and are scaled here, so DrawModalCard receives surface units; the
  // last argument is 1.6 scaled, where the About card passes a plain 1.
  const float s = ui.scale();
  return ui::DrawModalCard(ui, width, height, cardWidth * s, cardHeight * s, border, 1.6f * s);
}

}  // namespace

// A function-local static built on first use and returned by reference, so each frame reuses the
// same strings; an empty entry marks a paragraph break, drawn by DrawAboutCard as half a line of
// space.
const std::vector<std::wstring>& AboutLines() {
  static const std::vector<std::wstring> kLines = {
      L"A remote desktop program that will allow screen sharing and",
      L"remote control (only if you allow it) and make life easier",
      L"to help friends or customers!",
      L"",
      L"Open it on two PCs. One shares its screen, the other watches.",
      L"Your pointer shows on their screen and you can draw on top of",
      L"it. If they allow it you can use their mouse and keyboard, and",
      L"hear their sound. Both PCs can share at once.",
      L"",
      L"On one network you connect by address. Over the internet you",
      L"connect by ID, through a relay server you run yourself.",
  };
  return kLines;
}

namespace {
// The same pattern for the lines under "HOW IT IS BUILT"; this loop treats no entry specially, so
// every entry takes a full line.
const std::vector<std::wstring>& BuiltLines() {
  static const std::vector<std::wstring> kLines = {
      L"One C++20 program on Windows' own libraries, nothing to install.",
      L"DXGI copies the screen. Only what changed is sent, as JPEG,",
      L"compressed across several threads at once.",
      L"Two connections: one for the picture, one for your pointer.",
      L"Sound is taken from the speakers and sent alongside it.",
      L"No account, no sign in, nothing kept anywhere.",
  };
  return kLines;
}
}  // namespace

namespace {

// What one of the two prompts says and offers.
struct PromptContent {
  float width, height;  // of the card, DIP
  std::uint32_t colour;  // border and heading
  std::wstring heading, body, small;
  // The secondary button is drawn to the left of the primary one; each prompt pairs its own id and
  // label with each slot.
  ui::WidgetId secondaryId;
  const wchar_t* secondaryLabel;
  ui::WidgetId primaryId;
  const wchar_t* primaryLabel;
};

// None means neither button was clicked in this frame.
enum class PromptAnswer { None, Secondary, Primary };

// Stacks heading, body and small text from 22 DIP inside the top, then places two 130 DIP buttons
// at the bottom right. At scale 1 with card right R: right is R - 22, primary spans R - 152 to R -
// 22, secondary R - 292 to R - 162. Both buttons are asked every frame; were both to report a
// click, Primary wins because it is checked last.
PromptAnswer DrawPrompt(ui::Surface& ui, float width, float height, const PromptContent& p) {
  const float s = ui.scale();
  const UiRect card = PromptCard(ui, width, height, p.width, p.height, p.colour);
  const float left = card.left + 22 * s;
  const float right = card.right - 22 * s;
  float y = card.top + 22 * s;
  ui.Text(p.heading, UiRect{left, y, right, y + 28 * s}, TextStyle::Heading, TextAlign::Left, p.colour);
  y += 30 * s;
  ui.Text(p.body, UiRect{left, y, right, y + 22 * s}, TextStyle::Body);
  y += 22 * s;
  ui.Text(p.small, UiRect{left, y, right, y + 20 * s}, TextStyle::SmallSecondary);
  // Buttons end 22 DIP above the card's bottom; for the 172 DIP card they start 116 below its top,
  // clear of the text, which ends at 94.
  const float buttonTop = card.bottom - 22 * s - 34 * s;
  const float buttonWidth = 130 * s;
  PromptAnswer answer = PromptAnswer::None;
  if (ui.Button(p.secondaryId, UiRect{right - 2 * buttonWidth - 10 * s, buttonTop, right - buttonWidth - 10 * s,
                                      buttonTop + 34 * s},
                p.secondaryLabel)) {
    answer = PromptAnswer::Secondary;
  }
  if (ui.Button(p.primaryId, UiRect{right - buttonWidth, buttonTop, right, buttonTop + 34 * s}, p.primaryLabel,
                true)) {
    answer = PromptAnswer::Primary;
  }
  return answer;
}

}  // namespace

// "Stop sharing" is the secondary answer and "Keep sharing" the primary one; the heading names the
// viewer who left.
void HomeView::DrawNobodyWatchingPrompt(ui::Surface& ui, float width, float height) {
  const PromptAnswer answer =
      DrawPrompt(ui, width, height,
                 {420, 172, ui.Colour(ThemeColour::Accent), home_.nobodyWatching().name + L" disconnected",
                  L"Nobody is watching this screen now.", L"You are still sharing, so they can connect again.",
                  ids::kPromptStop, L"Stop sharing", ids::kPromptKeep, L"Keep sharing"});
  if (answer == PromptAnswer::Secondary) home_.StopFromPrompt();
  if (answer == PromptAnswer::Primary) home_.KeepSharing();
}

// A taller warning-coloured card; "Not now" declines and "Allow control" hands over the mouse and
// keyboard.
void HomeView::DrawControlPrompt(ui::Surface& ui, float width, float height) {
  const PromptAnswer answer =
      DrawPrompt(ui, width, height,
                 {440, 196, ui.Colour(ThemeColour::Warning), L"Hand over the keyboard?",
                  home_.controlRequest().name + L" is asking to use this PC's mouse and keyboard.",
                  L"You can take it back at any time from the toggle underneath.", ids::kPromptDecline, L"Not now",
                  ids::kPromptAllow, L"Allow control"});
  if (answer == PromptAnswer::Secondary) home_.DeclineControl();
  if (answer == PromptAnswer::Primary) home_.AllowControl();
}

void HomeView::DrawAboutCard(ui::Surface& ui, float width, float height) {
  const float s = ui.scale();
  // Each side keeps at least 16 DIP: at scale 1 a 500-wide window gets a 468-wide card.
  const float cardWidth = std::min(520 * s, width - 32 * s);
  const float cardHeight = std::min(524 * s, height - 32 * s);
  const UiRect card =
      ui::DrawModalCard(ui, width, height, cardWidth, cardHeight, ui.Colour(ThemeColour::Accent), 1);
  // The text is clipped to the card, so a short window cuts lines rather than drawing them past
  // it; Close is drawn after PopClip and stays at the card's bottom right.
  ui.PushClip(card);
  const float left = card.left + 24 * s;
  const float right = card.right - 24 * s;
  float y = card.top + 22 * s;
  float titleLeft = left;
  // With an icon the title moves right by 42 DIP, the 32 DIP icon plus a 10 DIP gap.
  if (ui.HasIcon()) {
    ui.DrawIcon(UiRect::FromSize(left, y, 32 * s, 32 * s));
    titleLeft += 42 * s;
  }
  ui.Text(std::wstring(L"Tavrix ") + kVersionTextWide, UiRect{titleLeft, y, right, y + 32 * s}, TextStyle::Title);
  // At scale 1 the text ends 420 DIP below the card's top (22 + 44 + 200 + 10 + 24 + 120), above
  // the Close button at 468 on a full 524 DIP card.
  y += 44 * s;
  const float line = 20 * s;
  for (const std::wstring& text : AboutLines()) {
    if (text.empty()) {
      y += line / 2;
      continue;
    }
    ui.Text(text, UiRect{left, y, right, y + line}, TextStyle::BodySecondary);
    y += line;
  }
  y += 10 * s;
  ui.Text(L"HOW IT IS BUILT", UiRect{left, y, right, y + 24 * s}, TextStyle::SmallSecondary);
  y += 24 * s;
  for (const std::wstring& text : BuiltLines()) {
    ui.Text(text, UiRect{left, y, right, y + line}, TextStyle::Small);
    y += line;
  }
  ui.PopClip();
  const float buttonWidth = 100 * s;
  if (ui.Button(ids::kAboutClose,
                UiRect{card.right - 22 * s - buttonWidth, card.bottom - 22 * s - 34 * s, card.right - 22 * s,
                     card.bottom - 22 * s},
                L"Close")) {
    home_.ShowAbout(false);
  }
}

// A side sheet rather than a centred card: it spans the full height at the right, min(380, width -
// 40) DIP wide, with a one-pixel border on its left edge.
void HomeView::DrawRelaySheet(ui::Surface& ui, float width, float height) {
  const float s = ui.scale();
  HomeSettings& st = home_.settings();
  const float panelWidth = std::min(380 * s, width - 40 * s);
  const UiRect panel{width - panelWidth, 0, width, height};
  ui.FillRect(panel, ui.Colour(ThemeColour::Control));
  ui.FillRect(UiRect{panel.left, 0, panel.left + 1, height}, ui.Colour(ThemeColour::Border));
  const float left = panel.left + 18 * s;
  const float right = panel.right - 18 * s;
  float y = 50 * s;
  ui.Text(L"RELAY SERVERS", UiRect{left, y, right, y + 24 * s}, TextStyle::Small);
  y += 30 * s;
  if (st.relaySaved.empty()) {
    ui.Text(L"Nothing saved yet. Add a relay address below.", UiRect{left, y, right, y + 22 * s},
            TextStyle::BodySecondary);
    y += 30 * s;
  }

  // The list, clipped and scrolled with the wheel; the bottom keeps room for the field and buttons.
  const float bottomBlock = (34 + 10 + 34 + 22) * s;
  // The max keeps the list's bottom at or below its top when the window is very short.
  const UiRect list{panel.left, y, panel.right, std::max(y, height - bottomBlock - 12 * s)};
  // Begin returns the scrolled top for the first row; End then receives the rows' total height so
  // the scroller knows its range.
  const float listTop = sheetList_.Begin(ui, list, 50);
  float row = listTop;
  const float removeWidth = 84 * s;
  // Removal waits until the loop ends, so RemoveRelay cannot shrink relaySaved while it is being
  // walked.
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < st.relaySaved.size(); ++i) {
    // Copied, so the string stays valid even if PickSavedRelay changes relaySaved.
    const std::wstring address = st.relaySaved[i];
    const ui::WidgetId id = ids::SheetRowId(i);
    if (ui.TabButton(id, UiRect{left, row, right - removeWidth - 8 * s, row + 32 * s}, address,
                     address == st.relayServer)) {
      home_.PickSavedRelay(address);
    }
    // PartId derives the Remove button's id from the row's id, so the two widgets of a row have
    // distinct ids.
    if (ui.Button(ui::PartId(id, 1), UiRect{right - removeWidth, row, right, row + 32 * s}, L"Remove")) remove = i;
    const RelayStatusRecord record = home_.RelayStatus(address);
    ThemeColour colour = ThemeColour::TextSecondary;
    // Online takes the accent, Unreachable danger, NotARelay warning; any other state keeps
    // secondary text.
    if (record.state == RelayState::Online) colour = ThemeColour::Accent;
    if (record.state == RelayState::Unreachable) colour = ThemeColour::Danger;
    if (record.state == RelayState::NotARelay) colour = ThemeColour::Warning;
    ui.Text(RelayStatusText(record), UiRect{left + 4 * s, row + 34 * s, right, row + 54 * s}, TextStyle::Small,
            TextAlign::Left, ui.Colour(colour));
    // Each row is 64 DIP: the 32 DIP buttons, 2 DIP gap, a 20 DIP status line and 10 DIP spacing.
    row += 64 * s;
  }
  sheetList_.End(ui, row - listTop);
  if (remove) home_.RemoveRelay(*remove);

  float bottom = height - bottomBlock;
  const float addWidth = 74 * s;
  ui.TextField(ids::kSheetField, UiRect{left, bottom, right - addWidth - 8 * s, bottom + 34 * s}, relayField_,
               L"relay address", true, false, 64);
  // Add is enabled only while the typed address passes CanAddRelay.
  const bool canAdd = home_.CanAddRelay(relayField_);
  if (ui.Button(ids::kSheetAdd, UiRect{right - addWidth, bottom, right, bottom + 34 * s}, L"Add", true, canAdd)) {
    // The text is copied and the field cleared before AddRelay, so the field is empty next frame.
    const std::wstring address = relayField_;
    relayField_.clear();
    home_.AddRelay(address);
  }
  bottom += 44 * s;
  // The two buttons share the width equally with an 8 DIP gap between them.
  const float half = (right - left - 8 * s) / 2;
  if (ui.Button(ids::kSheetRefresh, UiRect{left, bottom, left + half, bottom + 34 * s}, L"Refresh")) {
    home_.StartRelayProbes();
  }
  if (ui.Button(ids::kSheetClose, UiRect{right - half, bottom, right, bottom + 34 * s}, L"Close")) {
    home_.CloseRelaySheet();
  }
}

}  // namespace tvx
