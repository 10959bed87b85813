/*
 * Draws the chat, the transfer rows and the offer prompt from an ExtrasController each frame.
 * Widgets are declared with their rectangles, and a click comes back as the Button call's return
 * value. Every size is a DIP value multiplied by the surface's scale. Actions that change the
 * controller's lists (clear, cancel, accept, decline) either run after the rows are drawn or end
 * the drawing, so no loop walks a list that has just changed. The text of a failed send is kept
 * here and shown above the chat field.
 */
#include "ui/extras/extras_view.h"

#include <algorithm>
#include <optional>

#include "ui/extras/text_wrap.h"
#include "ui/extras/transfer_texts.h"
#include "ui/toolkit/modal_card.h"

namespace tvx {

using ui::Rect;
using ui::TextAlign;
using ui::TextStyle;
using ui::ThemeColour;

namespace {
constexpr float kPad = 12;          // DIP inside the panels
constexpr float kTitleRow = 28;
constexpr float kFieldRow = 34;
constexpr float kHeaderRow = 18;    // a chat line's sender and time
constexpr float kTextRow = 20;      // each row of its text
constexpr float kLineGap = 8;
constexpr float kTransferRow = 70;  // title, bar, state and buttons
constexpr std::size_t kPromptNames = 6;
constexpr std::size_t kMaxDraft = 4096;
}  // namespace

void ExtrasView::DrawChat(ui::Surface& ui, const Rect& area) {
  // Every DIP constant below is multiplied by s to get surface units.
  const float s = ui.scale();
  ui.FillRect(area, ui.Colour(ThemeColour::Panel));
  // A one-unit border line on the panel's left edge.
  ui.FillRect({area.left, area.top, area.left + 1, area.bottom}, ui.Colour(ThemeColour::Border));
  const float left = area.left + kPad * s;
  const float right = area.right - kPad * s;
  ui.Text(L"Chat", {left, area.top + 4 * s, right, area.top + kTitleRow * s}, TextStyle::Heading);

  // The field and "Send" at the bottom; a failed send's text above them.
  const float fieldTop = area.bottom - (kPad + kFieldRow) * s;
  const float sendWidth = 72 * s;
  // The field takes the width left after the 72 DIP "Send" button and an 8 DIP gap.
  const Rect field{left, fieldTop, right - sendWidth - 8 * s, fieldTop + kFieldRow * s};
  const Rect send{right - sendWidth, fieldTop, right, fieldTop + kFieldRow * s};
  // The lines end 8 DIP above the field, or above the error row when there is one.
  float linesBottom = fieldTop - 8 * s;
  if (!sendError_.empty()) {
    const Rect errorRect{left, linesBottom - kHeaderRow * s, right, linesBottom};
    ui.Text(sendError_, errorRect, TextStyle::Small, TextAlign::Left, ui.Colour(ThemeColour::Danger));
    ui.TraceWidget(ids_.SendError(), "text", sendError_, true, errorRect);
    linesBottom = errorRect.top - 4 * s;
  }

  // The newest lines that fit, drawn upwards from the field.
  const float linesTop = area.top + kTitleRow * s + 4 * s;
  const auto& lines = extras_.lines();
  // Clips so that the oldest visible line, placed partly above linesTop, is cut off instead of
  // drawn over the title.
  ui.PushClip({area.left, linesTop, area.right, linesBottom});
  float bottom = linesBottom;
  const auto measure = [&ui](std::wstring_view piece) { return ui.MeasureText(piece, TextStyle::Body); };
  // Walks from the newest line back and stops once a line's bottom reaches linesTop.
  for (auto it = lines.rbegin(); it != lines.rend() && bottom > linesTop; ++it) {
    const std::vector<std::wstring> rows = WrapText(it->text, right - left, measure);
    // A line takes its header plus one text row per wrapped row: 3 rows at scale 1 is 18 + 3 × 20
    // = 78 DIP.
    const float height = (kHeaderRow + kTextRow * static_cast<float>(rows.size())) * s;
    float y = bottom - height;
    const std::uint32_t nameColour = it->mine ? ui.Colour(ThemeColour::Accent) : ui.Colour(ThemeColour::Text);
    const Rect header{left, y, right, y + kHeaderRow * s};
    ui.Text(it->sender, header, TextStyle::Small, TextAlign::Left, nameColour);
    ui.Text(extras_text::ChatTime(it->timeMicros, utcOffsetMinutes_), header, TextStyle::SmallSecondary,
            TextAlign::Right);
    y += kHeaderRow * s;
    for (const std::wstring& row : rows) {
      ui.Text(row, {left, y, right, y + kTextRow * s}, TextStyle::Body);
      y += kTextRow * s;
    }
    if (it == lines.rbegin()) {
      // The newest line in the trace, so tools can read what arrived.
      ui.TraceWidget(ids_.ChatLast(), "text", it->sender + L": " + it->text, true,
                     {left, bottom - height, right, bottom});
    }
    // The next older line ends one gap above this one.
    bottom -= height + kLineGap * s;
  }
  // With no lines, a hint takes the top row instead.
  if (lines.empty()) {
    ui.Text(L"Messages you and the other side write show here.", {left, linesTop, right, linesTop + kTextRow * s},
            TextStyle::SmallSecondary);
  }
  ui.PopClip();

  const bool enabled = extras_.available();
  // The request is taken first, so it is used up even while the chat is disabled.
  if (extras_.TakeChatFocusRequest() && enabled) ui.SetFocus(ids_.ChatField());
  std::wstring& draft = extras_.draft();
  ui.TextField(ids_.ChatField(), field, draft, L"Write a message", enabled, false, kMaxDraft);
  const bool entered = ui.Submitted(ids_.ChatField());
  // Enter submits even with an empty draft; SendDraft then only clears the earlier error.
  if ((ui.Button(ids_.Send(), send, L"Send", true, enabled && !draft.empty()) || entered) && enabled) {
    extras_.SendDraft(sendError_);
    // Enter leaves the field; the person goes on typing.
    ui.SetFocus(ids_.ChatField());
  }
}

float ExtrasView::TransfersHeight(float scale) const {
  // At most kTransferRows (16) rows are drawn, so the height stops growing past that. Example: 3
  // transfers at scale 1 give 28 + 3 × 70 + 12 = 250.
  const std::size_t rows = std::min(extras_.transfers().size(), ExtrasIds::kTransferRows);
  if (rows == 0) return 0;
  return (kTitleRow + kTransferRow * static_cast<float>(rows) + kPad) * scale;
}

void ExtrasView::DrawTransfers(ui::Surface& ui, const Rect& area,
                               const std::function<void(const std::filesystem::path&)>& showInFolder) {
  const auto& transfers = extras_.transfers();
  if (transfers.empty()) return;
  const float s = ui.scale();
  const float left = area.left + kPad * s;
  const float right = area.right - kPad * s;
  ui.PushClip(area);
  ui.Text(L"Files", {left, area.top + 4 * s, right - 130 * s, area.top + kTitleRow * s}, TextStyle::Heading);
  const bool anyFinished = std::any_of(transfers.begin(), transfers.end(),
                                       [](const TransferEntry& e) { return TransferFinished(e.status.state); });
  // Clearing changes the list being drawn, so the frame stops here and the rows are drawn next
  // frame; the clip is popped before returning.
  if (anyFinished &&
      ui.Button(ids_.ClearFinished(), {right - 120 * s, area.top + 2 * s, right, area.top + 26 * s}, L"Clear list")) {
    extras_.ClearFinished();
    ui.PopClip();
    return;
  }
  float y = area.top + kTitleRow * s;
  std::optional<std::size_t> cancel;
  std::optional<std::filesystem::path> folder;
  // Rows past kTransferRows are not drawn, which matches the ids ExtrasIds reserves and
  // TransfersHeight.
  for (std::size_t i = 0; i < transfers.size() && i < ExtrasIds::kTransferRows; ++i) {
    const TransferEntry& entry = transfers[i];
    const TransferStatus& st = entry.status;
    const float buttonsWidth = 230 * s;
    ui.Text(extras_text::TransferTitle(entry), {left, y, right, y + 22 * s}, TextStyle::Body);
    // The bar: the whole width under the title, filled by the share done.
    const Rect bar{left, y + 26 * s, right, y + 32 * s};
    ui.FillRoundedRect(bar, 3 * s, ui.Colour(ThemeColour::Inset));
    const float done = extras_text::Progress(st);
    if (done > 0) {
      const std::uint32_t colour = st.state == TransferState::kFailed || st.state == TransferState::kCancelled
                                       ? ui.Colour(ThemeColour::Danger)
                                       : ui.Colour(ThemeColour::Accent);
      // The filled part is the bar's width times done.
      ui.FillRoundedRect({bar.left, bar.top, bar.left + bar.Width() * done, bar.bottom}, 3 * s, colour);
    }
    const std::wstring state = extras_text::StateLine(st);
    const Rect stateRect{left, y + 36 * s, right - buttonsWidth, y + 62 * s};
    const bool failed = st.state == TransferState::kFailed;
    ui.Text(state, stateRect, TextStyle::Small, TextAlign::Left,
            failed ? ui.Colour(ThemeColour::Danger) : ui.Colour(ThemeColour::TextSecondary));
    ui.TraceWidget(ids_.TransferState(i), "text", state, true, stateRect);
    const Rect buttonRight{right - 90 * s, y + 36 * s, right, y + 62 * s};
    // Finished transfers get no Cancel button.
    if (!TransferFinished(st.state)) {
      if (ui.Button(ids_.Cancel(i), buttonRight, L"Cancel")) cancel = i;
    }
    if (const auto target = extras_.FolderTarget(i)) {
      // On a finished row "Show in folder" takes the right edge; otherwise it sits left of Cancel,
      // ending 6 DIP before Cancel's left at right − 90.
      const Rect showRect = TransferFinished(st.state) ? Rect{right - 140 * s, y + 36 * s, right, y + 62 * s}
                                                       : Rect{right - 236 * s, y + 36 * s, right - 96 * s, y + 62 * s};
      if (ui.Button(ids_.ShowInFolder(i), showRect, L"Show in folder")) folder = *target;
    }
    y += kTransferRow * s;
  }
  ui.PopClip();
  // Acted on after the rows: either changes the list they were drawn from.
  if (cancel) extras_.Cancel(*cancel);
  // A click this frame is acted on only when the window gave a handler.
  if (folder && showInFolder) showInFolder(*folder);
}

void ExtrasView::DrawPrompt(ui::Surface& ui, float width, float height) {
  const TransferEntry* entry = extras_.Prompt();
  if (entry == nullptr) return;
  const TransferStatus& st = entry->status;
  const float s = ui.scale();
  // Up to six file names are listed, plus one "more" row when there are extra files.
  const std::size_t names = std::min(st.files.size(), kPromptNames);
  const bool more = st.files.size() > kPromptNames;
  // At most 480 DIP wide, and 12 DIP narrower than the area on each side when the area is small.
  const float cardWidth = std::min(480 * s, width - 24 * s);
  // Margins, question, gap, one 22 DIP row per listed name or "more", gap, buttons, margin. For 3
  // files this is 202 DIP; for 9 files it is 7 rows and 290 DIP.
  const float cardHeight = (24 + 30 + 8 + 22 * static_cast<float>(names + (more ? 1 : 0)) + 16 + 34 + 24) * s;
  ui.BeginModal();
  ui.FillRect({0, 0, width, height}, 0x99000000);
  const Rect card = ui::DrawModalCard(ui, width, height, cardWidth, cardHeight, ui.Colour(ThemeColour::Accent), 1.5f * s);
  const float left = card.left + 24 * s;
  const float right = card.right - 24 * s;
  float y = card.top + 24 * s;
  const std::wstring question = OfferPrompt(st);
  const Rect questionRect{left, y, right, y + 30 * s};
  ui.Text(question, questionRect, TextStyle::Heading);
  ui.TraceWidget(ids_.PromptText(), "text", question, true, questionRect);
  // The question row (30) plus an 8 DIP gap, as counted in cardHeight.
  y += 38 * s;
  for (std::size_t i = 0; i < names; ++i) {
    const TransferFile& file = st.files[i];
    const Rect row{left, y, right, y + 22 * s};
    ui.Text(file.name, {row.left, row.top, row.right - 90 * s, row.bottom}, TextStyle::Body);
    ui.Text(ByteSizeText(file.size), row, TextStyle::SmallSecondary, TextAlign::Right);
    y += 22 * s;
  }
  if (more) {
    // For 9 files this reads "and 3 more".
    ui.Text(L"and " + std::to_wstring(st.files.size() - kPromptNames) + L" more", {left, y, right, y + 22 * s},
            TextStyle::SmallSecondary);
  }
  // The buttons sit 24 DIP above the card's bottom, matching the trailing 34 + 24 of cardHeight.
  const float buttonsTop = card.bottom - (24 + 34) * s;
  const Rect accept{right - 110 * s, buttonsTop, right, buttonsTop + 34 * s};
  // Decline is 110 DIP wide, 10 DIP left of Accept.
  const Rect decline{accept.left - 120 * s, buttonsTop, accept.left - 10 * s, buttonsTop + 34 * s};
  // Accept is not drawn in the frame Decline was pressed, so one frame answers at most once.
  if (ui.Button(ids_.Decline(), decline, L"Decline")) {
    extras_.DeclinePrompt();
  } else if (ui.Button(ids_.Accept(), accept, L"Accept", true)) {
    extras_.AcceptPrompt();
  }
  // Closes the modal begun before the dimming.
  ui.EndModal();
}

}  // namespace tvx
