// Where the viewers' pointer and drawing messages meet the overlay's store: it adds the time and
// the drawing lifetime the host has set.
#pragma once

#include <cstdint>
#include <functional>

#include "host/session_neighbours.h"
#include "media/annotation_store.h"

namespace tvx {

class AnnotationDesk final : public ViewerAnnotations {
 public:
  AnnotationDesk(AnnotationStore& store, std::function<std::uint64_t()> clockMs,
                 std::function<std::uint32_t()> drawingLifetimeMs);

  bool Pointer(const AnnotationViewer& viewer, const ViewerPointer& pointer) override;
  bool Drawing(const AnnotationViewer& viewer, const DrawingRecord& drawing, bool finished) override;
  bool Edit(const AnnotationViewer& viewer, const DrawingsEdit& edit) override;
  bool Ping(const AnnotationViewer& viewer, const PointPing& ping) override;
  bool ShowFlags(const OverlayPreferences& preferences) override;
  bool RemoveViewer(std::uint32_t viewerId) override;

 private:
  AnnotationStore& store_;
  std::function<std::uint64_t()> clockMs_;
  std::function<std::uint32_t()> drawingLifetimeMs_;
};

}  // namespace tvx
