// The viewer's own drawings on the picture: the gestures that make them (press, drag, release,
// leaving the picture), notes typed at a point, the list the window paints (at most 256, expired by
// their lifetime) and what each step sends to the host. Pure logic on normalised positions; the
// remote controller feeds it the mouse of each paint and sends through a DrawingOutbox.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "media/annotation_records.h"
#include "net/pointer_messages.h"

namespace tvx {

// Where the drawings' messages go (the viewer engine's queue and latest-only slot).
class DrawingOutbox {
 public:
  virtual ~DrawingOutbox() = default;
  virtual std::uint32_t NextDrawingId() = 0;
  virtual void SendLiveDrawing(const DrawingRecord& record) = 0;
  virtual void SendFinishedDrawing(const DrawingRecord& record) = 0;
  virtual void SendDrawingsEdit(std::uint32_t action) = 0;
  // A point ping with the pen colour and the point style.
  virtual void SendPing(float x, float y) = 0;
};

// What a new drawing takes from the toolbar.
struct DrawingPen {
  DrawingShape shape = DrawingShape::kArrow;
  std::uint32_t colour = 0xFFFF3B30;
  float width = 5;
  std::uint32_t lifetimeMs = kDrawingKeepForever;
  std::uint8_t arrowStyle = 0;
  bool send = true;  // "My drawings": off keeps everything on this side
};

struct NoteInProgress {
  DrawingPoint anchor;
  std::wstring text;
  std::wstring lastPreview;
  std::uint64_t lastPreviewMs = 0;
  bool previewed = false;
};

class ViewerDrawings {
 public:
  static constexpr std::size_t kMaxRecords = 256;
  static constexpr std::size_t kMaxPenPoints = 4096;
  static constexpr float kPenStep = 0.0015f;   // |dx| + |dy| before a Pen stroke takes a point
  static constexpr float kClickSpan = 0.004f;  // a shape this small was a click: a ping instead
  static constexpr std::uint64_t kNotePreviewMs = 180;
  static constexpr std::size_t kMaxNoteChars = 200;
  static constexpr float kInProgressOpacity = 0.9f;

  explicit ViewerDrawings(DrawingOutbox& outbox) : outbox_(outbox) {}

  // --- Shapes (every tool but Point, Note and Control) --------------------------------------------
  // A left press inside the picture starts a drawing at `at` (start and end).
  void Begin(const DrawingPen& pen, DrawingPoint at);
  // The mouse moved while drawing (clamped to the picture).
  void Extend(DrawingPoint at);
  // Left release, or the mouse left the picture: keeps the drawing, or pings when it was a click.
  void Commit(DrawingPoint at, std::uint64_t nowMs);
  // Esc: the drawing and its preview on the host go.
  void Cancel();
  bool drawing() const { return inProgress_.has_value(); }
  const std::optional<Drawing>& inProgress() const { return inProgress_; }

  // --- Notes --------------------------------------------------------------------------------------
  // A press with the Note tool: the note being typed is committed, a new one starts at `at`.
  void StartNote(const DrawingPen& pen, DrawingPoint at, std::uint64_t nowMs);
  // The text box's text changed (cut to 200 characters); a preview goes at most every 180 ms.
  void EditNote(const std::wstring& text, std::uint64_t nowMs);
  // Enter, the text box losing the input, another tool: an empty note is dropped.
  void CommitNote(std::uint64_t nowMs);
  // Esc, Undo, the session ending.
  void CancelNote();
  const std::optional<NoteInProgress>& note() const { return note_; }

  // --- The list -----------------------------------------------------------------------------------
  // Cancels a note being typed, or removes the newest drawing and tells the host (also when the
  // list is empty: the host may hold one this side no longer has).
  void Undo();
  // Empties the list, stops a drawing, tells the host.
  void Clear();
  // A new session or another screen: the list starts empty; nothing is sent.
  void Forget();
  // Removes what outlived its lifetime; true when something went.
  bool Expire(std::uint64_t nowMs);
  // Something is in its last 700 ms: the window repaints while it fades.
  bool Fading(std::uint64_t nowMs) const;
  // Opaque until the last 700 ms of its life, then fading to nothing.
  static float Opacity(const Drawing& drawing, std::uint64_t nowMs);
  const std::deque<Drawing>& records() const { return records_; }

 private:
  DrawingRecord ToRecord(const Drawing& drawing, bool withText);
  void SendLive(const Drawing& drawing);
  void SendEmptyLiveNote();
  void Keep(Drawing drawing, std::uint64_t nowMs);

  DrawingOutbox& outbox_;
  DrawingPen pen_;
  std::optional<Drawing> inProgress_;
  std::optional<NoteInProgress> note_;
  DrawingPen notePen_;
  std::deque<Drawing> records_;
};

}  // namespace tvx
