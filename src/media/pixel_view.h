// A picture of B, G, R, A pixels in someone else's memory (the capture's framebuffer, the
// viewer's framebuffer, a test's vector), and a rectangle inside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool Empty() const { return width == 0 || height == 0; }
  std::uint64_t Area() const { return static_cast<std::uint64_t>(width) * height; }
  bool operator==(const PixelRect&) const = default;
};

struct PixelView {
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // bytes between rows, at least width * 4

  std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
    return pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
  }
  // True when the rectangle is not empty and lies wholly inside the picture (no wrap-around).
  bool Holds(const PixelRect& r) const {
    return !r.Empty() && r.x < width && r.y < height && r.width <= width - r.x && r.height <= height - r.y;
  }
};

struct ConstPixelView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;

  ConstPixelView() = default;
  ConstPixelView(const std::uint8_t* p, std::uint32_t w, std::uint32_t h, std::uint32_t s)
      : pixels(p), width(w), height(h), stride(s) {}
  ConstPixelView(const PixelView& v) : pixels(v.pixels), width(v.width), height(v.height), stride(v.stride) {}  // NOLINT

  const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
    return pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
  }
  bool Holds(const PixelRect& r) const {
    return !r.Empty() && r.x < width && r.y < height && r.width <= width - r.x && r.height <= height - r.y;
  }
};

}  // namespace tvx
