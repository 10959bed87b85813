/*
 * Paints the remote window once per frame and routes the mouse between the picture and the
 * widgets. Draw splits the client area into the caption, toolbar, picture area and status line (in
 * full screen the picture area is the whole client), and may carve a column for chat and
 * transfers. PaintPicture then copies the framebuffer into a canvas bitmap kept across frames,
 * letterboxes it and draws the overlays. After that the mouse goes to the controller, followed by
 * the toolbars, the overflow menu, the prompt and the ended panel, in that order. `placement_` is
 * set by PaintPicture and read later in the same frame. `overflowFirst_` and `moreButton_` come
 * from DrawToolbar, so DrawOverflowMenu must follow it.
 */
#include "ui/remote/remote_view.h"

#include <algorithm>

#include "ui/annotations/annotation_painter.h"

namespace tvx {

using ui::TextAlign;
using ui::TextStyle;
using ui::ThemeColour;
using namespace remote;

namespace {
// The high byte is the alpha, as in the cursor colours below: black at about 78 % for the backdrop
// behind the ended panel.
constexpr std::uint32_t kPanelDim = 0xC8000000;
constexpr std::uint32_t kBannerFill = 0xD0000000;
constexpr std::uint32_t kCursorShadow = 0xCC000000;  // black at 80 %
constexpr std::uint32_t kCursorFill = 0xFAFFFFFF;    // white at 98 %

// The compact full-screen toolbar keeps only these four items. It matches them by label text, so
// renaming a label in BuildToolItems drops that item from it.
bool Labelled(const ToolItem& item) {
  return item.label == L"Tool" || item.label == L"Colour" || item.label == L"Clear" || item.label == L"Chat";
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Picture

void RemoteView::ReleasePicture() {
  // The canvas is asked to free the bitmap only when both the bitmap and its canvas are known. The
  // fields are reset either way, so the next upload creates a fresh bitmap.
  if (bitmapCanvas_ != nullptr && bitmap_ != 0) bitmapCanvas_->ReleaseBitmap(bitmap_);
  bitmap_ = 0;
  bitmapCanvas_ = nullptr;
  bitmapWidth_ = bitmapHeight_ = 0;
}

// Keeps the framebuffer locked for the whole copy. The bitmap is recreated when there is none,
// when it belongs to another canvas, when the canvas no longer has it or when the size changed;
// otherwise only the dirty rectangle is copied. `lastPaint_` is cleared first, so it describes
// just this frame's upload.
void RemoteView::UploadPicture(ui::Canvas& canvas) {
  lastPaint_ = {};
  Framebuffer& fb = remote_.viewer().framebuffer();
  auto lock = fb.Lock();
  if (!fb.HasPicture()) {
    ReleasePicture();
    return;
  }
  const int w = static_cast<int>(fb.width());
  const int h = static_cast<int>(fb.height());
  const int stride = static_cast<int>(fb.stride());
  const bool current = bitmap_ != 0 && bitmapCanvas_ == &canvas && canvas.HasBitmap(bitmap_) && bitmapWidth_ == w &&
                       bitmapHeight_ == h;
  if (!current) {
    ReleasePicture();
    bitmap_ = canvas.CreateBitmap(w, h, fb.pixels().data(), stride);
    // When creation fails the view stays without a bitmap, and the next frame tries again.
    if (bitmap_ == 0) return;
    bitmapCanvas_ = &canvas;
    bitmapWidth_ = w;
    bitmapHeight_ = h;
    // The whole picture was just copied, so the pending dirty region is discarded; otherwise the
    // next frame would upload it a second time.
    fb.TakeDirty();
    lastPaint_.created = true;
    // At 4 bytes a pixel, a 1920 × 1080 picture counts 1920 × 1080 × 4 = 8 294 400 bytes.
    lastPaint_.uploadedBytes = static_cast<std::uint64_t>(w) * h * 4;
    lastPaint_.uploaded = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    return;
  }
  const DirtyRect dirty = fb.TakeDirty();
  if (dirty.Empty()) return;
  // The first changed pixel is y0 full rows down plus x0 × 4 bytes across. With the full stride
  // passed along, UpdateBitmap steps from row to row. For example, x0 = 10, y0 = 2 and a stride of
  // 7680 give an offset of 15 360 + 40 = 15 400.
  const std::uint8_t* first = fb.pixels().data() + static_cast<std::size_t>(dirty.y0) * fb.stride() +
                              static_cast<std::size_t>(dirty.x0) * 4;
  const int dw = static_cast<int>(dirty.x1 - dirty.x0);
  const int dh = static_cast<int>(dirty.y1 - dirty.y0);
  canvas.UpdateBitmap(bitmap_, static_cast<int>(dirty.x0), static_cast<int>(dirty.y0), dw, dh, first, stride);
  lastPaint_.uploadedBytes = static_cast<std::uint64_t>(dw) * dh * 4;
  // Stored as left, top, right and bottom edges in bitmap pixels.
  lastPaint_.uploaded = {static_cast<float>(dirty.x0), static_cast<float>(dirty.y0), static_cast<float>(dirty.x1),
                         static_cast<float>(dirty.y1)};
}

// The order matters. The upload comes first, then the area is handed to the controller. The
// picture follows, turned about its centre, then the driving outline, the busy banner, the
// drawings and finally the host's cursor on top. Everything is clipped to `area`.
void RemoteView::PaintPicture(ui::Surface& ui, const ui::Rect& area) {
  const float s = ui.scale();
  ui::Canvas& canvas = ui.canvas();
  UploadPicture(canvas);
  pictureArea_ = area;
  remote_.SetPictureArea(area);
  ui.PushClip(area);
  ui.FillRect(area, kPictureBackground);
  const ScreenDescription screen = remote_.viewer().ScreenInfo();
  const int rotation = screen.rotation;
  // Cleared every frame, so without a bitmap the mouse handlers in Draw receive no placement and
  // leave the picture alone.
  placement_.reset();
  if (bitmap_ != 0) placement_ = PlacePicture(bitmapWidth_, bitmapHeight_, rotation, area);
  const std::uint32_t accent = ui.Colour(ThemeColour::Accent);
  if (placement_) {
    const PicturePlacement& p = *placement_;
    const ui::Transform saved = canvas.GetTransform();
    // The turn is applied before the existing transform, so the bitmap rotates about the picture's
    // centre in window coordinates and then takes on whatever transform the surface already had.
    canvas.SetTransform(PictureTurn(p, rotation).Then(saved));
    canvas.DrawBitmap(bitmap_, BitmapDestination(p, rotation), {}, 1.0f, PictureInterpolation(p));
    canvas.SetTransform(saved);
    // Where the picture landed and its size in the trace: the window checks compare its pixels
    // with the host's frame at the mapped positions.
    ui.TraceWidget(remote_ids::kPictureShown, "picture",
                   std::to_wstring(bitmapWidth_) + L"x" + std::to_wstring(bitmapHeight_), true, p.Rect());
    if (remote_.Driving()) {
      // The outline's path runs 2 pixels (scaled) outside the picture.
      canvas.StrokeRoundedRect(p.Rect().Inset(-2 * s, -2 * s), 0, accent, 2.5f * s);
    }
    if (const auto banner = BusyBannerText(remote_.viewer().Busy(), ViewerClient::NowMs())) {
      const float bw = ui.MeasureText(*banner, TextStyle::Body) + 28 * s;
      const float bh = 26 * s;
      const float cx = p.left + p.width / 2;
      // A pill centred over the picture, 12 scaled pixels below its top. The radius is half the
      // height, which makes the ends round.
      const ui::Rect pill{cx - bw / 2, p.top + 12 * s, cx + bw / 2, p.top + 12 * s + bh};
      ui.FillRoundedRect(pill, bh / 2, kBannerFill);
      ui.DrawRoundedRect(pill, bh / 2, accent, 1.4f);
      ui.Text(*banner, pill, TextStyle::Body, TextAlign::Centre, accent);
    }
    PaintDrawings(canvas, p);
    const RemoteCursor cursor = remote_.viewer().Cursor();
    if (cursor.onMonitor != 0) {
      // The cursor's scale follows the picture height against 1080, is never below 0.8, and is
      // then enlarged by 1.2. A 540-pixel picture gives max(0.5, 0.8) × 1.2 = 0.96; a 2160-pixel
      // picture gives 2.4.
      const float k = std::max(p.height / 1080.0f, 0.8f) * 1.2f;
      const ui::Point tip{p.left + cursor.x * p.width, p.top + cursor.y * p.height};
      const ui::Path& shape = ui::Figures().cursor;
      // The shadow is the same shape drawn 0.5 larger from the same tip, so it shows as a dark rim
      // around the white fill drawn next.
      canvas.SetTransform(ui::Transform::Scale(k + 0.5f, k + 0.5f)
                              .Then(ui::Transform::Translation(tip.x, tip.y))
                              .Then(saved));
      canvas.FillPath(shape, kCursorShadow);
      canvas.SetTransform(ui::Transform::Scale(k, k).Then(ui::Transform::Translation(tip.x, tip.y)).Then(saved));
      canvas.FillPath(shape, kCursorFill);
      canvas.SetTransform(saved);
    }
  } else {
    // With no picture placed, the area shows a waiting message while connected, otherwise the
    // engine's status text.
    const std::wstring text =
        remote_.connected() ? std::wstring(L"Waiting for the first picture...") : remote_.viewer().StatusText();
    ui.Text(text, area, TextStyle::Body, TextAlign::Centre, ui.Colour(ThemeColour::TextSecondary));
  }
  ui.PopClip();
}

// ---------------------------------------------------------------------------------------------
// Frame

void RemoteView::Draw(ui::Surface& ui, float width, float height) {
  const float s = ui.scale();
  const bool fullScreen = remote_.fullScreen();
  const bool panel = remote_.endedPanel().shown;
  const bool prompt = !panel && extras_.PromptShown();
  // Set before any widget is drawn, so every widget this frame knows whether a modal layer is up.
  ui.SetModalOpen(panel || remote_.overflowOpen() || prompt);

  ui::Rect area{0, 0, width, height};
  if (!fullScreen) {
    const float pictureTop = (kCaptionHeight + kToolbarHeight) * s;
    const float statusTop = height - kStatusHeight * s;
    // The picture area keeps at least kMinPictureHeight even when that runs under the status line.
    // At s = 1 and a height of 100, the picture top is 78 and the status top is 74, so the bottom
    // becomes 118.
    area = {0, pictureTop, width, std::max(statusTop, pictureTop + kMinPictureHeight * s)};
  }
  // The chat and the transfers take a column at the right while there is something to show,
  // below the compact toolbar's reach in full screen.
  ExtrasController& extras = remote_.extras();
  const bool column = (extras.chatOpen() && remote_.ExtrasShown()) || !extras.transfers().empty();
  std::optional<ui::Rect> columnRect;
  // The column is taken only when the area is more than twice its width, so the picture keeps at
  // least half.
  if (column && area.Width() > 2 * kExtrasColumnWidth * s) {
    // In full screen the column starts below the compact toolbar's height, so that toolbar never
    // covers it.
    const float top = fullScreen ? area.top + kToolbarHeight * s : area.top;
    columnRect = ui::Rect{area.right - kExtrasColumnWidth * s, top, area.right, area.bottom};
    area.right = columnRect->left;
  }
  PaintPicture(ui, area);
  if (columnRect) DrawExtrasColumn(ui, *columnRect);

  const ui::InputState& input = ui.input();
  // The compact toolbar shows in full screen while the menu is open, a widget has focus, a list is
  // open, the person is driving, or the mouse is inside the top reach.
  compactShown_ = fullScreen && (remote_.overflowOpen() || ui.HasFocus() || ui.PopupOpen() || remote_.Driving() ||
                                 (input.inside && input.mouse_y >= 0 && input.mouse_y < kFullScreenToolbarReach * s));

  // The mouse on the picture: the host's while driving, else the viewer's pointer; not while it is
  // over a popup, a modal or the compact toolbar.
  const bool overWidgets = ui.PopupOpen() || ui.modal_open() ||
                           (compactShown_ && input.mouse_y < kToolbarHeight * s);
  // Mouse routing runs before the toolbars are drawn. It goes driving, then drawing, then the
  // pointer, and a press taken by driving or drawing is consumed so no later widget takes it too.
  if (!overWidgets && remote_.DriveMouse(placement_, input)) ui.ConsumePress();
  const bool overNote = noteBox_ && ui.MouseIn(*noteBox_);
  // A press in the note box must reach its text field instead of starting a new drawing.
  if (remote_.DrawOnPicture(overWidgets || overNote ? std::nullopt : placement_, input)) ui.ConsumePress();
  remote_.UpdatePointer(overWidgets ? std::nullopt : placement_, input);
  DrawNoteBox(ui);

  // Rebuilt every frame because the items' lambdas hold this frame's surface.
  std::vector<ToolItem> items = BuildToolItems(ui);
  if (fullScreen) {
    if (compactShown_) DrawCompactToolbar(ui, width, items);
  } else {
    DrawToolbar(ui, width, items);
    DrawStatusLine(ui, width, height);
  }
  // The menu is drawn only in a window and not under the ended panel. It needs `overflowFirst_`
  // and `moreButton_` from DrawToolbar just above.
  if (remote_.overflowOpen() && !fullScreen && !panel) DrawOverflowMenu(ui, width, height, items);
  if (prompt) extras_.DrawPrompt(ui, width, height);
  // Drawn last, so the ended panel sits over everything and its modal takes the input.
  if (panel) DrawEndedPanel(ui, width, height);
}

void RemoteView::DrawExtrasColumn(ui::Surface& ui, const ui::Rect& column) {
  ui.FillRect(column, ui.Colour(ThemeColour::Panel));
  // The transfer list gets at most half the column height; the chat takes the rest.
  const float transfersHeight = std::min(extras_.TransfersHeight(ui.scale()), column.Height() / 2);
  const ui::Rect transfers{column.left, column.top, column.right, column.top + transfersHeight};
  const auto show = [this](const std::filesystem::path& path) { remote_.ShowInFolder(path); };
  if (transfersHeight > 0) extras_.DrawTransfers(ui, transfers, show);
  if (remote_.extras().chatOpen() && remote_.ExtrasShown()) {
    extras_.DrawChat(ui, {column.left, transfers.bottom, column.right, column.bottom});
  }
}

void RemoteView::DrawChatButton(ui::Surface& ui, const ui::Rect& rect) {
  const float s = ui.scale();
  ExtrasController& extras = remote_.extras();
  if (ui.Button(remote_ids::kChat, rect, L"Chat", extras.chatOpen())) remote_.ToggleChat();
  const std::size_t unread = extras.unread();
  if (unread == 0) return;
  // The badge: the count in an accent circle over the button's top right corner.
  const std::wstring count = unread > 99 ? std::wstring(L"99+") : std::to_wstring(unread);
  const float h = 16 * s;
  // At least as wide as it is high, so a single digit sits in a circle.
  const float w = std::max(h, ui.MeasureText(count, TextStyle::Small) + 8 * s);
  // The badge sticks 4 scaled pixels out past the button's top-right corner.
  const ui::Rect badge{rect.right - w + 4 * s, rect.top - 4 * s, rect.right + 4 * s, rect.top - 4 * s + h};
  ui.FillRoundedRect(badge, h / 2, ui.Colour(ThemeColour::Danger));
  ui.Text(count, badge, TextStyle::Small, TextAlign::Centre, 0xFFFFFFFF);
  ui.TraceWidget(remote_ids::kChatBadge, "text", count, true, badge);
}

void RemoteView::DrawRightButtons(ui::Surface& ui, const std::optional<ui::Rect>& control,
                                  const ui::Rect& fullScreen, const wchar_t* fullScreenLabel) {
  if (control) {
    const ControlButton state = remote_.ControlButtonState();
    const bool release = state == ControlButton::Release;
    // The button is shown pressed while it offers Release, and it is disabled while a request is
    // waiting.
    if (ui.Button(release ? remote_ids::kReleaseControl : remote_ids::kControl, *control, ControlButtonLabel(state),
                  release, state != ControlButton::Waiting)) {
      remote_.PressControlButton();
    }
  }
  if (ui.Button(remote_ids::kFullScreen, fullScreen, fullScreenLabel)) remote_.ToggleFullScreen();
}

void RemoteView::DrawToolbar(ui::Surface& ui, float width, std::vector<ToolItem>& items) {
  const float s = ui.scale();
  const float top = kCaptionHeight * s;
  const float bottom = top + kToolbarHeight * s;
  ui.FillRect({0, top, width, bottom}, ui.Colour(ThemeColour::Panel));
  ui.FillRect({0, bottom - 1, width, bottom}, ui.Colour(ThemeColour::Border));
  std::vector<float> widths;
  for (const ToolItem& item : items) widths.push_back(item.width);
  constexpr wchar_t kLabel[] = L"Full screen  F11";
  const ToolbarLayout layout =
      LayoutToolbar(widths, width, top, remote_.connected(), s, ButtonWidthFor(ui.MeasureText(kLabel, TextStyle::Body), s));
  // Only the items that fit are drawn here; those from `overflowFirst` on are drawn by
  // DrawOverflowMenu.
  for (std::size_t i = 0; i < layout.items.size(); ++i) items[i].draw(layout.items[i]);
  overflowFirst_ = layout.overflowFirst;
  overflowLabels_.clear();
  for (std::size_t i = layout.overflowFirst; i < items.size(); ++i) overflowLabels_.push_back(items[i].label);
  moreButton_ = layout.more;
  if (layout.more) {
    ui.BeginModal();  // the "..." button also closes the open menu
    if (ui.Button(remote_ids::kMore, *layout.more, L"...")) remote_.SetOverflowOpen(!remote_.overflowOpen());
    ui.EndModal();
  } else {
    // With nothing overflowing there is no "..." button, so an open menu is closed.
    remote_.SetOverflowOpen(false);
  }
  DrawRightButtons(ui, layout.control, layout.fullScreen, kLabel);
}

void RemoteView::DrawCompactToolbar(ui::Surface& ui, float width, std::vector<ToolItem>& items) {
  const float s = ui.scale();
  ui.FillRect({0, 0, width, kToolbarHeight * s}, ui.Colour(ThemeColour::Panel));
  ui.FillRect({0, kToolbarHeight * s - 1, width, kToolbarHeight * s}, ui.Colour(ThemeColour::Border));
  std::vector<float> widths;
  std::vector<ToolItem*> shown;
  for (ToolItem& item : items) {
    if (!Labelled(item)) continue;
    widths.push_back(item.width);
    shown.push_back(&item);
  }
  constexpr wchar_t kLabel[] = L"Exit full screen  F11";
  const ToolbarLayout layout =
      LayoutToolbar(widths, width, 0, remote_.connected(), s, ButtonWidthFor(ui.MeasureText(kLabel, TextStyle::Body), s));
  // The compact toolbar has no "..." button. Labelled items that do not fit are simply not drawn.
  for (std::size_t i = 0; i < layout.items.size(); ++i) shown[i]->draw(layout.items[i]);
  DrawRightButtons(ui, layout.control, layout.fullScreen, kLabel);
}

void RemoteView::DrawStatusLine(ui::Surface& ui, float width, float height) {
  const float s = ui.scale();
  const float top = height - kStatusHeight * s;
  ui.FillRect({0, top, width, height}, ui.Colour(ThemeColour::Panel));
  ui.FillRect({0, top, width, top + 1}, ui.Colour(ThemeColour::Border));
  const std::wstring status = remote_.StatusLine();
  // The status text takes the left 66 % of the line and the notice the rest, right-aligned.
  const ui::Rect statusRect{kEdge * s, top, width * 0.66f, height};
  ui.Text(status, statusRect, TextStyle::Small, TextAlign::Left);
  // Listed in the interface trace, so the window checks can read what the line says.
  ui.TraceWidget(remote_ids::kStatusText, "text", status, true, statusRect);
  const std::wstring notice = remote_.VisibleNotice();
  if (!notice.empty()) {
    const ui::Rect noticeRect{width * 0.66f, top, width - kEdge * s, height};
    ui.Text(notice, noticeRect, TextStyle::Small, TextAlign::Right, ui.Colour(ThemeColour::Accent));
    ui.TraceWidget(remote_ids::kNoticeText, "text", notice, true, noticeRect);
  }
}

void RemoteView::DrawOverflowMenu(ui::Surface& ui, float width, float height, std::vector<ToolItem>& items) {
  // Nothing is drawn when no "..." button was placed this frame or when no item overflows.
  if (!moreButton_ || overflowFirst_ >= items.size()) return;
  const float s = ui.scale();
  std::vector<float> widths;
  for (std::size_t i = overflowFirst_; i < items.size(); ++i) widths.push_back(items[i].width);
  const OverflowMenuLayout menu = LayoutOverflowMenu(widths, *moreButton_, width, height, s);
  ui.BeginModal();
  ui.FillRoundedRect(menu.card.Offset(3 * s, 3 * s), 10 * s, ui.Colour(ThemeColour::Shadow));
  ui.FillRoundedRect(menu.card, 10 * s, ui.Colour(ThemeColour::Control));
  ui.DrawRoundedRect(menu.card, 10 * s, ui.Colour(ThemeColour::Border), 1);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Overflow item i is item `overflowFirst_ + i` of the full list, matching the widths passed to
    // the layout.
    ToolItem& item = items[overflowFirst_ + i];
    ui.Text(item.label, menu.labels[i], TextStyle::Body, TextAlign::Left, ui.Colour(ThemeColour::TextSecondary));
    item.draw(menu.widgets[i]);
  }
  ui.EndModal();
  // A press beside the menu (that no widget and no open list took) closes it.
  if (ui.input().pressed && !ui.PopupOpen() && !ui.MouseIn(menu.card)) {
    remote_.SetOverflowOpen(false);
    ui.ConsumePress();
  }
}

void RemoteView::DrawEndedPanel(ui::Surface& ui, float width, float height) {
  const float s = ui.scale();
  ui.BeginModal();
  ui.FillRect({0, 0, width, height}, kPanelDim);
  const float cw = 420 * s;
  const float ch = 178 * s;
  // A 420 × 178 card, scaled and centred in the window.
  const ui::Rect card = ui::Rect::FromSize((width - cw) / 2, (height - ch) / 2, cw, ch);
  ui.FillRoundedRect(card, 10 * s, ui.Colour(ThemeColour::Control));
  ui.DrawRoundedRect(card, 10 * s, ui.Colour(ThemeColour::Border), 1);
  const float left = card.left + 20 * s;
  const float right = card.right - 20 * s;
  ui.Text(L"The session has ended", {left, card.top + 16 * s, right, card.top + 44 * s}, TextStyle::Heading);
  const std::wstring& text = remote_.endedPanel().text;
  ui.Text(text.empty() ? std::wstring(L"The other side stopped sharing.") : text,
          {left, card.top + 50 * s, right, card.top + 72 * s}, TextStyle::Body);
  ui.Text(L"This window closes with it. Connect again when they are ready.",
          {left, card.top + 76 * s, right, card.top + 98 * s}, TextStyle::Small, TextAlign::Left,
          ui.Colour(ThemeColour::TextSecondary));
  // The Close button is 120 × 34 scaled pixels in the card's bottom-right corner, 20 pixels in
  // from the edges.
  const ui::Rect close{right - 120 * s, card.bottom - 20 * s - 34 * s, right, card.bottom - 20 * s};
  if (ui.Button(remote_ids::kPanelClose, close, L"Close", true)) remote_.CloseEndedPanel();
  ui.EndModal();
}

// ---------------------------------------------------------------------------------------------
// Drawings

void RemoteView::PaintDrawings(ui::Canvas& canvas, const PicturePlacement& p) {
  // Built once and shared by every frame.
  static const ui::AnnotationPainter painter(ui::kRemoteMinStroke);
  const ViewerDrawings& drawings = remote_.drawings();
  if (drawings.records().empty() && !drawings.inProgress()) return;
  const ui::Transform saved = canvas.GetTransform();
  // Drawings are painted in picture-local coordinates, scaled to the drawn picture size, so they
  // follow the letterbox.
  canvas.SetTransform(ui::Transform::Translation(p.left, p.top).Then(saved));
  const ui::Size picture{p.width, p.height};
  const auto nowMs = static_cast<std::uint64_t>(remote_.NowMs());
  for (const Drawing& drawing : drawings.records()) {
    // Fading drawings whose opacity has reached 0 are skipped.
    const float opacity = ViewerDrawings::Opacity(drawing, nowMs);
    if (opacity > 0) painter.PaintDrawing(canvas, drawing, opacity, picture);
  }
  if (drawings.inProgress()) painter.PaintDrawing(canvas, *drawings.inProgress(), ViewerDrawings::kInProgressOpacity, picture);
  canvas.SetTransform(saved);
}

void RemoteView::DrawNoteBox(ui::Surface& ui) {
  const auto& note = remote_.drawings().note();
  // Without a note or a placed picture the box is dropped, and focus is cleared only if this box
  // held it.
  if (!note || !placement_) {
    noteBox_.reset();
    noteText_.clear();
    if (noteHadFocus_ && ui.focus_id() == remote_ids::kNoteText) ui.SetFocus(0);
    noteHadFocus_ = false;
    return;
  }
  const float s = ui.scale();
  const PicturePlacement& p = *placement_;
  // Where the drawn note will stand: the same box beside the anchor, at least wide enough to type.
  const ui::Size picture{p.width, p.height};
  const float penWidth = remote_.Pen().width;
  const float fontSize = ui::NoteFontSize(penWidth, p.height);
  const std::wstring_view shown = noteText_.empty() ? std::wstring_view(L"Type a note, then press Enter") : noteText_;
  // The box fits the typed text, or the hint, plus 24 scaled pixels, but no wider than
  // NoteMaxWidth. It is then widened to at least 160 pixels.
  const float textWidth = std::min(ui.MeasureText(shown, TextStyle::Body) + 24 * s, ui::NoteMaxWidth(picture));
  const ui::NoteLayout layout = ui::LayoutNote({note->anchor.x * p.width, note->anchor.y * p.height},
                                               {std::max(textWidth, 160 * s), std::max(fontSize * 1.4f, 26 * s)},
                                               fontSize, penWidth, picture);
  const ui::Rect box = layout.box.Offset(p.left, p.top);
  noteBox_ = box;
  // A fresh note starts with an empty field and takes the keyboard focus.
  if (remote_.TakeNoteFocusRequest()) {
    noteText_.clear();
    ui.SetFocus(remote_ids::kNoteText);
  }
  if (ui.TextField(remote_ids::kNoteText, box, noteText_, L"Type a note, then press Enter", true, false,
                   ViewerDrawings::kMaxNoteChars)) {
    remote_.EditNote(noteText_);
  }
  const bool focused = ui.focus_id() == remote_ids::kNoteText;
  // Enter, or the input going elsewhere, commits the note.
  if (ui.Submitted(remote_ids::kNoteText) || (noteHadFocus_ && !focused)) {
    remote_.CommitNote();
    noteText_.clear();
    noteBox_.reset();
  }
  // Remembered for the next frame, where losing focus commits the note.
  noteHadFocus_ = focused;
}

}  // namespace tvx
