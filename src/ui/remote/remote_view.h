// The remote window's content drawn with the widget surface: the toolbar row (or, in full screen,
// the compact toolbar over the picture), the picture letterboxed in its area with the host's
// cursor and the busy banner, the status line, the overflow menu and the session-ended panel.
// Everything it changes goes through the RemoteController.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/extras/extras_view.h"
#include "ui/remote/remote_controller.h"
#include "ui/remote/remote_layout.h"
#include "ui/extras/transfer_texts.h"
#include "ui/toolkit/surface.h"

namespace tvx {

// Widget ids of the remote window, constant from frame to frame.
namespace remote_ids {
inline constexpr ui::WidgetId kTool = 400;
inline constexpr ui::WidgetId kColour = 401;
inline constexpr ui::WidgetId kLine = 402;
inline constexpr ui::WidgetId kLifetime = 403;
inline constexpr ui::WidgetId kUndo = 404;
inline constexpr ui::WidgetId kClear = 405;
inline constexpr ui::WidgetId kPicture = 406;
inline constexpr ui::WidgetId kMyPointer = 407;
inline constexpr ui::WidgetId kMyDrawings = 408;
inline constexpr ui::WidgetId kClipboard = 409;
inline constexpr ui::WidgetId kReleaseControl = 410;
inline constexpr ui::WidgetId kFullScreen = 411;
inline constexpr ui::WidgetId kScreen = 412;
inline constexpr ui::WidgetId kControl = 413;  // "Take control" / "Ask for control"
inline constexpr ui::WidgetId kMore = 414;
inline constexpr ui::WidgetId kPointShape = 415;
inline constexpr ui::WidgetId kArrowHead = 416;
inline constexpr ui::WidgetId kSound = 417;
inline constexpr ui::WidgetId kMyKeyboard = 418;
inline constexpr ui::WidgetId kNoteText = 419;
inline constexpr ui::WidgetId kPanelClose = 420;
// Not widgets: listed in the interface trace only.
inline constexpr ui::WidgetId kStatusText = 421;
inline constexpr ui::WidgetId kNoticeText = 422;
inline constexpr ui::WidgetId kPictureShown = 423;
inline constexpr ui::WidgetId kChat = 424;
inline constexpr ui::WidgetId kSendFiles = 425;
inline constexpr ui::WidgetId kChatBadge = 426;  // trace only: the unread count
// The chat, the transfers and the accept prompt.
inline constexpr ui::IdScope kExtrasIds{430, ExtrasIds::kCount};
}  // namespace remote_ids

// The width of the column of chat and transfers beside the picture, in DIP.
inline constexpr float kExtrasColumnWidth = 330;

// One toolbar item: its width in pixels, what draws its widget in a rectangle (and applies a
// change), and its label.
struct ToolItem {
  float width = 0;
  std::function<void(const ui::Rect&)> draw;
  std::wstring label;
};

// What painting the picture did, for tests and the paint benchmark.
struct PicturePaint {
  bool created = false;               // the window bitmap was made (again)
  std::uint64_t uploadedBytes = 0;    // pixels copied into the bitmap
  ui::Rect uploaded;                  // the rectangle copied (bitmap pixels)
};

class RemoteView {
 public:
  explicit RemoteView(RemoteController& remote)
      : remote_(remote), extras_(remote.extras(), remote_ids::kExtrasIds) {
    extras_.SetUtcOffsetMinutes(extras_text::LocalUtcOffsetMinutes());
  }
  ~RemoteView() = default;
  RemoteView(const RemoteView&) = delete;
  RemoteView& operator=(const RemoteView&) = delete;

  // The items of the toolbar in their order.
  std::vector<ToolItem> BuildToolItems(ui::Surface& ui);

  // Draws the client area of `width` × `height` pixels inside a frame the caller began. In a window
  // the caption strip (drawn by the frame) is left alone.
  void Draw(ui::Surface& ui, float width, float height);

  // Releases the window bitmap (teardown, or a lost canvas).
  void ReleasePicture();

  const std::optional<remote::PicturePlacement>& placement() const { return placement_; }
  const PicturePaint& lastPaint() const { return lastPaint_; }
  const ui::Rect& pictureArea() const { return pictureArea_; }
  // The items the last windowed frame put in the "..." menu, by label.
  const std::vector<std::wstring>& overflowLabels() const { return overflowLabels_; }
  // Whether the compact toolbar showed in the last full-screen frame.
  bool compactToolbarShown() const { return compactShown_; }

 private:
  void UploadPicture(ui::Canvas& canvas);
  void PaintPicture(ui::Surface& ui, const ui::Rect& area);
  void DrawToolbar(ui::Surface& ui, float width, std::vector<ToolItem>& items);
  void DrawCompactToolbar(ui::Surface& ui, float width, std::vector<ToolItem>& items);
  void DrawRightButtons(ui::Surface& ui, const std::optional<ui::Rect>& control, const ui::Rect& fullScreen,
                        const wchar_t* fullScreenLabel);
  void DrawStatusLine(ui::Surface& ui, float width, float height);
  void DrawOverflowMenu(ui::Surface& ui, float width, float height, std::vector<ToolItem>& items);
  void DrawEndedPanel(ui::Surface& ui, float width, float height);
  // The chat and the transfers in the column beside the picture.
  void DrawExtrasColumn(ui::Surface& ui, const ui::Rect& column);
  // "Chat" with its badge of unread lines.
  void DrawChatButton(ui::Surface& ui, const ui::Rect& rect);
  // The viewer's drawings over the placed picture, and the note's text box where the note will show.
  void PaintDrawings(ui::Canvas& canvas, const remote::PicturePlacement& p);
  void DrawNoteBox(ui::Surface& ui);

  RemoteController& remote_;
  ExtrasView extras_;
  ui::Canvas* bitmapCanvas_ = nullptr;
  ui::BitmapHandle bitmap_ = 0;
  int bitmapWidth_ = 0;
  int bitmapHeight_ = 0;
  std::optional<remote::PicturePlacement> placement_;
  ui::Rect pictureArea_;
  PicturePaint lastPaint_;
  std::optional<ui::Rect> noteBox_;  // the note's text box of the last frame
  bool noteHadFocus_ = false;
  std::wstring noteText_;
  std::optional<ui::Rect> moreButton_;
  std::size_t overflowFirst_ = 0;
  std::vector<std::wstring> overflowLabels_;
  bool compactShown_ = false;
};

}  // namespace tvx
