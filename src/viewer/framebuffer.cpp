/*
 * Keeps two BGRA copies of the host picture. The writer fills the working copy through PlaceBgr or
 * Working without the lock. Publish copies a finished rectangle into the shown copy under the lock
 * and grows dirty_. TakeDirty hands that rectangle to the painter and empties it. Resize resets
 * both copies and the dirty area together under one lock.
 */
#include "viewer/framebuffer.h"

#include <algorithm>
#include <cstring>

#include "viewer/pixel_convert.h"

namespace tvx {

void DirtyRect::Add(const DirtyRect& other) {
  if (other.Empty()) return;
  // Example: {0,0,10,10} plus {5,5,20,8} gives {0,0,20,10}. The union is a bounding box, so it can
  // cover pixels that did not change.
  if (Empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

void Framebuffer::Resize(std::uint32_t width, std::uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  // 4 bytes a pixel: 1920 x 1080 gives 8,294,400 bytes in each copy.
  pixels_.assign(static_cast<std::size_t>(width) * height * 4, kClearByte);
  work_.assign(pixels_.size(), kClearByte);
  dirty_ = (width == 0 || height == 0) ? DirtyRect{} : DirtyRect{0, 0, width, height};
}

DirtyRect Framebuffer::TakeDirty() {
  const DirtyRect taken = dirty_;
  dirty_ = {};
  return taken;
}

DirtyRect Framebuffer::PlaceBgr(std::uint32_t x0, std::uint32_t y0, const std::uint8_t* bgr,
                                std::uint32_t w, std::uint32_t h, bool useShuffle) {
  // Also rejects any block starting at or past the right or bottom edge, so the subtractions below
  // cannot wrap.
  if (work_.empty() || x0 >= width_ || y0 >= height_ || w == 0 || h == 0) return {};
  // Clipping example: width 1000, x0 768, w 256 gives cw = min(232, 256) = 232.
  const std::uint32_t cw = std::min(width_ - x0, w);
  const std::uint32_t ch = std::min(height_ - y0, h);
  const std::size_t sourceStride = static_cast<std::size_t>(w) * 3;
  // Narrow rows use the scalar path, because the shuffle needs at least 8 pixels.
  const bool shuffle = useShuffle && cw >= 8;
  for (std::uint32_t row = 0; row < ch; ++row) {
    // The source stride stays w * 3 even when clipped, so the pixels cut off at the right of each
    // row are skipped over.
    const std::uint8_t* source = bgr + row * sourceStride;
    std::uint8_t* target = work_.data() + (static_cast<std::size_t>(y0) + row) * stride() +
                           static_cast<std::size_t>(x0) * 4;
    if (shuffle) {
      BgrToBgraShuffle(source, target, cw);
    } else {
      BgrToBgraScalar(source, target, cw);
    }
  }
  return {x0, y0, x0 + cw, y0 + ch};
}

PixelView Framebuffer::Working() {
  if (work_.empty()) return {};
  return {work_.data(), width_, height_, stride()};
}

void Framebuffer::Publish(const DirtyRect& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t x1 = std::min(rect.x1, width_);
  const std::uint32_t y1 = std::min(rect.y1, height_);
  // A rectangle that is empty after clamping, or any rectangle before the first Resize, copies
  // nothing and leaves dirty_ alone.
  if (pixels_.empty() || x1 <= rect.x0 || y1 <= rect.y0) return;
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - rect.x0) * 4;
  for (std::uint32_t y = rect.y0; y < y1; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(rect.x0) * 4;
    std::memcpy(pixels_.data() + offset, work_.data() + offset, rowBytes);
  }
  // Added to what is already there, so several publishes between two paints accumulate into one
  // rectangle.
  dirty_.Add({rect.x0, rect.y0, x1, y1});
}

}  // namespace tvx
