// The viewer's copy of the host screen: 32-bit B, G, R, A pixels, rows packed top to bottom, with the
// rectangle that changed since the window last took it.
//
// Two copies of the pixels: the decoders write tiles into the working copy without the lock, and
// only when a frame is complete is its changed rectangle copied into the shown copy under the lock.
// So the window, which reads the shown copy under the lock when it paints, never waits for the
// decode of a whole frame and never sees half of one.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/pixel_view.h"

namespace tvx {

// Half-open pixel rectangle; empty when x1 <= x0 or y1 <= y0.
struct DirtyRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  // Grows this rectangle to the union with `other`; an empty side is replaced by the other.
  void Add(const DirtyRect& other);
  bool operator==(const DirtyRect&) const = default;
};

class Framebuffer {
 public:
  // The grey a resized framebuffer starts with (alpha is ignored on display).
  static constexpr std::uint8_t kClearByte = 24;

  Framebuffer() = default;
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  // Every accessor below marked "locked" requires this lock to be held, except on the writer side:
  // the picture thread and its decoders, the only ones that Resize, may read the size without it.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Writer side; takes the lock itself: clears both copies to grey and marks the whole picture dirty
  // (nothing when a size is 0).
  void Resize(std::uint32_t width, std::uint32_t height);

  // Locked (the shown copy).
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t stride() const { return width_ * 4; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  bool HasPicture() const { return width_ != 0 && height_ != 0 && !pixels_.empty(); }
  DirtyRect dirty() const { return dirty_; }
  void MarkDirty(const DirtyRect& rect) { dirty_.Add(rect); }
  // Returns the dirty rectangle and resets it to empty.
  DirtyRect TakeDirty();

  // Writer side, without the lock; decoders write disjoint cells. Copies a w x h block of B, G, R
  // pixels (stride w * 3) to (x0, y0) of the working copy, clipped at the right and bottom edges, as
  // B, G, R, 255. Returns the rectangle written (empty when the block starts outside the picture).
  // Not shown until published.
  DirtyRect PlaceBgr(std::uint32_t x0, std::uint32_t y0, const std::uint8_t* bgr, std::uint32_t w,
                     std::uint32_t h, bool useShuffle);
  // Writer side, without the lock: the working copy itself, for decoders that draw in place (copies
  // within the picture, rectangles of any form). Empty (no pixels) before the first Resize.
  PixelView Working();
  // Writer side; takes the lock for the copy only: shows `rect` of the working copy and marks it dirty.
  void Publish(const DirtyRect& rect);

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> pixels_;  // shown, under the lock
  std::vector<std::uint8_t> work_;    // the writer's
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  DirtyRect dirty_;
};

}  // namespace tvx
