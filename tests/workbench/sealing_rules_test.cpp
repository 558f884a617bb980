/*
 * Checks the pure sealing rules table by table: seal-picture hex text decoded to bytes, the seal
 * rectangle placed for each page rotation, sign-time text parsed into a date and time, and a
 * picture's size in points taken from its own stored resolution. Each failing row prints its
 * input, so a broken case is named in the output.
 */
#include "workbench/sealing_rules.h"

#include <gtest/gtest.h>

namespace seal::workbench {
namespace {

TEST(SealingRulesTest, SealPictureHexText) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // An odd length yields nothing at all, while a bad pair after good ones keeps the bytes decoded
  // before it; a bad digit in the first pair therefore gives the empty result.
  for (const Case& c :
       {Case{"424D00ff", std::string("BM\x00\xff", 4)}, Case{"424d4", ""},  // odd length: nothing
        Case{"424DZZ41", "BM"},  // stops at the first bad pair
        Case{"4G4D", ""}, Case{"", ""}}) {
    EXPECT_EQ(DecodeSealHex(c.text), c.bytes) << c.text;
  }
}

TEST(SealingRulesTest, RectangleByPageRotation) {
  struct Case {
    int rotate;
    TSealRect rect;
  };
  // Seal 80 x 60 points, top-left corner at (300, 500).
  for (const Case& c : {Case{0, {300, 440, 80, 60}}, Case{90, {300, 500, 80, 60}},
                        Case{180, {220, 500, 80, 60}}, Case{270, {240, 420, 80, 60}}}) {
    // Width and height stay 80 x 60 in every row; only the corner moves. For rotate 0, y is 500 -
    // 60 = 440; for 180, x is 300 - 80 = 220; for 270, x is 300 - 60 = 240 and y is 500 - 80 =
    // 420.
    const auto r = SealRectangle(c.rotate, 300, 500, 80, 60);
    ASSERT_TRUE(r) << c.rotate;
    EXPECT_EQ(*r, c.rect) << c.rotate;
  }
  // Only the four right angles are accepted; a negative quarter turn is refused rather than
  // normalised.
  EXPECT_FALSE(SealRectangle(45, 300, 500, 80, 60));
  EXPECT_FALSE(SealRectangle(-90, 300, 500, 80, 60));
}

TEST(SealingRulesTest, SignTimeText) {
  struct Case {
    const char* text;
    bool parsed;
    platform::DateTime time;
  };
  // A marker glued to the seconds is ignored (hour 6 stays 6), as is anything after it,
  // single-digit fields are accepted, and a leap day passes only in a leap year.
  for (const Case& c : {
           Case{"2026-12-15 18:30:05", true, {2026, 12, 15, 18, 30, 5}},
           Case{"2026-12-15 06:30:05PM", true, {2026, 12, 15, 6, 30, 5}},  // first 19 count
           Case{"2026-12-15 06:30:05AM extra", true, {2026, 12, 15, 6, 30, 5}},
           Case{"2024-2-29 7:05:00", true, {2024, 2, 29, 7, 5, 0}},
           Case{"1", false, {}},
           Case{"2026-12-15 06:30:05 PM", false, {}},  // "PM" is not at 20 and 21
           Case{"2025-02-29 10:00:00", false, {}},
           Case{"2026-13-01 10:00:00", false, {}},
           Case{"2026-12-15 24:00:00", false, {}},
           Case{"2026/12/15 10:00:00", false, {}},
           Case{"2026-12-15", false, {}},
           Case{"", false, {}},
       }) {
    const auto t = ParseSignTime(c.text);
    ASSERT_EQ(t.has_value(), c.parsed) << c.text;
    if (!t) continue;
    EXPECT_EQ(*t, c.time) << c.text;
  }
}

TEST(SealingRulesTest, SealSizeFromThePicturesOwnResolution) {
  struct Case {
    int width, height, xppm, yppm;
    TSealSize size;
  };
  for (const Case& c : {
           // Points are pixels * 72 / dpi, with 3780 pixels per metre taken as 96 dpi: 60 * 72 /
           // 96 = 45 and 40 * 72 / 96 = 30; zero stored resolution falls back to 96.
           Case{60, 40, 3780, 3780, {45, 30}},    // 96 dpi
           Case{50, 25, 5906, 5906, {24, 12}},    // 150 dpi
           Case{101, 33, 11811, 3780, {24, 25}},  // 300 x 96 dpi: 24.24 and 24.75
           Case{3, 1, 5669, 5669, {2, 1}},        // 144 dpi: 1.5 and 0.5 round away from zero
           Case{60, 40, 0, 0, {45, 30}},          // none stored: the screen's 96
       }) {
    imaging::Bitmap picture(c.width, c.height, 24);
    picture.SetResolution(c.xppm, c.yppm);
    EXPECT_EQ(SealSizeOfPicture(picture), c.size) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace seal::workbench
