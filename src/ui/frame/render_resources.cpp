/*
 * Drives RenderDevice through a small state machine. ready_ marks existing resources,
 * resizePending_ marks a resize held back during painting, and drawing_ marks an open BeginDraw.
 * Any failure ends in Release, which clears ready_, so the next BeginFrame calls Create again at
 * the latest size.
 */
#include "ui/frame/render_resources.h"

#include <algorithm>

namespace tvx::ui {

void RenderResources::Resize(int width, int height, bool painting) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // With no resources, only the size is stored.
  if (!ready_) return;  // the next Create uses the new size
  if (painting) {
    resizePending_ = true;
    return;
  }
  ApplyResize();
}

void RenderResources::ApplyResize() {
  resizePending_ = false;
  if (device_->Resize(width_, height_) != DeviceResult::Ok) Release();
}

bool RenderResources::BeginFrame() {
  // A failed pending resize releases the resources, so the block below rebuilds them at the new
  // size within the same frame.
  if (ready_ && resizePending_) ApplyResize();
  if (!ready_) {
    resizePending_ = false;
    lastError_.clear();
    if (!device_->Create(width_, height_, lastError_)) {
      // ready_ stays false, so each later BeginFrame retries Create; lastError_ keeps the reason.
      device_->Release();
      return false;
    }
    ready_ = true;
    ++generation_;
  }
  device_->BeginDraw();
  drawing_ = true;
  return true;
}

void RenderResources::EndFrame() {
  if (!drawing_) return;
  drawing_ = false;
  const DeviceResult result = device_->EndDrawAndPresent();
  // Other failures (a frame that could not be shown) leave the resources as they are.
  if (result == DeviceResult::TargetLost || result == DeviceResult::DeviceRemoved) Release();
}

void RenderResources::Release() {
  // An open draw is ended before Release, and the present result is ignored.
  if (drawing_) {
    drawing_ = false;
    device_->EndDrawAndPresent();
  }
  device_->Release();
  ready_ = false;
  resizePending_ = false;
}

}  // namespace tvx::ui
