/*
 * Tests the framebuffer and its pixel conversion. Dirty rectangles join by union, with an empty
 * side replaced. Resize clears to grey and marks the whole picture dirty. PlaceBgr clips a BGR
 * tile to the picture and writes it as opaque BGRA through either the scalar or the SSSE3 shuffle
 * path. Placed pixels become visible, and dirty, only when Publish is given their rectangle.
 * Readers take Lock before looking at pixels() or the dirty area.
 */
#include "viewer/framebuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/pixel_convert.h"

namespace tvx {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> v(bytes);
  // Bytes step by 7 from the seed and wrap at 256, so neighbouring bytes always differ.
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

TEST(DirtyRect, UnionReplacesEmptyAndGrowsOtherwise) {
  struct Case {
    DirtyRect current, added, expected;
  } cases[] = {
      {{}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, {}, {1, 2, 3, 4}},
      {{10, 10, 20, 20}, {5, 15, 12, 30}, {5, 10, 20, 30}},
      {{5, 5, 5, 9}, {7, 7, 8, 8}, {7, 7, 8, 8}},  // zero-width counts as empty
      {{10, 10, 20, 20}, {3, 3, 3, 50}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) {
    DirtyRect r = c.current;
    r.Add(c.added);
    EXPECT_EQ(r, c.expected);
  }
}

TEST(Framebuffer, ResizeClearsToGreyAndMarksEverythingDirty) {
  Framebuffer fb;
  fb.Resize(5, 3);
  {
    auto lock = fb.Lock();
    ASSERT_EQ(fb.pixels().size(), 5u * 3 * 4);
    for (std::uint8_t b : fb.pixels()) ASSERT_EQ(b, Framebuffer::kClearByte);
    EXPECT_EQ(fb.TakeDirty(), (DirtyRect{0, 0, 5, 3}));
    EXPECT_TRUE(fb.TakeDirty().Empty());
    const std::vector<std::uint8_t> tile(3 * 3, 200);
    // A tile placed here but never published must not survive the next Resize.
    fb.PlaceBgr(0, 0, tile.data(), 1, 3, false);
  }
  // The same size again still clears the picture.
  fb.Resize(5, 3);
  {
    auto lock = fb.Lock();
    EXPECT_EQ(fb.pixels()[0], Framebuffer::kClearByte);
    EXPECT_EQ(fb.dirty(), (DirtyRect{0, 0, 5, 3}));
  }
  // With a zero side there is no picture and nothing is dirty.
  fb.Resize(0, 7);
  auto lock = fb.Lock();
  EXPECT_FALSE(fb.HasPicture());
  EXPECT_TRUE(fb.dirty().Empty());
}

TEST(Framebuffer, PlaceClipsAtTheRightAndBottomEdges) {
  struct Case {
    std::uint32_t x0, y0, w, h;
    DirtyRect expected;
  } cases[] = {
      {0, 0, 4, 4, {0, 0, 4, 4}},
      {8, 4, 4, 4, {8, 4, 10, 7}},    // full tile at the corner is cut to the picture
      {9, 0, 16, 2, {9, 0, 10, 2}},   // one column left
      {10, 0, 4, 4, {}},              // starts right of the picture
      {0, 7, 4, 4, {}},               // starts below it
  };
  for (const Case& c : cases) {
    for (bool shuffle : {false, true}) {
      // The shuffle path is tried only on processors with SSSE3.
      if (shuffle && !CpuHasSsse3()) continue;
      Framebuffer fb;
      fb.Resize(10, 7);
      auto lock = fb.Lock();
      const std::vector<std::uint8_t> tile = Pattern(std::size_t{c.w} * c.h * 3, 1);
      const DirtyRect placed = fb.PlaceBgr(c.x0, c.y0, tile.data(), c.w, c.h, shuffle);
      EXPECT_EQ(placed, c.expected) << c.x0 << "," << c.y0;
      // Publish takes the lock itself, so it is released first and taken again to read.
      lock.unlock();
      fb.Publish(placed);
      lock.lock();
      for (std::uint32_t y = 0; y < 7; ++y) {
        for (std::uint32_t x = 0; x < 10; ++x) {
          const std::uint8_t* px = fb.pixels().data() + (y * 10 + x) * 4;
          const bool inside = !placed.Empty() && x >= placed.x0 && x < placed.x1 && y >= placed.y0 &&
                              y < placed.y1;
          if (inside) {
            // Source offset for row y-y0 and column x-x0 in a tile of width w at 3 bytes per
            // pixel.
            const std::uint8_t* src = tile.data() + ((y - c.y0) * c.w + (x - c.x0)) * 3;
            ASSERT_EQ(px[0], src[0]);
            ASSERT_EQ(px[1], src[1]);
            ASSERT_EQ(px[2], src[2]);
            ASSERT_EQ(px[3], 255);
          } else {
            ASSERT_EQ(px[0], Framebuffer::kClearByte) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Framebuffer, PlacedTilesShowOnlyWhenPublishedAndOnlyTheirRectangle) {
  Framebuffer fb;
  fb.Resize(8, 4);
  {
    auto lock = fb.Lock();
    fb.TakeDirty();
  }
  const std::vector<std::uint8_t> tile(4 * 2 * 3, 99);
  const DirtyRect left = fb.PlaceBgr(0, 0, tile.data(), 4, 2, false);
  const DirtyRect right = fb.PlaceBgr(4, 2, tile.data(), 4, 2, false);
  {
    auto lock = fb.Lock();
    EXPECT_TRUE(fb.dirty().Empty());
    for (std::uint8_t b : fb.pixels()) ASSERT_EQ(b, Framebuffer::kClearByte);
  }
  fb.Publish(left);
  {
    auto lock = fb.Lock();
    EXPECT_EQ(fb.TakeDirty(), left);
    EXPECT_EQ(fb.pixels()[0], 99);
    // Offset 80 is pixel (4,2), the right tile's first pixel.
    EXPECT_EQ(fb.pixels()[(2 * 8 + 4) * 4], Framebuffer::kClearByte);  // written, not yet published
  }
  // A rectangle reaching past the picture is cut to it; an empty one changes nothing.
  fb.Publish({4, 2, 50, 50});
  fb.Publish({});
  auto lock = fb.Lock();
  EXPECT_EQ(fb.dirty(), right);
  EXPECT_EQ(fb.pixels()[(3 * 8 + 7) * 4], 99);
}

TEST(PixelConvert, ShufflePathMatchesScalarForEveryLengthWithoutOverreading) {
  if (!CpuHasSsse3()) GTEST_SKIP() << "no SSSE3 on this processor";
  // Covers empty input and a run of lengths, so every short tail of the shuffle path is compared
  // with the scalar one.
  for (std::size_t pixels = 0; pixels <= 41; ++pixels) {
    // Exactly sized buffers: the address sanitizer reports any read or write past them.
    const std::vector<std::uint8_t> src = Pattern(pixels * 3, static_cast<std::uint8_t>(pixels));
    std::vector<std::uint8_t> scalar(pixels * 4, 0);
    std::vector<std::uint8_t> shuffled(pixels * 4, 0);
    BgrToBgraScalar(src.data(), scalar.data(), pixels);
    BgrToBgraShuffle(src.data(), shuffled.data(), pixels);
    ASSERT_EQ(scalar, shuffled) << pixels;
    for (std::size_t i = 0; i < pixels; ++i) {
      ASSERT_EQ(scalar[i * 4 + 2], src[i * 3 + 2]);
      ASSERT_EQ(scalar[i * 4 + 3], 255);
    }
  }
}

}  // namespace
}  // namespace tvx
