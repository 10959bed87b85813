/*
 * Keeps the viewer's drawings and typed notes in normalised picture coordinates and sends each
 * step to the host through a DrawingOutbox. A shape goes from Begin through Extend to Commit or
 * Cancel while it is held in inProgress_, and each step sends a live record when the pen's send
 * flag is on. A note goes from StartNote through EditNote to CommitNote or CancelNote. Finished
 * drawings go into records_, which Expire thins by lifetime and which paint code reads together
 * with Opacity.
 */
#include "ui/remote/viewer_drawings.h"

#include <algorithm>
#include <cmath>

#include "foundation/text.h"
#include "ui/annotations/annotation_layout.h"

namespace tvx {
namespace {

// A non-finite coordinate becomes 0 and any other is clamped to [0, 1], so a mouse outside the
// picture lands on its edge.
DrawingPoint Clamped(DrawingPoint p) {
  return {std::isfinite(p.x) ? std::clamp(p.x, 0.0f, 1.0f) : 0.0f, std::isfinite(p.y) ? std::clamp(p.y, 0.0f, 1.0f) : 0.0f};
}

// This is the sum of the distances along x and y: (0.5, 0.5) to (0.502, 0.501) gives 0.003.
float Span(DrawingPoint a, DrawingPoint b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y); }

std::u16string NoteUnits(const std::wstring& text) {
  std::u16string units = WideToUtf16(text);
  if (units.size() > kDrawingMaxTextUnits) {
    units.resize(kDrawingMaxTextUnits);
    // A high surrogate left last after the cut would have lost its pair, so it is dropped too.
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();  // never half a character
  }
  return units;
}

}  // namespace

// Every record takes a new id from the outbox, so each live update of one drawing carries a
// different id.
DrawingRecord ViewerDrawings::ToRecord(const Drawing& drawing, bool withText) {
  DrawingRecord record;
  record.id = outbox_.NextDrawingId();
  record.shape = static_cast<std::uint8_t>(drawing.kind);
  record.style = drawing.style;
  record.colour = drawing.colour;
  record.width = drawing.width;
  record.lifetimeMs = drawing.lifetime;
  record.points = drawing.points;
  if (withText) record.text = NoteUnits(drawing.text);
  return record;
}

void ViewerDrawings::SendLive(const Drawing& drawing) {
  if (pen_.send) outbox_.SendLiveDrawing(ToRecord(drawing, true));
}

// --- Shapes ----------------------------------------------------------------------------------------

void ViewerDrawings::Begin(const DrawingPen& pen, DrawingPoint at) {
  at = Clamped(at);
  pen_ = pen;
  Drawing drawing;
  drawing.kind = pen.shape;
  drawing.colour = pen.colour;
  drawing.width = pen.width;
  drawing.lifetime = pen.lifetimeMs;
  drawing.style = pen.arrowStyle;
  // A shape other than Pen keeps exactly these two points, and Extend moves only the second.
  drawing.points = {at, at};
  inProgress_ = std::move(drawing);
}

void ViewerDrawings::Extend(DrawingPoint at) {
  if (!inProgress_) return;
  at = Clamped(at);
  auto& points = inProgress_->points;
  if (inProgress_->kind == DrawingShape::kPen) {
    // A Pen stroke takes a point only after a move larger than kPenStep, so with the 0.0015 step a
    // move of 0.001 is ignored, and it stops growing at 4096 points.
    if (points.size() < kMaxPenPoints && Span(points.back(), at) > kPenStep) points.push_back(at);
  } else {
    points.back() = at;
  }
  SendLive(*inProgress_);
}

void ViewerDrawings::Commit(DrawingPoint at, std::uint64_t nowMs) {
  if (!inProgress_) return;
  // The release point joins the drawing and goes out as a last live update before the drawing is
  // judged.
  Extend(at);
  Drawing drawing = std::move(*inProgress_);
  inProgress_.reset();
  // An arrow from (0.5, 0.5) to (0.502, 0.501) spans 0.003, which is not above 0.004, so it pings
  // at (0.5, 0.5) and is not kept.
  if (drawing.kind != DrawingShape::kPen && Span(drawing.points.front(), drawing.points.back()) <= kClickSpan) {
    // A click with a shape tool points rather than leaving a dot of a shape behind.
    if (pen_.send) outbox_.SendLiveDrawing(DrawingRecord{outbox_.NextDrawingId(), 0, 0, 0, 1, 0, {}, {}});
    outbox_.SendPing(drawing.points.front().x, drawing.points.front().y);
    return;
  }
  if (pen_.send) outbox_.SendFinishedDrawing(ToRecord(drawing, false));
  // Keep stamps the creation time and drops the oldest drawings beyond 256.
  Keep(std::move(drawing), nowMs);
}

void ViewerDrawings::Cancel() {
  if (!inProgress_) return;
  inProgress_.reset();
  if (pen_.send) outbox_.SendLiveDrawing(DrawingRecord{outbox_.NextDrawingId(), 0, 0, 0, 1, 0, {}, {}});
}

void ViewerDrawings::Keep(Drawing drawing, std::uint64_t nowMs) {
  drawing.created = nowMs;
  records_.push_back(std::move(drawing));
  while (records_.size() > kMaxRecords) records_.pop_front();
}

// --- Notes -----------------------------------------------------------------------------------------

void ViewerDrawings::StartNote(const DrawingPen& pen, DrawingPoint at, std::uint64_t nowMs) {
  // Starting a new note keeps the one being typed instead of losing it.
  CommitNote(nowMs);
  notePen_ = pen;
  note_ = NoteInProgress{Clamped(at)};
}

void ViewerDrawings::EditNote(const std::wstring& text, std::uint64_t nowMs) {
  if (!note_) return;
  note_->text = text.substr(0, kMaxNoteChars);
  // An unchanged text sends nothing, and after the first preview one goes at most every 180 ms, so
  // edits at 0, 100 and 200 ms send at 0 and 200. The text is stored regardless and CommitNote
  // sends the latest.
  if (!notePen_.send || note_->text == note_->lastPreview) return;
  if (note_->previewed && nowMs - note_->lastPreviewMs < kNotePreviewMs) return;
  note_->lastPreview = note_->text;
  note_->lastPreviewMs = nowMs;
  note_->previewed = true;
  DrawingRecord preview{outbox_.NextDrawingId(), static_cast<std::uint8_t>(DrawingShape::kNote), 0,
                        notePen_.colour, notePen_.width, notePen_.lifetimeMs, {note_->anchor}, NoteUnits(note_->text)};
  outbox_.SendLiveDrawing(preview);
}

// This reads note_->anchor, so callers must check that note_ is set.
void ViewerDrawings::SendEmptyLiveNote() {
  if (!notePen_.send) return;
  outbox_.SendLiveDrawing(DrawingRecord{outbox_.NextDrawingId(), static_cast<std::uint8_t>(DrawingShape::kNote), 0,
                                        notePen_.colour, notePen_.width, notePen_.lifetimeMs, {note_->anchor}, {}});
}

void ViewerDrawings::CommitNote(std::uint64_t nowMs) {
  if (!note_) return;
  if (!note_->text.empty()) {
    Drawing drawing;
    drawing.kind = DrawingShape::kNote;
    drawing.colour = notePen_.colour;
    drawing.width = notePen_.width;
    drawing.lifetime = notePen_.lifetimeMs;
    drawing.style = 0;
    drawing.points = {note_->anchor};
    drawing.text = note_->text;
    if (notePen_.send) outbox_.SendFinishedDrawing(ToRecord(drawing, true));
    Keep(std::move(drawing), nowMs);
  }
  // This is sent also when the note was empty, so the host's preview of the note goes either way.
  SendEmptyLiveNote();
  note_.reset();
}

void ViewerDrawings::CancelNote() {
  if (!note_) return;
  SendEmptyLiveNote();
  note_.reset();
}

// --- The list --------------------------------------------------------------------------------------

void ViewerDrawings::Undo() {
  if (note_) {
    CancelNote();
    return;
  }
  if (!records_.empty()) records_.pop_back();
  outbox_.SendDrawingsEdit(kDrawingsRemoveNewest);
}

void ViewerDrawings::Clear() {
  records_.clear();
  inProgress_.reset();
  outbox_.SendDrawingsEdit(0);
}

void ViewerDrawings::Forget() {
  records_.clear();
  inProgress_.reset();
}

// A lifetime of 0 or kDrawingKeepForever never expires, and a clock behind the creation time keeps
// the drawing. With a lifetime of 5000 and a creation time of 1000, the drawing goes once now
// passes 6000.
bool ViewerDrawings::Expire(std::uint64_t nowMs) {
  const auto before = records_.size();
  std::erase_if(records_, [nowMs](const Drawing& d) {
    return d.lifetime != 0 && d.lifetime != kDrawingKeepForever && nowMs >= d.created &&
           nowMs - d.created > d.lifetime;
  });
  return records_.size() != before;
}

bool ViewerDrawings::Fading(std::uint64_t nowMs) const {
  return std::any_of(records_.begin(), records_.end(), [nowMs](const Drawing& d) {
    const float opacity = Opacity(d, nowMs);
    return opacity > 0 && opacity < 1;
  });
}

float ViewerDrawings::Opacity(const Drawing& drawing, std::uint64_t nowMs) {
  if (drawing.lifetime == kDrawingKeepForever) return 1;
  // When now is before the creation time the age counts as 0, which avoids an unsigned wrap.
  return ui::DrawingOpacity(drawing.lifetime, nowMs >= drawing.created ? nowMs - drawing.created : 0);
}

}  // namespace tvx
