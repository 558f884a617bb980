// Picture sizes in points and strips for straddle seals.
#include <gtest/gtest.h>

#include "bmp_fields.h"
#include "imaging/measure.h"
#include "imaging/strips.h"
#include "test_util.h"

namespace seal::imaging {
namespace {

using test::kNothingThrown;
using test::ThrownText;

// One table row: pixel size and pixels per metre in x and y, then the expected rounded dpi and
// size in points.
struct MeasureCase {
  int width, height, xppm, yppm;
  int dpiX, dpiY, pointsWide, pointsHigh;
};

// Dpi is pixels per metre times 0.0254 rounded half to even, and points are pixels * 72 / that
// rounded dpi, also rounded half to even: 5906 ppm gives 150.01 -> 150 dpi and 120 * 72 / 150 =
// 57.6 -> 58, while 127 * 72 / 64 = 142.875 -> 143.
const MeasureCase kMeasureCases[] = {
    {120, 120, 5906, 5906, 150, 150, 58, 58},  // 57.6
    {300, 200, 2835, 3780, 72, 96, 300, 150},  // 72.009 and 96.012 dpi
    {1, 3, 5669, 5669, 144, 144, 0, 2},        // 0.5 and 1.5: ties go to even
    {5, 7, 5669, 5669, 144, 144, 2, 4},        // 2.5 and 3.5
    {127, 127, 2500, 7500, 64, 190, 143, 48},  // 63.5 and 190.5 dpi: ties to even
    {4000, 4000, 11811, 11811, 300, 300, 960, 960},
};

TEST(MeasurePoints, Table) {
  for (const MeasureCase& c : kMeasureCases) {
    Bitmap bmp(c.width, c.height, 1);
    bmp.SetResolution(c.xppm, c.yppm);
    // Each case builds a one-bit bitmap, since only size and resolution matter to the measurement.
    const PointSize s = MeasurePoints(bmp);
    EXPECT_EQ(s.dpiX, c.dpiX) << c.xppm;
    EXPECT_EQ(s.dpiY, c.dpiY) << c.yppm;
    EXPECT_EQ(s.width, c.pointsWide) << c.width;
    EXPECT_EQ(s.height, c.pointsHigh) << c.height;
    EXPECT_EQ(s.pixelWidth, c.width);
    EXPECT_EQ(s.pixelHeight, c.height);
  }
}

TEST(MeasurePoints, BundledSealPicture) {
  // The same function also accepts the file bytes of a picture.
  const PointSize s = MeasurePoints(test::ReadFile(SEAL_SOURCE_DIR "/examples/seal.bmp"));
  EXPECT_EQ(s.pixelWidth, 120);
  EXPECT_EQ(s.dpiX, 150);
  EXPECT_EQ(s.width, 58);
  EXPECT_EQ(s.height, 58);
}

TEST(MeasurePoints, UnusableResolutionFails) {
  Bitmap bmp(10, 10, 24);
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { MeasurePoints(bmp); }),
            "Image resolution is zero");
  // 19 ppm is 0.48 dpi, which rounds to 0 and gets the same message as an unset resolution.
  bmp.SetResolution(2835, 19);  // 0.48 dpi
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { MeasurePoints(bmp); }),
            "Image resolution is zero");
  // A negative x resolution gets its own message.
  bmp.SetResolution(-2835, 2835);
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { MeasurePoints(bmp); }),
            "Image resolution is negative");
  // Bytes of no known picture type get the type message.
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { MeasurePoints(std::string("not a bitmap")); }),
            "Unsupported image type");
}

// n is the group size; the table uses mode 0 for all pages, 1 for odd pages and 2 for even pages.
struct StripCase {
  const char* name;
  int n, mode, pages, width;
  std::vector<Strip> strips;
};

// The chosen pages are cut into groups of n, with leftover pages joining the last group (10 pages
// by 3 give 3, 3 and 4); each group splits the width by integer division and its last strip takes
// the rest, so 7 over 3 gives 2, 2 and 3. Fewer chosen pages than n, or an unknown mode, give no
// strips.
const StripCase kStripCases[] = {
    {"ThirdsThenQuarters",
     3,
     0,
     10,
     120,
     {{0, 40, 1},
      {40, 40, 2},
      {80, 40, 3},
      {0, 40, 4},
      {40, 40, 5},
      {80, 40, 6},
      {0, 30, 7},
      {30, 30, 8},
      {60, 30, 9},
      {90, 30, 10}}},
    {"OddPagesOneGroupOfFive",
     3,
     1,
     10,
     100,
     {{0, 20, 1}, {20, 20, 3}, {40, 20, 5}, {60, 20, 7}, {80, 20, 9}}},
    {"EvenPages", 2, 2, 5, 10, {{0, 5, 2}, {5, 5, 4}}},
    {"LastStripTakesRemainder", 4, 0, 4, 101, {{0, 25, 1}, {25, 25, 2}, {50, 25, 3}, {75, 26, 4}}},
    {"FourPagesByTwo", 2, 0, 4, 101, {{0, 50, 1}, {50, 51, 2}, {0, 50, 3}, {50, 51, 4}}},
    {"RemainderInEarlierGroupsToo",
     2,
     0,
     5,
     7,
     {{0, 3, 1}, {3, 4, 2}, {0, 2, 3}, {2, 2, 4}, {4, 3, 5}}},
    {"NarrowerThanStrips", 3, 0, 3, 2, {{0, 0, 1}, {0, 0, 2}, {0, 2, 3}}},
    {"FewerPagesThanGroup", 3, 0, 2, 100, {}},
    {"OddPagesTooFew", 2, 1, 2, 100, {}},
    {"UnknownMode", 1, 3, 10, 100, {}},
    {"NoPages", 1, 0, 0, 100, {}},
};

class CutStripsTest : public testing::TestWithParam<StripCase> {};

TEST_P(CutStripsTest, Cuts) {
  const StripCase& c = GetParam();
  const std::vector<Strip> strips = CutStrips(c.n, c.mode, c.pages, c.width);
  ASSERT_EQ(strips.size(), c.strips.size());
  for (size_t i = 0; i < strips.size(); ++i) {
    EXPECT_EQ(strips[i].left, c.strips[i].left) << i;
    EXPECT_EQ(strips[i].width, c.strips[i].width) << i;
    EXPECT_EQ(strips[i].page, c.strips[i].page) << i;
  }
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Groups, CutStripsTest, testing::ValuesIn(kStripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A group size of zero or less is an error, not an empty result.
TEST(CutStrips, NoPagesPerGroupFails) {
  for (int n : {0, -1})
    EXPECT_EQ(ThrownText<imaging::ImageError>([&] { CutStrips(n, 0, 10, 100); }),
              "Invalid number of pages per group");
}

}  // namespace
}  // namespace seal::imaging
