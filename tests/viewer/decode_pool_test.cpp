/*
 * Tests the decoding pool: how many decoders it starts for a processor count, how Start copes when
 * the decoder factory fails, and how Apply shares a frame's tiles among the decoders, clips, skips
 * or dedupes them, and marks the framebuffer dirty only when the frame lands. Start always comes
 * before Apply, and the framebuffer is read only while its Lock is held. The helpers build fake
 * decoders, either plain ones or ones that record what they decode into a shared vector. They also
 * pair encoded tiles with grid cells and read single BGRA pixels.
 */
#include "viewer/decode_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <atomic>

#include "fake_tile_decoder.h"
#include "support/log_capture.h"

namespace tvx {
namespace {

using testing::FakeJpeg;
using testing::FakeTileDecoder;

// The factory never fails and leaves the error detail untouched.
JpegDecoderFactory FakeFactory() {
  return [](std::wstring&) { return std::make_unique<FakeTileDecoder>(); };
}

// Decoders that each record the bytes of the tiles they decode, decoder i into seen[i].
JpegDecoderFactory RecordingFactory(std::vector<std::vector<std::uint8_t>>& seen) {
  // The counter and mutex sit behind shared pointers so every copy of the returned factory shares
  // them. The lock keeps two calls from taking the same slot if the factory is called
  // concurrently.
  auto next = std::make_shared<std::size_t>(0);
  auto m = std::make_shared<std::mutex>();
  // The n-th decoder made records into seen[n], so seen needs at least as many entries as decoders
  // and must outlive the pool, because it is captured by reference.
  return [&seen, next, m](std::wstring&) {
    std::lock_guard<std::mutex> lock(*m);
    return std::make_unique<FakeTileDecoder>(&seen[(*next)++]);
  };
}

// cells[i] gives the column and row of jpegs[i], so cells must be at least as long as jpegs. Each
// ref is built from a pointer into jpegs[i], so jpegs must stay alive while the refs are used.
std::vector<TileRef> Refs(const std::vector<std::vector<std::uint8_t>>& jpegs,
                          const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cells) {
  std::vector<TileRef> refs;
  for (std::size_t i = 0; i < jpegs.size(); ++i) {
    refs.push_back(TileRef{cells[i].first, cells[i].second, jpegs[i].data(), jpegs[i].size()});
  }
  return refs;
}

const std::uint8_t* Pixel(Framebuffer& fb, std::uint32_t x, std::uint32_t y) {
  // Pixels are 4 bytes each, row by row. In a 32-wide buffer, pixel (3,5) starts at (5*32+3)*4 =
  // 652. y is widened first so the product cannot wrap in 32 bits.
  return fb.pixels().data() + (static_cast<std::size_t>(y) * fb.width() + x) * 4;
}

TEST(DecodePool, DecoderCountIsHalfTheProcessorsBetweenOneAndSix) {
  // The expected count is half the processors rounded down, then held between 1 and 6: 7 gives 3,
  // 13 gives 6, and 0 gives 1.
  const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                    {7, 3}, {12, 6}, {13, 6}, {64, 6}};
  for (const auto& [processors, decoders] : cases) {
    EXPECT_EQ(DecodePool::DecoderCount(processors), decoders) << processors;
  }
}

TEST(DecodePool, StartLogsTheThreadCountAndKeepsDecodersMadeBeforeAFailure) {
  {
    testing::LogCapture capture;
    DecodePool pool;
    std::wstring error;
    ASSERT_TRUE(pool.Start(1, FakeFactory(), error));
    // One thread takes the singular word, so the plural form must not appear.
    EXPECT_TRUE(capture.Contains(L"Decoding on 1 thread"));
    EXPECT_FALSE(capture.Contains(L"Decoding on 1 threads"));
  }
  {
    testing::LogCapture capture;
    int made = 0;
    DecodePool pool;
    std::wstring error;
    // The factory fails from its fourth call on, so of six requested decoders the three already
    // made are kept and Start still succeeds.
    ASSERT_TRUE(pool.Start(6, [&](std::wstring& detail) -> std::unique_ptr<JpegDecoder> {
      if (++made > 3) {
        detail = L"no more";
        return nullptr;
      }
      return std::make_unique<FakeTileDecoder>();
    }, error));
    EXPECT_EQ(pool.decoders(), 3u);
    EXPECT_TRUE(capture.Contains(L"Decoding on 3 threads"));
  }
  // When no decoder can be made, Start fails. Its error is the factory's own detail, or a fixed
  // message when that detail is empty.
  const std::pair<std::wstring, std::wstring> failures[] = {
      {L"WIC factory: 0x80004005 (x)", L"WIC factory: 0x80004005 (x)"},
      {L"", L"No JPEG decoder could be created."}};
  for (const auto& [detail, expected] : failures) {
    DecodePool pool;
    std::wstring error;
    EXPECT_FALSE(pool.Start(2, [&](std::wstring& d) -> std::unique_ptr<JpegDecoder> {
      d = detail;
      return nullptr;
    }, error));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(pool.decoders(), 0u);
  }
}

TEST(DecodePool, EachDecoderTakesTheTilesAtItsPositions) {
  std::vector<std::vector<std::uint8_t>> seen(3);
  DecodePool pool;
  std::wstring error;
  // Three recording decoders, so each tile position can be traced to the decoder that handled it.
  ASSERT_TRUE(pool.Start(3, RecordingFactory(seen), error));
  Framebuffer fb;
  // A 4 by 2 grid of 8x8 tiles, so the picture is 32x16.
  fb.Resize(8 * 4, 8 * 2);
  std::vector<std::vector<std::uint8_t>> jpegs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
  for (std::uint8_t i = 0; i < 8; ++i) {
    jpegs.push_back(FakeJpeg(8, 8, i, static_cast<std::uint8_t>(100 + i), 7));
    // Tile i sits at column i%4 and row i/4, so tile 5 lands at (1,1).
    cells.push_back({i % 4u, i / 4u});
  }
  { auto lock = fb.Lock(); fb.TakeDirty(); }
  EXPECT_EQ(pool.Apply(fb, Refs(jpegs, cells), 8, 8), 8u);
  // Positions go round-robin: decoder 0 takes tiles 0, 3 and 6, and decoder 2 takes only 2 and 5.
  // The recorded values equal the index passed as each tile's first colour byte.
  EXPECT_EQ(seen[0], (std::vector<std::uint8_t>{0, 3, 6}));
  EXPECT_EQ(seen[1], (std::vector<std::uint8_t>{1, 4, 7}));
  EXPECT_EQ(seen[2], (std::vector<std::uint8_t>{2, 5}));
  auto lock = fb.Lock();
  // The union of all eight tiles covers the whole 32x16 picture.
  EXPECT_EQ(fb.dirty(), (DirtyRect{0, 0, 32, 16}));
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Samples the interior point (3,5) of each tile. Tile 6 is read at (19,13).
    const std::uint8_t* px = Pixel(fb, (i % 4u) * 8 + 3, (i / 4u) * 8 + 5);
    EXPECT_EQ(px[0], i);
    EXPECT_EQ(px[1], 100 + i);
    EXPECT_EQ(px[2], 7);
    // Alpha comes out opaque even though the tile holds only three bytes per pixel.
    EXPECT_EQ(px[3], 255);
  }
}

TEST(DecodePool, BadTilesAreSkippedOneByOneAndOnlyOversizedOnesAreLogged) {
  testing::LogCapture capture;
  DecodePool pool;
  std::wstring error;
  ASSERT_TRUE(pool.Start(2, FakeFactory(), error));
  Framebuffer fb;
  // Cell (1,x) is 36 pixels wide and row 1 is 6 pixels tall, so full 64x64 tiles there are cut.
  fb.Resize(100, 70);  // grid of 64: two columns, two rows, the last ones cut
  { auto lock = fb.Lock(); fb.TakeDirty(); }
  std::vector<std::vector<std::uint8_t>> jpegs = {
      FakeJpeg(65, 64, 1, 1, 1),        // too wide for the grid
      std::vector<std::uint8_t>(5, 0),  // not a picture
      FakeJpeg(0, 64, 2, 2, 2),         // empty
      FakeJpeg(64, 64, 9, 9, 9),        // bottom-right edge tile: clipped to 36 x 6
      FakeJpeg(64, 64, 5, 5, 5),        // column 2 is inside the grid only in a wider picture
  };
  const auto refs = Refs(jpegs, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}});
  // Only the bottom-right tile lands. The too-wide one is logged, the garbage and zero-width ones
  // fail silently, and the column-2 tile starts at x=128, past the 100-pixel width.
  EXPECT_EQ(pool.Apply(fb, refs, 64, 64), 1u);
  EXPECT_EQ(capture.Count(L"Dropping a tile claiming 65x64 (grid allows 64x64)"), 1u);
  // The oversized tile is the only drop that writes a log line.
  EXPECT_EQ(capture.Count(L"Dropping a tile"), 1u);
  auto lock = fb.Lock();
  // The dirty area is just the clipped tile: x from 64 to 100, y from 64 to 70.
  EXPECT_EQ(fb.dirty(), (DirtyRect{64, 64, 100, 70}));
  EXPECT_EQ(Pixel(fb, 99, 69)[0], 9);
  // Cell (0,0) keeps the clear colour because its 65-wide tile was dropped.
  EXPECT_EQ(Pixel(fb, 0, 0)[0], Framebuffer::kClearByte);
}

TEST(DecodePool, ManyFramesInARowAllLandAndAnEmptyFramebufferTakesNothing) {
  DecodePool pool;
  std::wstring error;
  ASSERT_TRUE(pool.Start(4, FakeFactory(), error));
  Framebuffer empty;
  const auto one = FakeJpeg(4, 4, 1, 2, 3);
  // A framebuffer that was never sized places nothing, even with decoders running.
  EXPECT_EQ(pool.Apply(empty, Refs({one}, {{0, 0}}), 4, 4), 0u);

  Framebuffer fb;
  fb.Resize(16, 16);
  for (int frame = 0; frame < 200; ++frame) {
    std::vector<std::vector<std::uint8_t>> jpegs;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    // The count cycles through 1 to 16, so many frames have fewer tiles than the four decoders and
    // some decoders stay idle.
    const std::size_t count = 1 + frame % 16;  // fewer tiles than decoders too
    for (std::size_t i = 0; i < count; ++i) {
      jpegs.push_back(FakeJpeg(4, 4, static_cast<std::uint8_t>(frame), 0, 0));
      cells.push_back({static_cast<std::uint32_t>(i % 4), static_cast<std::uint32_t>(i / 4)});
    }
    ASSERT_EQ(pool.Apply(fb, Refs(jpegs, cells), 4, 4), count);
    auto lock = fb.Lock();
    // The last tile's top-left pixel must carry this frame's number, which proves the frame's
    // writes have landed. Frame 20 has 5 tiles, so it checks pixel (0,4) for 20.
    ASSERT_EQ(Pixel(fb, static_cast<std::uint32_t>((count - 1) % 4) * 4, static_cast<std::uint32_t>((count - 1) / 4) * 4)[0],
              static_cast<std::uint8_t>(frame));
  }
  pool.Stop();
  // Stop is called a second time and must do no harm.
  pool.Stop();
}

TEST(DecodePool, ATileDeclaringAHugePictureIsDroppedWithoutTakingItsMemory) {
  testing::LogCapture capture;
  std::atomic<std::size_t> peak{0};
  DecodePool pool;
  std::wstring error;
  // Every decoder reports its largest output buffer into the one shared peak counter.
  ASSERT_TRUE(pool.Start(2, [&](std::wstring&) { return std::make_unique<FakeTileDecoder>(nullptr, &peak); }, error));
  Framebuffer fb;
  fb.Resize(128, 128);
  const std::vector<std::vector<std::uint8_t>> jpegs = {FakeJpeg(16384, 16384, 1, 1, 1), FakeJpeg(64, 64, 2, 2, 2),
                                                        FakeJpeg(64, 64, 3, 3, 3), FakeJpeg(16384, 16384, 4, 4, 4)};
  // Each decoder meets one huge tile and one good one, in either order.
  EXPECT_EQ(pool.Apply(fb, Refs(jpegs, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 64, 64), 2u);
  EXPECT_EQ(capture.Count(L"Dropping a tile claiming 16384x16384 (grid allows 64x64)"), 2u);
  // 64*64*3 = 12288 bytes. The claimed 16384x16384 picture would have needed 805,306,368.
  EXPECT_EQ(peak.load(), 64u * 64 * 3);  // the grid's tile size was the limit, not what the file claims
}

TEST(DecodePool, ScratchKeepsATilesWorthAndGivesBackWhatLargerTilesTook) {
  struct Case {
    std::uint32_t tile;
    bool kept;
  };
  // 128 and 256 tiles need 49,152 and 196,608 bytes, which stay within kKeptScratchBytes. A 1024
  // tile needs 3,145,728 bytes, which goes over it, so that scratch is given back.
  for (const Case c : {Case{128, true}, Case{256, true}, Case{1024, false}}) {
    SCOPED_TRACE(c.tile);
    DecodePool pool;
    std::wstring error;
    ASSERT_TRUE(pool.Start(2, FakeFactory(), error));
    Framebuffer fb;
    fb.Resize(c.tile * 2, c.tile);
    const std::vector<std::vector<std::uint8_t>> jpegs = {FakeJpeg(c.tile, c.tile, 1, 1, 1),
                                                          FakeJpeg(c.tile, c.tile, 2, 2, 2)};
    // Two tiles on two decoders, so each decoder's scratch has grown to one full tile.
    ASSERT_EQ(pool.Apply(fb, Refs(jpegs, {{0, 0}, {1, 0}}), c.tile, c.tile), 2u);
    for (std::size_t i = 0; i < pool.decoders(); ++i) {
      const std::size_t held = pool.scratchCapacity(i);
      EXPECT_LE(held, DecodePool::kKeptScratchBytes) << i;
      EXPECT_EQ(held >= static_cast<std::size_t>(c.tile) * c.tile * 3, c.kept) << i;
    }
    auto lock = fb.Lock();
    // The bottom-right pixel comes from the second tile, showing the large tiles landed even
    // though their scratch was released.
    EXPECT_EQ(Pixel(fb, c.tile * 2 - 1, c.tile - 1)[0], 2);
  }
}

TEST(DecodePool, ACellListedTwiceIsDecodedOnceFromItsLastEntry) {
  std::vector<std::vector<std::uint8_t>> seen(3);
  DecodePool pool;
  std::wstring error;
  ASSERT_TRUE(pool.Start(3, RecordingFactory(seen), error));
  Framebuffer fb;
  fb.Resize(48, 16);
  // Cells (0,0) and (1,0) come three and two times; (2,0) once, in between.
  const std::vector<std::vector<std::uint8_t>> jpegs = {
      FakeJpeg(16, 16, 1, 0, 0), FakeJpeg(16, 16, 2, 0, 0), FakeJpeg(16, 16, 3, 0, 0),
      FakeJpeg(16, 16, 4, 0, 0), FakeJpeg(16, 16, 5, 0, 0), FakeJpeg(16, 16, 6, 0, 0)};
  // The last entry wins per cell: (0,0) keeps jpeg 5, (1,0) keeps jpeg 6 and (2,0) keeps jpeg 4,
  // which makes three tiles.
  const auto refs = Refs(jpegs, {{0, 0}, {1, 0}, {0, 0}, {2, 0}, {0, 0}, {1, 0}});
  for (int frame = 0; frame < 50; ++frame) {  // and under ThreadSanitizer, no two writers of one cell
    // Decoders append to their records, so each frame starts them empty.
    for (auto& s : seen) s.clear();
    ASSERT_EQ(pool.Apply(fb, refs, 16, 16), 3u);
    std::vector<std::uint8_t> all;
    for (const auto& s : seen) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Across all decoders only the three winning tiles were decoded, and each was decoded once.
    ASSERT_EQ(all, (std::vector<std::uint8_t>{4, 5, 6}));
    auto lock = fb.Lock();
    // x of 5, 21 and 37 falls in cells 0, 1 and 2.
    ASSERT_EQ(Pixel(fb, 5, 5)[0], 5);
    ASSERT_EQ(Pixel(fb, 21, 5)[0], 6);
    ASSERT_EQ(Pixel(fb, 37, 5)[0], 4);
  }
}

// A decoder that waits at a gate before each tile, so a test can look at the framebuffer while a
// frame is being decoded.
class GatedDecoder : public JpegDecoder {
 public:
  explicit GatedDecoder(std::shared_ptr<std::atomic<bool>> open) : open_(std::move(open)) {}
  // Sleeps in 1 ms steps until the shared flag is set, then decodes with a plain fake decoder
  // under the same limits.
  JpegDecodeResult Decode(const std::uint8_t* jpeg, std::size_t size, std::uint32_t maxWidth, std::uint32_t maxHeight,
                          std::vector<std::uint8_t>& bgr, std::uint32_t& width, std::uint32_t& height) override {
    while (!*open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return inner_.Decode(jpeg, size, maxWidth, maxHeight, bgr, width, height);
  }

 private:
  // Shared with the test and every decoder, so one store releases all of them.
  std::shared_ptr<std::atomic<bool>> open_;
  FakeTileDecoder inner_;
};

TEST(DecodePool, TheWindowNeverWaitsForAFrameBeingDecodedNorSeesHalfOfIt) {
  auto gate = std::make_shared<std::atomic<bool>>(false);
  DecodePool pool;
  std::wstring error;
  ASSERT_TRUE(pool.Start(2, [gate](std::wstring&) { return std::make_unique<GatedDecoder>(gate); }, error));
  Framebuffer fb;
  fb.Resize(16, 8);
  { auto lock = fb.Lock(); fb.TakeDirty(); }
  std::vector<std::vector<std::uint8_t>> jpegs = {FakeJpeg(8, 8, 50, 0, 0), FakeJpeg(8, 8, 60, 0, 0)};
  const auto refs = Refs(jpegs, {{0, 0}, {1, 0}});
  // Apply runs on its own thread because it blocks until the gate opens.
  std::thread picture([&] { pool.Apply(fb, refs, 8, 8); });
  // While the decoders wait, the window's lock is free at once and the picture is unchanged.
  for (int i = 0; i < 5; ++i) {
    const auto before = std::chrono::steady_clock::now();
    {
      auto lock = fb.Lock();
      // Nothing is dirty and no pixel changed while decoding is held, so placed tiles stay unseen
      // until the whole frame is published.
      EXPECT_TRUE(fb.TakeDirty().Empty());
      EXPECT_EQ(Pixel(fb, 0, 0)[0], Framebuffer::kClearByte);
      EXPECT_EQ(Pixel(fb, 15, 7)[0], Framebuffer::kClearByte);
    }
    // The 50 ms bound shows the framebuffer lock is not held while decoders wait.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *gate = true;
  picture.join();
  auto lock = fb.Lock();
  // Both tiles were published together as one rectangle covering the whole 16x8 picture.
  EXPECT_EQ(fb.dirty(), (DirtyRect{0, 0, 16, 8}));
  EXPECT_EQ(Pixel(fb, 0, 0)[0], 50);
  EXPECT_EQ(Pixel(fb, 15, 7)[0], 60);
}

}  // namespace
}  // namespace tvx
