// Palette reduction, masks, packed rows, 32-bit conversion and strips of pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "bmp_fields.h"
#include "imaging/bitmap.h"

namespace seal::imaging {
namespace {

using test::Colors;
using test::Hex;
using test::kNothingThrown;
using test::ThrownText;

// Colour shorthands used as palette entries and expected colours, written red, green, blue.
const Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0};

// Builds a w-by-h 24- or 32-bit picture whose colour at (x, y) comes from the callback, storing
// each pixel as blue, green, red bytes through Row(y) so any row padding is left alone.
Bitmap TrueColor(int w, int h, int bpp, Rgb (*color)(int x, int y)) {
  Bitmap bmp(w, h, bpp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // bpp / 8 is 3 or 4 bytes per pixel, so x * (bpp / 8) is the pixel's first byte within its
      // row.
      uint8_t* p = bmp.Row(y) + x * (bpp / 8);
      const Rgb c = color(x, y);
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
      if (bpp == 32) p[3] = uint8_t(x * 7);  // alpha must not matter
    }
  return bmp;
}

TEST(ReduceTo8Bit, ExactForFewColors) {
  for (int bpp : {24, 32}) {
    // 256 colours exactly: still exact.
    const Bitmap src = TrueColor(16, 16, bpp, [](int x, int y) {
      // The 16 x 16 pairs (x * 16, y * 16) are all distinct, so the picture holds exactly 256
      // colours and each one needs its own palette entry.
      return Rgb{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x ^ y)};
    });
    const Bitmap out = ReduceTo8Bit(src);
    EXPECT_EQ(out.BitsPerPixel(), 8);
    EXPECT_EQ(out.Palette().size(), 256u);
    EXPECT_EQ(Colors(out), Colors(src)) << bpp;
  }
}

TEST(ReduceTo8Bit, PalettedSourcesKeepIndicesAndPalette) {
  Bitmap four(3, 1, 4);
  four.Palette() = {K, R, W};
  // Four bits per pixel, high nibble first: 0x12 gives indices 1 and 2, and the high nibble of the
  // second byte gives 0.
  four.Row(0)[0] = 0x12, four.Row(0)[1] = 0x00;  // indices 1 2 0
  const Bitmap out = ReduceTo8Bit(four);
  EXPECT_EQ(Packed8Bit(out), Hex("01 02 00"));
  EXPECT_EQ(out.Palette(), four.Palette());

  // An index past the palette reads as black, before and after.
  Bitmap one(2, 1, 1);
  one.Palette() = {W};
  // At one bit per pixel 0x40 is 0100 0000, so pixel 0 is index 0 (white) and pixel 1 is index 1,
  // past the one-entry palette.
  one.Row(0)[0] = 0x40;  // indices 0 1
  EXPECT_EQ(Colors(ReduceTo8Bit(one)), (std::vector<Rgb>{W, K}));
  EXPECT_EQ(Colors(one), (std::vector<Rgb>{W, K}));
}

TEST(ReduceTo8Bit, QuantisesManyColorsClosely) {
  // 4096 colours in a smooth gradient, with a big flat area of seal red.
  const Bitmap src = TrueColor(128, 96, 24, [](int x, int y) {
    // Rows 64 to 95 repeat one colour over 128 x 32 pixels, which the check at (0, 95) expects to
    // come through exactly.
    if (y >= 64) return Rgb{200, 16, 32};
    return Rgb{uint8_t(x * 2), uint8_t(y * 4), uint8_t((x + y) & 0xFF)};
  });
  const Bitmap out = ReduceTo8Bit(src);
  ASSERT_LE(out.Palette().size(), 256u);
  // More than 200 entries shows the reducer spends most of the palette on the gradient instead of
  // collapsing it into a few colours.
  ASSERT_GT(out.Palette().size(), 200u);
  int worst = 0;
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x) {
      const Rgb a = src.PixelColor(x, y), b = out.PixelColor(x, y);
      // worst ends as the largest difference in any single channel over all pixels.
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(worst, 24);
  EXPECT_EQ(out.PixelColor(0, 95), (Rgb{200, 16, 32}));       // a flat area keeps its colour
  EXPECT_EQ(Packed8Bit(ReduceTo8Bit(src)), Packed8Bit(out));  // deterministic
}

TEST(ReduceTo8Bit, Errors) {
  // An 8-bit source is refused with the palette message, and a default-constructed bitmap with the
  // format message.
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { ReduceTo8Bit(Bitmap(2, 2, 8)); }),
            "Palette error");
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { ReduceTo8Bit(Bitmap()); }),
            "Not supported pixel format.");
}

TEST(WhiteMask, MarksExactWhiteOnlyInEveryFormat) {
  // Ten pixels so the second byte of each row is partly padding.
  const std::vector<Rgb> row = {W, K, W, {254, 255, 255}, W, W, {255, 255, 254}, W, W, R};
  const std::string expected = Hex("AD 80");  // 1010 1101  10(00 0000)
  Bitmap eight(10, 1, 8);
  eight.Palette() = row;
  // The palette is the row itself, so index x shows row[x] and the 8-bit mask must match the
  // true-colour ones.
  for (int x = 0; x < 10; ++x) eight.Row(0)[x] = uint8_t(x);
  EXPECT_EQ(WhiteMask(eight), expected);
  for (int bpp : {24, 32}) {
    Bitmap bmp(10, 1, bpp);
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = bmp.Row(0) + x * (bpp / 8);
      p[0] = row[x].b, p[1] = row[x].g, p[2] = row[x].r;
    }
    EXPECT_EQ(WhiteMask(bmp), expected) << bpp;
  }
  Bitmap one(3, 2, 1);
  one.Palette() = {W, K};
  // Row 0 reads indices 0 1 0 (white, black, white) and row 1 reads 1 1 1, giving one mask byte
  // per row: A0 and 00.
  one.Row(0)[0] = 0x40, one.Row(1)[0] = 0xE0;
  EXPECT_EQ(WhiteMask(one), Hex("A0 00"));
}

TEST(PackedRows, OnlyTheirOwnFormat) {
  Bitmap one(9, 2, 1);
  one.Row(0)[0] = 0xFF, one.Row(0)[1] = 0x80, one.Row(1)[1] = 0x80;
  // Nine one-bit pixels need two bytes per row, and the packed form keeps just those two bytes,
  // row 0 first.
  EXPECT_EQ(Packed1Bit(one), Hex("FF80 0080"));
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { Packed8Bit(one); }),
            "Not supported pixel format.");
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { Packed1Bit(Bitmap(1, 1, 24)); }),
            "Not supported pixel format.");
}

TEST(To32Bit, OpaqueBgraFromEveryFormat) {
  Bitmap four(2, 1, 4);
  four.Palette() = {K, R};
  four.Row(0)[0] = 0x10;
  four.SetResolution(100, 200);
  const Bitmap out = To32Bit(four);
  // 0x10 gives indices 1 and 0, red then black, written as blue, green, red and an alpha of 255.
  EXPECT_EQ(out.Pixels(), std::vector<uint8_t>({0, 0, 255, 255, 0, 0, 0, 255}));
  EXPECT_EQ(out.YPelsPerMeter(), 200);
  Bitmap rgb(1, 1, 24);
  rgb.Row(0)[0] = 1, rgb.Row(0)[1] = 2, rgb.Row(0)[2] = 3;
  // A 24-bit pixel keeps its three bytes in order and gains 255 as the fourth.
  EXPECT_EQ(To32Bit(rgb).Pixels(), std::vector<uint8_t>({1, 2, 3, 255}));
}

TEST(CutStrip, CopiesColumnsWithPaletteAndResolution) {
  Bitmap src(5, 2, 8);
  src.Palette() = {K, R, W};
  src.SetResolution(5906, 5906);
  // Row 0 holds 0 1 2 0 1 and row 1 holds 2 1 0 2 1, so columns 1 to 3 are 1 2 0 and 1 0 2.
  for (int x = 0; x < 5; ++x) src.Row(0)[x] = uint8_t(x % 3), src.Row(1)[x] = uint8_t(2 - x % 3);
  const Bitmap strip = CutStrip(src, 1, 3);
  EXPECT_EQ(Packed8Bit(strip), Hex("010200 010002"));
  EXPECT_EQ(strip.Palette(), src.Palette());
  EXPECT_EQ(strip.XPelsPerMeter(), 5906);
  // A zero-wide strip starting at the right edge is allowed, while 3 + 3 = 6 runs past a width of
  // 5.
  EXPECT_EQ(CutStrip(src, 5, 0).Width(), 0);
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { CutStrip(src, 3, 3); }),
            "Strip outside the picture");
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { CutStrip(src, -1, 2); }),
            "Strip outside the picture");
  // A 24-bit picture is refused even when the columns are in range.
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { CutStrip(Bitmap(4, 4, 24), 0, 1); }),
            "Not supported pixel format.");
}

}  // namespace
}  // namespace seal::imaging
