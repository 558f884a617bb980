// The seal picture blur: fixed weights, two rounded passes, edges repeated.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_fields.h"
#include "imaging/bitmap.h"

namespace seal::imaging {
namespace {

// exp(-(i/3)^2/2) for i = -4..4 scaled to 65536 and rounded; they happen to sum to 65536.
const std::vector<uint32_t> kWeights = {4127, 6088, 8038, 9496, 10038, 9496, 8038, 6088, 4127};

// Straightforward per-pixel blur to compare with: clamped indices, one channel at a time.
Bitmap ReferenceBlur(const Bitmap& src32) {
  const int w = src32.Width(), h = src32.Height();
  auto at = [](const Bitmap& b, int x, int y, int c) { return b.Row(y)[4 * x + c]; };
  Bitmap across(w, h, 32), out(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        uint64_t acc = 0;
        for (int i = -4; i <= 4; ++i)
          acc += kWeights[i + 4] * at(src32, std::clamp(x + i, 0, w - 1), y, c);
        across.Row(y)[4 * x + c] = uint8_t((acc + 32768) >> 16);
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        uint64_t acc = 0;
        for (int i = -4; i <= 4; ++i)
          acc += kWeights[i + 4] * at(across, x, std::clamp(y + i, 0, h - 1), c);
        out.Row(y)[4 * x + c] = uint8_t((acc + 32768) >> 16);
      }
  return out;
}

TEST(GaussianSmooth, Weights) { EXPECT_EQ(GaussianWeights(), kWeights); }

TEST(GaussianSmooth, MatchesReferenceOnNoise) {
  for (auto [w, h] : {std::pair{13, 7}, {1, 9}, {9, 1}, {3, 3}, {40, 2}}) {
    Bitmap src(w, h, 32);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 4 * w; ++x)
        src.Row(y)[x] = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const Bitmap out = GaussianSmooth(src);
    EXPECT_EQ(out.Pixels(), ReferenceBlur(src).Pixels()) << w << "x" << h;
  }
}

TEST(GaussianSmooth, SingleWhitePixelOnBlack) {
  Bitmap src(9, 9, 24);
  src.SetResolution(5906, 5906);
  std::fill_n(src.Row(4) + 4 * 3, 3, 0xFF);
  const Bitmap out = GaussianSmooth(src);
  ASSERT_EQ(out.BitsPerPixel(), 32);
  EXPECT_EQ(out.XPelsPerMeter(), 5906);
  // After the first pass the middle row is 16 24 31 37 39 37 31 24 16; the second pass scales
  // each column by the same weights.
  std::vector<uint8_t> middleRow, middleColumn;
  for (int i = 0; i < 9; ++i) {
    middleRow.push_back(out.Row(4)[4 * i]);
    middleColumn.push_back(out.Row(i)[4 * 4 + 2]);
  }
  EXPECT_EQ(middleRow, std::vector<uint8_t>({2, 4, 5, 6, 6, 6, 5, 4, 2}));
  EXPECT_EQ(middleColumn, middleRow);
  EXPECT_EQ(out.Row(0)[0], 1);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(out.Row(y)[4 * x + 3], 0xFF);  // alpha stays opaque
}

TEST(GaussianSmooth, FlatColourStaysFlat) {
  Bitmap src(20, 5, 32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) std::copy_n("\x0c\x22\x38\x4e", 4, src.Row(y) + 4 * x);
  EXPECT_EQ(GaussianSmooth(src).Pixels(), src.Pixels());
}

TEST(GaussianSmooth, EdgePixelsRepeatOutward) {
  // Black | white: each side's missing neighbours are copies of itself.
  Bitmap src(2, 1, 8);
  src.Palette() = {{0, 0, 0}, {255, 255, 255}};
  src.Row(0)[1] = 1;
  const Bitmap out = GaussianSmooth(src);
  // 255 * (9496 + 8038 + 6088 + 4127) / 65536 = 107.97; the right pixel adds the centre weight.
  EXPECT_EQ(out.Pixels(), std::vector<uint8_t>({108, 108, 108, 255, 147, 147, 147, 255}));
}

}  // namespace
}  // namespace seal::imaging
