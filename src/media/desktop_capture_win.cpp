#include "media/desktop_capture.h"

#include "media/duplication_source_win.h"
#include "media/gdi_source_win.h"
#include "media/tile_change_source.h"

namespace tvx {

std::unique_ptr<ScreenCapture> CreateDesktopCapture() {
  return std::make_unique<ScreenCapture>(std::make_unique<DuplicationSource>(),
                                         []() -> std::unique_ptr<CaptureSource> {
                                           // GDI says nothing of what changed: hashing tells.
                                           return std::make_unique<TileChangeSource>(std::make_unique<GdiSource>());
                                         });
}

}  // namespace tvx
