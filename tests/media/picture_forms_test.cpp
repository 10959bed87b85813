// The extended picture's forms end to end: encode a rectangle, carry it through the wire payload,
// decode it into another picture; and a hostile host's messages, each a clean error that writes
// nothing outside the rectangle it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/changed_bounds.h"
#include "media/lossless_codec.h"
#include "media/picture_copy.h"
#include "media/picture_form_decoder.h"
#include "media/picture_form_encoder.h"
#include "media/scroll_finder.h"
#include "media/synthetic_source.h"
#include "media/tile_classifier.h"

namespace tvx {
namespace {

// A B, G, R, A picture owned by the test.
struct Picture {
  // Four bytes per pixel with a stride of width * 4. Every byte, alpha included, starts as fill.
  // The std::size_t cast does the size arithmetic in size_t rather than 32-bit unsigned.
  Picture(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) : width(w), height(h), bytes(std::size_t{w} * h * 4, fill) {}
  PixelView view() { return {bytes.data(), width, height, width * 4}; }
  ConstPixelView cview() const { return {bytes.data(), width, height, width * 4}; }
  // No bounds check: callers keep x below width and y below height.
  std::uint8_t* At(std::uint32_t x, std::uint32_t y) { return bytes.data() + (std::size_t{y} * width + x) * 4; }
  // The low byte of rgb goes to byte 0, then bytes 1 and 2, and alpha is forced to 255. For
  // example 0x3366CC is stored as CC, 66, 33, FF.
  void Set(std::uint32_t x, std::uint32_t y, std::uint32_t rgb) {
    std::uint8_t* p = At(x, y);
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
    p[3] = 255;
  }
  // r must lie inside the picture, because Set does not check.
  void Fill(const PixelRect& r, std::uint32_t rgb) {
    for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
      for (std::uint32_t x = r.x; x < r.x + r.width; ++x) Set(x, y, rgb);
  }
  std::uint32_t width, height;
  std::vector<std::uint8_t> bytes;
};

// Duplicate must succeed before frames are acquired. Each AcquireFrame call moves the workload on,
// and the picture's bytes are then replaced by the source's image.
Picture Synthetic(SyntheticWorkload workload, std::uint32_t frames, std::uint32_t w = 1366, std::uint32_t h = 768) {
  SyntheticOptions options;
  options.width = w;
  options.height = h;
  options.workload = workload;
  SyntheticSource source(options);
  CaptureMode mode;
  EXPECT_EQ(source.Duplicate(mode), capture_code::kOk);
  FrameInfo info;
  for (std::uint32_t i = 0; i < frames; ++i) source.AcquireFrame(0, info);
  Picture p(w, h);
  p.bytes = source.image();
  return p;
}

// Only bytes 0 to 2 are compared, so alpha differences are ignored. Both pictures must cover r.
bool SameRgb(const Picture& a, const Picture& b, const PixelRect& r) {
  for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
    for (std::uint32_t x = r.x; x < r.x + r.width; ++x) {
      const std::uint8_t* p = a.bytes.data() + (std::size_t{y} * a.width + x) * 4;
      const std::uint8_t* q = b.bytes.data() + (std::size_t{y} * b.width + x) * 4;
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) return false;
    }
  return true;
}

// Mean squared error over three channels, turned into decibels. For example, an error of 1 gives
// 10 * log10(65025), about 48.1 dB. Identical pixels give 99 rather than infinity.
double Psnr(const Picture& a, const Picture& b, const PixelRect& r) {
  double sum = 0;
  for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
    for (std::uint32_t x = r.x; x < r.x + r.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.bytes[(std::size_t{y} * a.width + x) * 4 + c]) - b.bytes[(std::size_t{y} * b.width + x) * 4 + c];
        sum += d * d;
      }
  const double mse = sum / (double(r.Area()) * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Every pixel outside `inside` equal in the two pictures (alpha included).
bool UntouchedOutside(const Picture& before, const Picture& after, const PixelRect& inside) {
  // All four bytes are compared. An empty inside rectangle therefore compares the whole picture.
  for (std::uint32_t y = 0; y < before.height; ++y)
    for (std::uint32_t x = 0; x < before.width; ++x) {
      const bool in = x >= inside.x && x < inside.x + inside.width && y >= inside.y && y < inside.y + inside.height;
      if (in) continue;
      if (std::memcmp(before.bytes.data() + (std::size_t{y} * before.width + x) * 4,
                      after.bytes.data() + (std::size_t{y} * after.width + x) * 4, 4) != 0)
        return false;
    }
  return true;
}

class PictureFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring error;
    encoder_ = PictureFormEncoder::Create(error);
    ASSERT_TRUE(encoder_) << error;
  }
  // Sends the tables of `settings` to the decoder's slot 0.
  void SendTables(PictureFormDecoder& decoder, const EncodeSettings& settings) {
    std::vector<std::uint8_t> tables;
    ASSERT_TRUE(encoder_->JpegTablesFor(settings, tables));
    const Bytes payload = Encode(JpegTables{0, tables});
    JpegTables parsed;
    ASSERT_TRUE(Decode(payload, parsed));
    std::wstring error;
    ASSERT_TRUE(decoder.LoadTables(parsed, error)) << error;
  }
  // Encodes each rectangle of `source`, carries them in one rects payload and draws them into `out`.
  void RoundTrip(const Picture& source, const std::vector<PixelRect>& rects, const EncodeSettings& settings,
                 bool lossyAllowed, Picture& out, std::vector<EncodedRect>& encoded) {
    // A new decoder on each call, so tables or state from an earlier round trip never carry over.
    PictureFormDecoder decoder;
    SendTables(decoder, settings);
    PictureRectsBuilder builder(7);
    encoded.resize(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) {
      ASSERT_TRUE(encoder_->Encode(source.cview(), rects[i], settings, lossyAllowed, encoded[i]));
      // Entry(0) makes each rectangle refer to table slot 0, which was loaded just above.
      ASSERT_TRUE(builder.Add(encoded[i].Entry(0)));
    }
    const Bytes payload = builder.Take();
    PictureRects parsed;
    ASSERT_TRUE(Decode(payload, parsed));
    EXPECT_EQ(parsed.turn, 7u);
    ASSERT_EQ(parsed.rects.size(), rects.size());
    std::wstring error;
    // Pixels of out outside the rectangles keep whatever they held before.
    ASSERT_TRUE(decoder.ApplyRects(parsed, out.view(), error)) << error;
  }
  std::unique_ptr<PictureFormEncoder> encoder_;
};

// The expected kinds by colour count: 1 is Solid, 2 to 16 Palette, 17 to 256 LowColour, and more
// than 256 Photo.
TEST(TileClassifierTest, CountsColoursAsFarAsTheChoiceNeeds) {
  struct Case {
    const char* name;
    std::uint32_t colours;  // distinct colours painted in stripes
    TileClass kind;
  };
  for (const Case c : {Case{"one", 1, TileClass::Solid}, Case{"two", 2, TileClass::Palette},
                       Case{"sixteen", 16, TileClass::Palette}, Case{"seventeen", 17, TileClass::LowColour},
                       Case{"256", 256, TileClass::LowColour}, Case{"257", 257, TileClass::Photo},
                       Case{"many", 5000, TileClass::Photo}}) {
    SCOPED_TRACE(c.name);
    Picture p(128, 128);
    // Pixel i gets colour index i mod colours times 0x010203, so index 0 is black and index 1 is
    // 0x010203, which the palette check below expects at palette[1].
    for (std::uint32_t i = 0; i < 128u * 128u; ++i) p.Set(i % 128, i / 128, (i % c.colours) * 0x010203u);
    p.bytes[3] = 7;  // alpha does not count as a colour
    const TileColours found = ClassifyTile(p.cview(), {0, 0, 128, 128});
    EXPECT_EQ(found.kind, c.kind);
    // The exact count is checked only for the kinds other than Photo.
    if (c.kind != TileClass::Photo) {
      EXPECT_EQ(found.count, c.colours);
    }
    if (c.kind == TileClass::Palette) {
      EXPECT_EQ(found.palette[1], 0x010203u);
    }
  }
  // Only the rectangle is looked at.
  Picture p(64, 64);
  // The left half becomes red and the right half stays all-zero bytes. The first rectangle lies
  // wholly in the zero half, so it is Solid; the second spans columns 31 and 32, so it has two
  // colours.
  p.Fill({0, 0, 32, 64}, 0xFF0000);
  EXPECT_EQ(ClassifyTile(p.cview(), {32, 0, 32, 64}).kind, TileClass::Solid);
  EXPECT_EQ(ClassifyTile(p.cview(), {31, 0, 2, 1}).kind, TileClass::Palette);
}

TEST_F(PictureFormsTest, HandMadeRectanglesTakeTheirFormAndComeBackExactly) {
  Picture src(300, 200);
  src.Fill({0, 0, 300, 200}, 0xF0F0F0);
  // Text: two colours.
  for (std::uint32_t y = 10; y < 40; ++y)
    for (std::uint32_t x = 10; x < 140; ++x)
      if ((x * 7 + y * 3) % 11 < 3) src.Set(x, y, 0x202020);
  // Icons: 12 colours.
  for (std::uint32_t y = 50; y < 90; ++y)
    for (std::uint32_t x = 0; x < 129; ++x) src.Set(x, y, ((x / 5 + y / 7) % 12) * 0x101010);
  // Sharp-edged user interface pieces in 40 colours: beyond a palette, where JPEG would blur.
  for (std::uint32_t y = 100; y < 200; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) src.Set(x, y, ((x / 3 * 7 + y / 5 * 13) % 40) * 0x050607u);
  // A glyph-sized patch of two colours with no repeats: its 8 packed bytes do not shrink.
  for (std::uint32_t i = 0, bits = 0x9E3779B9u; i < 64; ++i, bits = bits * 1103515245u + 12345u)
    if ((bits >> 16) & 1) src.Set(220 + i % 8, 120 + i / 8, 0x202020);
  struct Case {
    const char* name;
    PixelRect rect;
    PictureForm form;
  };
  const Case cases[] = {
      {"a glyph", {220, 120, 8, 8}, PictureForm::PaletteBits},
      {"solid", {150, 0, 150, 100}, PictureForm::Solid},      {"one pixel", {299, 199, 1, 1}, PictureForm::Solid},
      {"text", {10, 10, 130, 30}, PictureForm::Palette},       {"icons", {0, 50, 129, 40}, PictureForm::Palette},
      {"text, odd width", {13, 11, 3, 17}, PictureForm::Palette}, {"forty colours", {0, 100, 200, 100}, PictureForm::Lossless},
  };
  // Quality 62 with 4:2:0 off. The quality is the value checked later as jpegQuality.
  const EncodeSettings settings{62, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every byte is prefilled with 0x55, so a fresh 0x55 picture shows anything written outside
    // the rectangle.
    Picture out(300, 200, 0x55);
    std::vector<EncodedRect> encoded;
    RoundTrip(src, {c.rect}, settings, true, out, encoded);
    EXPECT_EQ(encoded[0].form, c.form);
    // Exact even though lossy output is allowed, because none of these cases takes the JPEG form.
    EXPECT_TRUE(encoded[0].exact);
    EXPECT_TRUE(SameRgb(src, out, c.rect));
    EXPECT_TRUE(UntouchedOutside(Picture(300, 200, 0x55), out, c.rect));
    // For example the 8 x 8 glyph is 64 pixels, and its encoding must be under 64 bytes. Solid
    // rectangles are not checked.
    if (c.form != PictureForm::Solid) {
      EXPECT_LT(encoded[0].data.size(), c.rect.Area()) << "not smaller than 1 byte/pixel";
    }
  }
}

TEST_F(PictureFormsTest, EveryTileOfADesktopDecodesExactlyOrWithinTheJpegFloor) {
  struct Case {
    const char* name;
    SyntheticWorkload workload;
    std::uint32_t frames;
    bool sub420;
    double floorDb;
  };
  for (const Case c : {Case{"desktop 4:4:4", SyntheticWorkload::Static, 1, false, 24.0},
                       Case{"video 4:2:0", SyntheticWorkload::Video, 3, true, 22.0},
                       Case{"video 4:4:4", SyntheticWorkload::Video, 2, false, 24.0}}) {
    SCOPED_TRACE(c.name);
    const Picture src = Synthetic(c.workload, c.frames);
    std::vector<PixelRect> tiles;
    // 128-pixel tiles clipped at the edges: 1366 = 10 * 128 + 86, so the last column is 86 wide,
    // and 768 is exactly 6 rows, giving 66 tiles.
    for (std::uint32_t y = 0; y < src.height; y += 128)
      for (std::uint32_t x = 0; x < src.width; x += 128)
        tiles.push_back({x, y, std::min(128u, src.width - x), std::min(128u, src.height - y)});
    Picture out(src.width, src.height);
    std::vector<EncodedRect> encoded;
    RoundTrip(src, tiles, EncodeSettings{62, c.sub420}, true, out, encoded);
    double worst = 99;
    // Counts indexed by the form's enum value, for values 0 to 5.
    int forms[6] = {};
    for (const EncodedRect& e : encoded) {
      ++forms[static_cast<int>(e.form)];
      // Exact tiles must match RGB for RGB. Lossy tiles only add to the worst PSNR, which must
      // stay above the floor for this case.
      if (e.exact) {
        EXPECT_TRUE(SameRgb(src, out, e.rect)) << e.rect.x << "," << e.rect.y;
      } else {
        worst = std::min(worst, Psnr(src, out, e.rect));
      }
    }
    EXPECT_GT(worst, c.floorDb);
    EXPECT_GT(forms[static_cast<int>(PictureForm::Solid)], 0);
    EXPECT_GT(forms[static_cast<int>(PictureForm::Jpeg)], 0);
  }
}

TEST_F(PictureFormsTest, LargerJpegBlocksAndRefinementsRoundTrip) {
  const Picture src = Synthetic(SyntheticWorkload::Video, 2);
  // A block of 3 x 2 tiles inside the video window, and the same area refined losslessly.
  const PixelRect block = BlockPixels({5, 1, 3, 2}, 128, src.width, src.height);
  ASSERT_EQ(block, (PixelRect{640, 128, 384, 256}));
  Picture out(src.width, src.height);
  std::vector<EncodedRect> encoded;
  RoundTrip(src, {block}, EncodeSettings{62, false}, true, out, encoded);
  EXPECT_EQ(encoded[0].form, PictureForm::Jpeg);
  EXPECT_GT(Psnr(src, out, block), 24.0);
  // out still holds the JPEG result from the call above, so the exact match shows the lossless
  // pass wrote over every pixel of the block.
  RoundTrip(src, {block}, EncodeSettings{62, false}, false, out, encoded);
  EXPECT_EQ(encoded[0].form, PictureForm::Lossless);
  EXPECT_TRUE(SameRgb(src, out, block));
}

TEST_F(PictureFormsTest, SharedTablesLeaveTheTablesOutOfEveryRectangle) {
  const Picture src = Synthetic(SyntheticWorkload::Video, 2);
  std::vector<std::uint8_t> tables;
  ASSERT_TRUE(encoder_->JpegTablesFor(EncodeSettings{62, false}, tables));
  // Looks for a 0xFF byte followed by the marker byte anywhere in the buffer.
  auto has = [](const std::vector<std::uint8_t>& b, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == marker) return true;
    return false;
  };
  EXPECT_TRUE(has(tables, 0xDB));   // quantisation
  EXPECT_TRUE(has(tables, 0xC4));   // Huffman
  EXPECT_FALSE(has(tables, 0xDA));  // no image
  EncodedRect e;
  ASSERT_TRUE(encoder_->Encode(src.cview(), {768, 128, 128, 128}, EncodeSettings{62, false}, true, e));
  ASSERT_EQ(e.form, PictureForm::Jpeg);
  // The rectangle carries its scan but neither table, so it can be decoded only through a slot
  // already loaded with the tables.
  EXPECT_FALSE(has(e.data, 0xDB));
  EXPECT_FALSE(has(e.data, 0xC4));
  EXPECT_TRUE(has(e.data, 0xDA));
  EXPECT_EQ(e.jpegQuality, 62u);
  // The same settings give the same tables (every worker's rectangles share them).
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(encoder_->JpegTablesFor(EncodeSettings{62, false}, again));
  EXPECT_EQ(again, tables);
}

TEST(PictureCopyTest, MovesLikeAScrollInEveryDirection) {
  struct Case {
    const char* name;
    CopyRect copy;
  };
  // Each CopyRect is a source x and y plus a destination rectangle. "up" reads rows 20 to 59 into
  // rows 4 to 43, so source and destination overlap.
  for (const Case& c : {Case{"up", {10, 20, {10, 4, 50, 40}}}, Case{"down", {10, 4, {10, 20, 50, 40}}},
                        Case{"left", {12, 8, {2, 8, 60, 30}}}, Case{"right", {2, 8, {12, 8, 60, 30}}},
                        Case{"apart", {0, 0, {70, 50, 10, 10}}}, Case{"onto itself", {5, 5, {5, 5, 20, 20}}}}) {
    SCOPED_TRACE(c.name);
    Picture p(80, 60);
    // A multiplicative hash makes neighbouring pixels differ, so a row or column that lands in the
    // wrong place is caught.
    for (std::uint32_t i = 0; i < 80 * 60; ++i) p.Set(i % 80, i / 80, i * 2654435761u);
    const Picture before = p;
    ApplyCopy(p.view(), c.copy);
    const PixelRect& d = c.copy.destination;
    // Each destination row is compared with the source row as it was before the copy, so a copy in
    // the wrong order that reads rows it has already overwritten fails.
    for (std::uint32_t y = 0; y < d.height; ++y)
      ASSERT_EQ(std::memcmp(p.At(d.x, d.y + y), before.bytes.data() + ((c.copy.sourceY + y) * 80 + c.copy.sourceX) * 4, d.width * 4), 0) << y;
    EXPECT_TRUE(UntouchedOutside(before, p, d));
  }
}

TEST(PictureCopyTest, ChecksEveryCopyBeforeAnyIsApplied) {
  struct Case {
    const char* name;
    std::vector<CopyRect> copies;
    bool ok;
  };
  // On a 100 x 100 picture: 90 + 11 and 95 + 6 both reach 101. In the wrap case 0xFFFFFFF0 + 0x20
  // overflows 32 bits to 0x10, which looks in range, yet the copy must still be refused. The
  // overlapping destinations share pixel (19, 19).
  const Case cases[] = {
      {"two apart", {{0, 10, {0, 0, 20, 10}}, {40, 10, {40, 0, 20, 10}}}, true},
      {"source overlaps destination", {{0, 16, {0, 0, 100, 84}}}, true},
      {"destination past the right", {{0, 0, {90, 0, 11, 5}}}, false},
      {"source past the bottom", {{0, 95, {0, 0, 10, 6}}}, false},
      {"empty", {{0, 0, {0, 0, 0, 5}}}, false},
      {"wraps around", {{0, 0, {0xFFFFFFF0u, 0, 0x20, 5}}}, false},
      {"destinations overlap", {{0, 50, {0, 0, 20, 20}}, {50, 50, {19, 19, 5, 5}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring error;
    EXPECT_EQ(CheckCopies(c.copies, 100, 100, error), c.ok);
    // The error text is empty exactly when the copies are accepted.
    EXPECT_EQ(error.empty(), c.ok);
  }
}

// Text lines of 16 rows (9 of random dots, the rest blank) in columns 20..219 of rows top..bottom,
// as they look scrolled up by `shift` rows; `seed` picks the dots.
void PaintLines(Picture& p, std::uint32_t top, std::uint32_t bottom, std::int32_t shift, std::uint32_t seed) {
  // Row y shows text line y + shift, so a positive shift looks like text scrolled up. For example,
  // with shift 16 row 10 shows what row 26 showed unshifted. Only lines whose line mod 16 is 3 to
  // 11 carry ink, on roughly one pixel in four.
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint32_t line = static_cast<std::uint32_t>(static_cast<std::int32_t>(y) + shift);
    for (std::uint32_t x = 20; x < 220; ++x) {
      std::uint32_t h = (line * 977u + x * 131u + seed) * 2654435761u;
      h ^= h >> 13;
      const bool ink = line % 16 >= 3 && line % 16 < 12 && (h & 3) == 0;
      p.Set(x, y, ink ? 0x202020 : 0xFAFAFA);
    }
  }
}

TEST(ScrollFinderTest, FindsTheRowsThatMovedAndNothingElse) {
  constexpr std::uint32_t kFresh = 0x3366CC;  // what scrolls in: seen nowhere before
  struct Case {
    const char* name;
    std::int32_t move;  // rows the text moved up (negative: down)
    PixelRect region;   // where the pixels changed
    bool noise;         // the region shows other text instead
    std::optional<CopyRect> expected;
  };
  const PixelRect area{20, 10, 200, 180};
  const Case cases[] = {
      {"up a line", 16, area, false, CopyRect{20, 26, {20, 10, 200, 164}}},
      {"down five rows", -5, area, false, CopyRect{20, 10, {20, 15, 200, 175}}},
      {"other text", 16, area, true, std::nullopt},
      {"too few rows to be worth it", 16, {20, 10, 200, 40}, false, std::nullopt},
      {"a region outside the picture", 16, {20, 10, 200, 191}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture shown(240, 200, 0);
    PaintLines(shown, 0, 200, 0, 1);
    Picture current = shown;
    const PixelRect& r = c.region;
    // Clamped at 200 so that the region past the picture is painted only inside it.
    const std::uint32_t bottom = std::min(r.y + r.height, 200u);
    PaintLines(current, r.y, bottom, c.move, c.noise ? 2 : 1);
    const std::uint32_t fresh = static_cast<std::uint32_t>(c.move > 0 ? c.move : -c.move);
    // The band that scrolled in is at the bottom for an upward move and at the top for a downward
    // one, |move| rows tall.
    current.Fill({20, c.move > 0 ? bottom - fresh : r.y, 200, fresh}, kFresh);
    ScrollFinder finder;
    const std::optional<CopyRect> found = finder.Find(current.cview(), shown.cview(), r);
    EXPECT_EQ(found, c.expected);
    if (found) {
      // The copy explains those rows exactly.
      Picture moved = shown;
      ApplyCopy(moved.view(), *found);
      // Applying the copy that was found to the shown picture must reproduce the current pixels
      // exactly in the destination.
      EXPECT_TRUE(SameRgb(moved, current, found->destination));
    }
  }
  // Only the longest run of moved rows is taken: a band redrawn in between cuts it, and rows whose
  // source would lie below the picture end it.
  Picture shown(240, 200, 0);
  PaintLines(shown, 0, 200, 0, 1);
  Picture current = shown;
  // Rows 10 to 189 scroll up by 16 and rows 60 to 69 are then repainted. Above the band, rows 10
  // to 59 make a run of 50. Below it, only rows 70 to 183 have a source above row 200, a run of
  // 114 from source row 86, so that run is taken.
  PaintLines(current, 10, 190, 16, 1);
  current.Fill({20, 60, 200, 10}, kFresh);
  ScrollFinder finder;
  EXPECT_EQ(finder.Find(current.cview(), shown.cview(), area), (CopyRect{20, 86, {20, 70, 200, 114}}));
  // Pictures of different sizes have nothing in common.
  Picture other(240, 199, 0);
  // The shown picture is 199 rows against 200.
  EXPECT_EQ(finder.Find(current.cview(), other.cview(), area), std::nullopt);
}

TEST(ChangedBoundsTest, FindsTheSmallestRectangleThatChanged) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
    PixelRect area;
    PixelRect expected;
  };
  // "a caret and a glyph" spans x 10 to 17 and y 20 to 35, which is 8 by 16. The offset case spans
  // x 70 to 90 and y 66 to 100, which is 21 by 35. Changes outside the area give the empty
  // rectangle.
  const Case cases[] = {
      {"nothing", {}, {0, 0, 128, 128}, {}},
      {"one pixel", {{40, 50}}, {0, 0, 128, 128}, {40, 50, 1, 1}},
      {"a caret and a glyph", {{10, 20}, {10, 35}, {17, 22}}, {0, 0, 128, 128}, {10, 20, 8, 16}},
      {"corners", {{0, 0}, {127, 127}}, {0, 0, 128, 128}, {0, 0, 128, 128}},
      {"outside the area", {{5, 5}}, {64, 64, 64, 64}, {}},
      {"inside an offset area", {{70, 100}, {90, 66}}, {64, 64, 64, 64}, {70, 66, 21, 35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture shown(128, 128, 200);
    Picture now = shown;
    // Only the lowest bit of byte 1 flips, the smallest change that still counts.
    for (auto [x, y] : c.changed) now.At(x, y)[1] ^= 1;
    now.At(3, 3)[3] = 0;  // alpha is not a change
    EXPECT_EQ(ChangedBounds(now.cview(), shown.cview(), c.area), c.expected);
  }
}

TEST(TileBlockTest, JoinsAdjacentTilesIntoRectangles) {
  auto set = [](std::initializer_list<std::uint32_t> tiles) {
    TileSet s;
    for (auto t : tiles) s.set(t);
    return s;
  };
  struct Case {
    const char* name;
    TileSet tiles;
    std::uint32_t maxTiles;
    std::vector<TileBlock> expected;
  };
  // A 4 x 3 grid: index = row * 4 + column.
  const Case cases[] = {
      {"none", set({}), 8, {}},
      {"one", set({5}), 8, {{1, 1, 1, 1}}},
      {"a square", set({1, 2, 5, 6}), 8, {{1, 0, 2, 2}}},
      {"an L", set({0, 4, 5}), 8, {{0, 0, 1, 2}, {1, 1, 1, 1}}},
      {"capped", set({0, 1, 2, 3}), 3, {{0, 0, 3, 1}, {3, 0, 1, 1}}},
      {"all", set({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 8, {{0, 0, 4, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tile index is row * 4 + column, and blocks are x, y, width and height in tiles. The L is
    // tiles 0 and 4 in column 0 plus tile 5, giving a 1 x 2 block and a 1 x 1 block. A cap of 3
    // splits a row of four into 3 and 1.
    EXPECT_EQ(PlanTileBlocks(c.tiles, 4, 3, c.maxTiles), c.expected);
  }
  // Tile (3, 2) starts at pixel 384, 256; it is clipped to 500 - 384 = 116 by 300 - 256 = 44. Tile
  // column 4 starts at 512, which is past 500, so that block is empty.
  EXPECT_EQ(BlockPixels({3, 2, 1, 1}, 128, 500, 300), (PixelRect{384, 256, 116, 44}));
  EXPECT_TRUE(BlockPixels({4, 0, 1, 1}, 128, 500, 300).Empty());
}

// A hostile host: each message must fail cleanly, draw nothing outside the rectangle it names and
// leave the decoder usable.
TEST_F(PictureFormsTest, HostileMessagesAreCleanErrors) {
  std::vector<std::uint8_t> deflated;
  // Every call reuses the same buffer and returns a copy of it, so the earlier results stay as
  // they were.
  auto zlibOf = [&](std::vector<std::uint8_t> raw) {
    EXPECT_TRUE(Deflate(raw, 6, deflated));
    return deflated;
  };
  const std::vector<std::uint8_t> twoColours = {0, 0, 0, 255, 255, 255};
  std::vector<std::uint8_t> paletteOk = twoColours;
  {
    // 16 pixels at 1 bit make 2 bytes per row, 16 bytes for 8 rows. 0xAA alternates indices 1 and
    // 0 starting at the high bit, which the checks after each case rely on.
    auto z = zlibOf(std::vector<std::uint8_t>(2 * 8, 0xAA));  // 16 x 8 pixels, 1 bit each
    paletteOk.insert(paletteOk.end(), z.begin(), z.end());
  }
  std::vector<std::uint8_t> badIndex = {0, 0, 0, 9, 9, 9, 255, 255, 255};  // 3 colours, 2 bits: index 3 is out
  {
    // 0x1B packs the 2-bit indices 0, 1, 2, 3. A palette of three colours has no index 3.
    auto z = zlibOf(std::vector<std::uint8_t>(4 * 8, 0x1B));  // indices 0, 1, 2, 3
    badIndex.insert(badIndex.end(), z.begin(), z.end());
  }
  std::vector<std::uint8_t> tooLong = twoColours;
  {
    auto z = zlibOf(std::vector<std::uint8_t>(2 * 8 + 1, 0));
    tooLong.insert(tooLong.end(), z.begin(), z.end());
  }
  // The same indices packed as they are: 16 x 8 pixels at 1 bit are exactly 16 bytes.
  std::vector<std::uint8_t> bitsShort = twoColours;
  // Without compression, 16 x 8 one-bit indices need exactly 16 bytes; these give 15 and then 17.
  bitsShort.insert(bitsShort.end(), 2 * 8 - 1, 0xAA);
  std::vector<std::uint8_t> bitsLong = twoColours;
  bitsLong.insert(bitsLong.end(), 2 * 8 + 1, 0xAA);
  std::vector<std::uint8_t> bitsBadIndex = {0, 0, 0, 9, 9, 9, 255, 255, 255};
  bitsBadIndex.insert(bitsBadIndex.end(), 4 * 8, 0x1B);
  // 50 times the 384 bytes that a 16 x 8 tile needs at 3 bytes per pixel. The next stream is 383
  // bytes, one short.
  const std::vector<std::uint8_t> losslessBomb = zlibOf(std::vector<std::uint8_t>(16 * 8 * 3 * 50, 7));
  const std::vector<std::uint8_t> losslessShort = zlibOf(std::vector<std::uint8_t>(16 * 8 * 3 - 1, 7));
  std::vector<std::uint8_t> brokenStream = zlibOf(std::vector<std::uint8_t>(16 * 8 * 3, 7));
  // A byte in the middle is damaged and the last four bytes are cut off.
  brokenStream[brokenStream.size() / 2] ^= 0x5A;
  brokenStream.resize(brokenStream.size() - 4);

  const Picture video = Synthetic(SyntheticWorkload::Video, 2);
  std::vector<std::uint8_t> tables;
  ASSERT_TRUE(encoder_->JpegTablesFor(EncodeSettings{62, false}, tables));
  EncodedRect jpeg;
  // One 16 x 8 JPEG rectangle, used both for the wrong-size, wrong-slot and no-tables cases and,
  // cut in half, for the truncated case.
  ASSERT_TRUE(encoder_->Encode(video.cview(), {768, 128, 16, 8}, EncodeSettings{62, false}, true, jpeg));
  ASSERT_EQ(jpeg.form, PictureForm::Jpeg);
  std::vector<std::uint8_t> jpegCut(jpeg.data.begin(), jpeg.data.begin() + jpeg.data.size() / 2);
  std::vector<std::uint8_t> garbage(300, 0xFF);

  struct Case {
    const char* name;
    PictureRect rect;
    bool sendTables;
  };
  // The sixth field is the colour count for the palette forms and the table slot for JPEG.
  auto R = [](std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, PictureForm f, std::uint8_t p,
              const std::vector<std::uint8_t>& d) { return PictureRect{x, y, w, h, f, p, d}; };
  const std::vector<std::uint8_t> bgr = {1, 2, 3};
  // On the 64 x 64 framebuffer, 60 + 16 is past the right edge and 65 rows are past the bottom. "a
  // palette of one colour" claims one colour but carries two, and "palette colours cut short"
  // claims 16 colours, 48 bytes, but carries only 6.
  const Case cases[] = {
      {"a rectangle past the right edge", R(60, 0, 16, 8, PictureForm::Solid, 0, bgr), true},
      {"a block bigger than the grid", R(0, 0, 64, 65, PictureForm::Solid, 0, bgr), true},
      {"an empty rectangle", R(0, 0, 0, 8, PictureForm::Solid, 0, bgr), true},
      {"an unknown form", R(8, 8, 16, 8, static_cast<PictureForm>(9), 0, bgr), true},
      {"a palette index out of range", R(8, 8, 16, 8, PictureForm::Palette, 3, badIndex), true},
      {"a palette of one colour", R(8, 8, 16, 8, PictureForm::Palette, 1, paletteOk), true},
      {"packed indices one byte short", R(8, 8, 16, 8, PictureForm::PaletteBits, 2, bitsShort), true},
      {"packed indices one byte long", R(8, 8, 16, 8, PictureForm::PaletteBits, 2, bitsLong), true},
      {"a packed palette index out of range", R(8, 8, 16, 8, PictureForm::PaletteBits, 3, bitsBadIndex), true},
      {"palette colours cut short", R(8, 8, 16, 8, PictureForm::Palette, 16, twoColours), true},
      {"palette indices past the rectangle", R(8, 8, 16, 8, PictureForm::Palette, 2, tooLong), true},
      {"a lossless stream that expands past the tile", R(8, 8, 16, 8, PictureForm::Lossless, 0, losslessBomb), true},
      {"a lossless stream one byte short", R(8, 8, 16, 8, PictureForm::Lossless, 0, losslessShort), true},
      {"a broken lossless stream", R(8, 8, 16, 8, PictureForm::Lossless, 0, brokenStream), true},
      {"JPEG tables never sent", R(8, 8, 16, 8, PictureForm::Jpeg, 0, jpeg.data), false},
      {"JPEG in a slot that does not exist", R(8, 8, 16, 8, PictureForm::Jpeg, 9, jpeg.data), true},
      {"JPEG of another size", R(8, 8, 16, 16, PictureForm::Jpeg, 0, jpeg.data), true},
      {"JPEG cut short", R(8, 8, 16, 8, PictureForm::Jpeg, 0, jpegCut), true},
      {"JPEG that is garbage", R(8, 8, 16, 8, PictureForm::Jpeg, 0, garbage), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureFormDecoder decoder;
    std::wstring error;
    if (c.sendTables) {
      ASSERT_TRUE(decoder.LoadTables(JpegTables{0, tables}, error)) << error;
    }
    Picture fb(64, 64, 0x33);
    const Picture before = fb;
    PictureRectsBuilder builder(1);
    ASSERT_TRUE(builder.Add(c.rect));
    const Bytes payload = builder.Take();
    PictureRects parsed;
    ASSERT_TRUE(Decode(payload, parsed));
    EXPECT_FALSE(decoder.ApplyRects(parsed, fb.view(), error));
    EXPECT_FALSE(error.empty());
    const PixelRect named{c.rect.x, c.rect.y, c.rect.width, c.rect.height};
    // A rectangle that fits the framebuffer may have been partly written. One that does not fit
    // must leave every pixel as it was, which the empty rectangle checks.
    EXPECT_TRUE(UntouchedOutside(before, fb, fb.view().Holds(named) ? named : PixelRect{}));
    // The decoder still works afterwards.
    PictureRects good;
    // The same decoder then draws a good palette rectangle at the origin. Index 1 (255) lands at
    // pixel 0 and index 0 (0) at pixel 1.
    good.rects.push_back(R(0, 0, 16, 8, PictureForm::Palette, 2, paletteOk));
    error.clear();
    EXPECT_TRUE(decoder.ApplyRects(good, fb.view(), error)) << error;
    EXPECT_EQ(fb.At(0, 0)[0], 255);
    EXPECT_EQ(fb.At(1, 0)[0], 0);
  }
}

TEST_F(PictureFormsTest, HostileCopiesAndTablesAreCleanErrors) {
  struct Case {
    const char* name;
    std::vector<PictureCopy> copies;
  };
  // Fields are read here as source x, y, destination x, y, width and height. In the first two
  // cases 60 + 8 passes 64. The overlapping pair shares 8 by 8 destination pixels. In the last
  // case a valid copy comes before one at 0xFFFF.
  const Case cases[] = {
      {"a copy outside the framebuffer", {{0, 0, 60, 0, 8, 8}}},
      {"a source outside the framebuffer", {{0, 60, 0, 0, 8, 8}}},
      {"overlapping copies", {{0, 32, 0, 0, 16, 16}, {32, 32, 8, 8, 16, 16}}},
      {"a good copy then a bad one", {{0, 32, 0, 0, 16, 16}, {0, 0, 0xFFFF, 0xFFFF, 16, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureFormDecoder decoder;
    Picture fb(64, 64);
    for (std::uint32_t i = 0; i < 64 * 64; ++i) fb.Set(i % 64, i / 64, i * 40503u);
    const Picture before = fb;
    PictureCopies parsed;
    ASSERT_TRUE(Decode(Encode(PictureCopies{3, c.copies}), parsed));
    std::wstring error;
    EXPECT_FALSE(decoder.ApplyCopies(parsed, fb.view(), error));
    EXPECT_FALSE(error.empty());
    // The check is all or nothing: a valid copy listed before a refused one is not applied either.
    EXPECT_EQ(fb.bytes, before.bytes) << "nothing is copied when any copy is refused";
  }
  // Tables: a full image is not a tables-only stream, garbage is unreadable; the slot then has none.
  const Picture video = Synthetic(SyntheticWorkload::Video, 2);
  EncodedRect jpeg;
  ASSERT_TRUE(encoder_->Encode(video.cview(), {768, 128, 16, 8}, EncodeSettings{62, false}, true, jpeg));
  PictureFormDecoder decoder;
  std::wstring error;
  // A full image is refused as tables. Slot 1 then holds no tables, so the rectangle below that
  // uses slot 1 must fail.
  EXPECT_FALSE(decoder.LoadTables(JpegTables{1, jpeg.data}, error));
  const std::vector<std::uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x07};
  EXPECT_FALSE(decoder.LoadTables(JpegTables{2, garbage}, error));
  // Slot 9 does not exist, so the load is refused whatever the data.
  EXPECT_FALSE(decoder.LoadTables(JpegTables{9, garbage}, error));
  Picture fb(256, 128);
  PictureRects rects;
  rects.rects.push_back({100, 40, 16, 8, PictureForm::Jpeg, 1, jpeg.data});
  error.clear();
  EXPECT_FALSE(decoder.ApplyRects(rects, fb.view(), error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tvx
