#include "host/annotation_desk.h"

#include <utility>

namespace tvx {

AnnotationDesk::AnnotationDesk(AnnotationStore& store, std::function<std::uint64_t()> clockMs,
                               std::function<std::uint32_t()> drawingLifetimeMs)
    : store_(store), clockMs_(std::move(clockMs)), drawingLifetimeMs_(std::move(drawingLifetimeMs)) {}

bool AnnotationDesk::Pointer(const AnnotationViewer& viewer, const ViewerPointer& pointer) {
  return store_.ApplyPointer(viewer, pointer, clockMs_());
}

bool AnnotationDesk::Drawing(const AnnotationViewer& viewer, const DrawingRecord& drawing, bool finished) {
  const std::uint32_t lifetime = drawingLifetimeMs_();
  const std::uint64_t now = clockMs_();
  return finished ? store_.ApplyDrawingFinished(viewer, drawing, lifetime, now)
                  : store_.ApplyDrawingInProgress(viewer, drawing, lifetime, now);
}

bool AnnotationDesk::Edit(const AnnotationViewer& viewer, const DrawingsEdit& edit) {
  return store_.ApplyDrawingsEdit(viewer, edit);
}

bool AnnotationDesk::Ping(const AnnotationViewer& viewer, const PointPing& ping) {
  return store_.ApplyPing(viewer, ping, clockMs_());
}

bool AnnotationDesk::ShowFlags(const OverlayPreferences& preferences) {
  return store_.ApplyShowFlags(preferences.showPointer, preferences.showDrawings);
}

bool AnnotationDesk::RemoveViewer(std::uint32_t viewerId) { return store_.RemoveViewer(viewerId); }

}  // namespace tvx
