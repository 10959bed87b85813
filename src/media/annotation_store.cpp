/*
 * Holds what viewers put over the shared screen: one pointer per viewer, finished drawings, one
 * in-progress preview per viewer and short-lived ping rings, all under one mutex. Each Apply
 * method cleans viewer input before storing it. Coordinates are clamped to 0..1, widths to 1..40,
 * unknown styles become round, and control characters leave note text. changeCounter_ is raised
 * whenever what would be drawn changes. Expire ages out drawings, pings and idle pointers.
 * Snapshot copies only what the show flags allow and says whether anything is still animating.
 */
#include "media/annotation_store.h"

#include <algorithm>
#include <cmath>

#include "foundation/text.h"

namespace tvx {
namespace {

// Keeps normalised coordinates in 0..1: -0.2 gives 0, 1.7 gives 1, 0.5 stays.
float ClampUnit(float value) {
  if (!(value > 0.0f)) return 0.0f;  // also a non-number
  return value > 1.0f ? 1.0f : value;
}

// Stroke widths stay in 1..40: 0.5 gives 1, 55 gives 40.
float ClampWidth(float width) {
  if (!(width > 1.0f)) return 1.0f;  // also a non-number
  return width > 40.0f ? 40.0f : width;
}

// Styles 0 to 2 are kept; any other value becomes kStyleRound.
std::uint8_t CleanStyle(std::uint8_t style) { return style < 3 ? style : std::uint8_t{kStyleRound}; }

// Colour 0 in a message means the viewer's own colour.
std::uint32_t ViewerColour(const AnnotationViewer& viewer, std::uint32_t colour) {
  return colour != 0 ? colour : viewer.colour;
}

// Control characters would break a note's layout: they become spaces.
std::wstring NoteText(const std::u16string& units) {
  // Cut to kMaxNoteUnits UTF-16 units before cleaning.
  std::u16string cleaned = units.substr(0, AnnotationStore::kMaxNoteUnits);
  for (char16_t& unit : cleaned) {
    if (unit < 32 || unit == 127) unit = u' ';
  }
  return Utf16ToWide(cleaned);
}

// A clock that went backwards gives age 0 instead of a wrapped, huge unsigned age.
std::uint64_t Age(std::uint64_t nowMs, std::uint64_t then) { return nowMs > then ? nowMs - then : 0; }

}  // namespace

AnnotationStore::AnnotationStore(bool showPointers, bool showDrawings)
    : showPointers_(showPointers), showDrawings_(showDrawings) {}

bool AnnotationStore::ApplyPointer(const AnnotationViewer& viewer, const ViewerPointer& message,
                                   std::uint64_t nowMs) {
  const float x = ClampUnit(message.x);
  const float y = ClampUnit(message.y);
  const std::uint32_t colour = ViewerColour(viewer, message.colour);
  std::lock_guard lock(mutex_);
  auto it = std::find_if(pointers_.begin(), pointers_.end(),
                         [&](const RemotePointer& p) { return p.viewerId == viewer.id; });
  if (it == pointers_.end()) {
    // A viewer's first pointer always counts as a change.
    pointers_.push_back({viewer.id, x, y, message.visible, colour, viewer.name, nowMs});
    ++changeCounter_;
    return true;
  }
  // Name and time updates alone do not raise the counter, so a pointer held still keeps lastUpdate
  // fresh without forcing a redraw.
  if (it->x != x || it->y != y || it->visible != message.visible || it->colour != colour) ++changeCounter_;
  it->x = x;
  it->y = y;
  it->visible = message.visible;
  it->colour = colour;
  it->name = viewer.name;
  it->lastUpdate = nowMs;
  return true;
}

bool AnnotationStore::MakeDrawing(const AnnotationViewer& viewer, const DrawingRecord& message,
                                  std::uint32_t defaultLifetimeMs, std::uint64_t nowMs, Drawing& drawing) {
  // Too many points: nothing is built and the caller stores nothing.
  if (message.points.size() > kMaxPointsPerDrawing) return false;
  drawing.id = message.id;
  drawing.viewerId = viewer.id;
  drawing.kind = static_cast<DrawingShape>(message.shape);
  drawing.colour = ViewerColour(viewer, message.colour);
  drawing.width = ClampWidth(message.width);
  // 0 takes the default lifetime, kLifetimeForever becomes 0, which Expire treats as never
  // expiring, and any other value is kept in milliseconds.
  drawing.lifetime = message.lifetimeMs == 0                  ? defaultLifetimeMs
                     : message.lifetimeMs == kLifetimeForever ? 0
                                                              : message.lifetimeMs;
  drawing.style = CleanStyle(message.style);
  drawing.created = nowMs;
  drawing.points.clear();
  drawing.points.reserve(message.points.size());
  for (const DrawingPoint& point : message.points) drawing.points.push_back({ClampUnit(point.x), ClampUnit(point.y)});
  drawing.text = NoteText(message.text);
  // A note left with no text after cleaning is refused.
  return !(drawing.kind == DrawingShape::kNote && drawing.text.empty());
}

bool AnnotationStore::RemovePreviewLocked(std::uint32_t viewerId) {
  const auto removed = std::remove_if(previews_.begin(), previews_.end(),
                                      [&](const Drawing& d) { return d.viewerId == viewerId; });
  if (removed == previews_.end()) return false;
  previews_.erase(removed, previews_.end());
  ++changeCounter_;
  return true;
}

void AnnotationStore::RemoveDrawingLocked(std::deque<Drawing>::iterator it) {
  // At most the current total is subtracted, so the unsigned count cannot wrap below zero.
  totalPoints_ -= std::min<std::uint64_t>(totalPoints_, it->points.size());
  drawings_.erase(it);
}

bool AnnotationStore::ApplyDrawingFinished(const AnnotationViewer& viewer, const DrawingRecord& message,
                                           std::uint32_t defaultLifetimeMs, std::uint64_t nowMs) {
  Drawing drawing;
  if (!MakeDrawing(viewer, message, defaultLifetimeMs, nowMs, drawing)) return false;
  std::lock_guard lock(mutex_);
  // The finished drawing takes the place of this viewer's preview.
  RemovePreviewLocked(viewer.id);
  // The limits drop the oldest drawings, never the newest.
  const std::uint64_t points = drawing.points.size();
  // Evicts from the front until both the drawing count and the point budget leave room; if the
  // deque empties, the new drawing is still added.
  while (!drawings_.empty() && (drawings_.size() >= kMaxDrawings || totalPoints_ + points > kMaxTotalPoints)) {
    RemoveDrawingLocked(drawings_.begin());
  }
  totalPoints_ += points;
  drawings_.push_back(std::move(drawing));
  ++changeCounter_;
  return true;
}

bool AnnotationStore::ApplyDrawingInProgress(const AnnotationViewer& viewer, const DrawingRecord& message,
                                             std::uint32_t defaultLifetimeMs, std::uint64_t nowMs) {
  Drawing drawing;
  const bool storable = MakeDrawing(viewer, message, defaultLifetimeMs, nowMs, drawing);
  if (message.points.size() > kMaxPointsPerDrawing) return false;
  std::lock_guard lock(mutex_);
  // An unusable, single-point or empty preview clears this viewer's preview instead and still
  // reports success.
  if (!storable || drawing.kind == DrawingShape::kPoint || drawing.points.empty()) {
    RemovePreviewLocked(viewer.id);
    return true;
  }
  auto it = std::find_if(previews_.begin(), previews_.end(),
                         [&](const Drawing& d) { return d.viewerId == viewer.id; });
  // At most one preview per viewer: a new one replaces the old in place.
  if (it != previews_.end()) {
    *it = std::move(drawing);
  } else {
    previews_.push_back(std::move(drawing));
  }
  ++changeCounter_;
  return true;
}

bool AnnotationStore::ApplyDrawingsEdit(const AnnotationViewer& viewer, const DrawingsEdit& edit) {
  std::lock_guard lock(mutex_);
  // Only the newest drawing of this viewer goes, found by scanning from the back; with none,
  // nothing changes and the counter stays.
  if (edit.action == kDrawingsRemoveNewest) {
    for (auto it = drawings_.end(); it != drawings_.begin();) {
      --it;
      if (it->viewerId == viewer.id) {
        RemoveDrawingLocked(it);
        ++changeCounter_;
        break;
      }
    }
    return true;
  }
  // Any other action clears every viewer's drawings, previews and pings; pointers stay.
  drawings_.clear();
  previews_.clear();
  pings_.clear();
  totalPoints_ = 0;
  ++changeCounter_;
  return true;
}

bool AnnotationStore::ApplyPing(const AnnotationViewer& viewer, const PointPing& message, std::uint64_t nowMs) {
  PingRing ping{ClampUnit(message.x), ClampUnit(message.y), ViewerColour(viewer, message.colour), nowMs,
                 CleanStyle(message.style)};
  std::lock_guard lock(mutex_);
  // When full, the oldest ping makes room.
  if (pings_.size() >= kMaxPings) pings_.pop_front();
  pings_.push_back(ping);
  ++changeCounter_;
  return true;
}

bool AnnotationStore::ApplyShowFlags(bool showPointers, bool showDrawings) {
  std::lock_guard lock(mutex_);
  // The counter moves only when a flag really changes.
  if (showPointers_ != showPointers || showDrawings_ != showDrawings) ++changeCounter_;
  showPointers_ = showPointers;
  showDrawings_ = showDrawings;
  return true;
}

bool AnnotationStore::RemoveViewer(std::uint32_t viewerId) {
  std::lock_guard lock(mutex_);
  bool removed = false;
  // The viewer's pointer, preview and every finished drawing go together, with a single counter
  // bump.
  const auto pointer = std::remove_if(pointers_.begin(), pointers_.end(),
                                      [&](const RemotePointer& p) { return p.viewerId == viewerId; });
  if (pointer != pointers_.end()) {
    pointers_.erase(pointer, pointers_.end());
    removed = true;
  }
  const auto preview = std::remove_if(previews_.begin(), previews_.end(),
                                      [&](const Drawing& d) { return d.viewerId == viewerId; });
  if (preview != previews_.end()) {
    previews_.erase(preview, previews_.end());
    removed = true;
  }
  for (auto it = drawings_.begin(); it != drawings_.end();) {
    if (it->viewerId == viewerId) {
      totalPoints_ -= std::min<std::uint64_t>(totalPoints_, it->points.size());
      it = drawings_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (removed) ++changeCounter_;
  return removed;
}

void AnnotationStore::Clear() {
  std::lock_guard lock(mutex_);
  drawings_.clear();
  previews_.clear();
  pings_.clear();
  totalPoints_ = 0;
  ++changeCounter_;
}

bool AnnotationStore::Expire(std::uint64_t nowMs) {
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (auto it = drawings_.begin(); it != drawings_.end();) {
    // Lifetime 0 never expires; with lifetime 5000 and created at 1000, the drawing goes once now
    // exceeds 6000.
    if (it->lifetime != 0 && Age(nowMs, it->created) > it->lifetime) {
      totalPoints_ -= std::min<std::uint64_t>(totalPoints_, it->points.size());
      it = drawings_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  const auto pingsBefore = pings_.size();
  pings_.erase(std::remove_if(pings_.begin(), pings_.end(),
                              [&](const PingRing& p) { return Age(nowMs, p.created) > kPingLifeMs; }),
               pings_.end());
  changed = changed || pings_.size() != pingsBefore;
  for (RemotePointer& pointer : pointers_) {
    // Idle pointers are hidden, not removed; a later ApplyPointer can show them again.
    if (pointer.visible && Age(nowMs, pointer.lastUpdate) > kPointerTimeoutMs) {
      pointer.visible = false;
      changed = true;
    }
  }
  if (changed) ++changeCounter_;
  return changed;
}

AnnotationSnapshot AnnotationStore::Snapshot(std::uint64_t nowMs) const {
  AnnotationSnapshot snapshot;
  std::lock_guard lock(mutex_);
  snapshot.changeCounter = changeCounter_;
  // The flags filter only the copy; stored content remains and reappears when a flag is turned
  // back on.
  if (showDrawings_) {
    snapshot.drawings.assign(drawings_.begin(), drawings_.end());
    snapshot.previews = previews_;
    snapshot.pings.assign(pings_.begin(), pings_.end());
  }
  if (showPointers_) snapshot.pointers = pointers_;
  snapshot.animating = !snapshot.pings.empty() ||
                       std::any_of(snapshot.drawings.begin(), snapshot.drawings.end(), [&](const Drawing& d) {
                         // A drawing with a 5000 ms lifetime counts as animating once its age
                         // reaches 5000 − kFadeMs; with drawings hidden nothing is copied, so
                         // nothing animates.
                         return d.lifetime != 0 && Age(nowMs, d.created) + kFadeMs >= d.lifetime;
                       });
  return snapshot;
}

std::uint64_t AnnotationStore::changeCounter() const {
  std::lock_guard lock(mutex_);
  return changeCounter_;
}

AnnotationCounts AnnotationStore::Counts() const {
  std::lock_guard lock(mutex_);
  return {pointers_.size(), drawings_.size(), previews_.size(), pings_.size()};
}

std::uint64_t AnnotationStore::totalPoints() const {
  std::lock_guard lock(mutex_);
  return totalPoints_;
}

}  // namespace tvx
