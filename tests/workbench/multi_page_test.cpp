// Straddle and multi-page seals on paper: page lists, layout limits, strips and where they go.
#include "workbench/multi_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "imaging/bitmap.h"
#include "winsupport/win.h"

namespace seal::workbench {
namespace {

// The parser's messages are ANSI strings, so the expected text goes through win::Ansi as well.
std::string SyntaxText() {
  return win::Ansi(
      L"\r\n页码范围的语法无效。\r\n请输入页码和/或页码范围,用逗号隔开。例如,1,3,5-12。");
}
// The upper bound in the range message is the document's page count, n.
std::string RangeText(int n) {
  return win::Ansi(L"\r\n页码范围无效。\r\n请输入介于 1 和 ") + std::to_string(n) +
         win::Ansi(L" 之间的数值");
}

// Pages come back sorted as text with a trailing comma each: "10" sorts before "2", so "1-12"
// gives 1,10,11,12,2,…
TEST(SealPageList, ParsesSortsAsTextAndDropsDuplicates) {
  struct Case {
    const char* text;
    const char* pages;
  } cases[] = {
      {"3-1,2", "1,2,3,"},    // reversed range, duplicate
      {"1,10,2", "1,10,2,"},  // text order
      {"9-11", "10,11,9,"},   // a range crossing a digit count
      {"5,,5,", "5,"},        // empty items
      {"", ""},               // nothing: every page
      {"1-12", "1,10,11,12,2,3,4,5,6,7,8,9,"},
  };
  for (const Case& c : cases) {
    const TSealPageList list = ParseSealPageList(c.text, 12);
    EXPECT_EQ(list.Pages, c.pages) << c.text;
    // An empty Message means the list was accepted.
    EXPECT_EQ(list.Message, "") << c.text;
  }
  // PagesOfList keeps the text order, and the trailing comma adds no entry.
  EXPECT_EQ(PagesOfList("1,10,2,"), (std::vector<int32_t>{1, 10, 2}));
}

// "13,1-2-3" reports the syntax message even though 13 is also past 12, so syntax is judged first.
TEST(SealPageList, RefusesBadSyntaxBeforeRangesAndPagesPastTheEnd) {
  struct Case {
    const char* text;
    bool syntax;
  } cases[] = {
      {"1,a", true},      {"1 2", true},   {"1-2-3", true},
      {"13,1-2-3", true},  // syntax judged first
      {"13", false},      {"2-13", false}, {"1,99999999999999", false},
  };
  for (const Case& c : cases) {
    const TSealPageList list = ParseSealPageList(c.text, 12);
    // A refused list leaves Pages empty.
    EXPECT_EQ(list.Pages, "") << c.text;
    EXPECT_EQ(list.Message, c.syntax ? SyntaxText() : RangeText(12)) << c.text;
  }
  // A part that is no number fails the caller's operation.
  EXPECT_THROW(ParseSealPageList("-3", 12), EPageListError);
  // A dash with no number on one side throws instead of returning a message.
  EXPECT_THROW(ParseSealPageList("2-", 12), EPageListError);
}

// Seven pages hold four odd pages (1,3,5,7) and three even ones, and one page holds no even page.
// The default is capped at 20, so 30 pages give 20, while 15 odd pages give 15.
TEST(StraddleSettings, LimitsAndDefaultsByLayout) {
  EXPECT_EQ(LayoutPageLimit(7, slAllPages), 7);
  EXPECT_EQ(LayoutPageLimit(7, slOddPages), 4);
  EXPECT_EQ(LayoutPageLimit(7, slEvenPages), 3);
  EXPECT_EQ(LayoutPageLimit(1, slEvenPages), 0);
  EXPECT_EQ(DefaultPagesPerSeal(30, slAllPages), 20);
  EXPECT_EQ(DefaultPagesPerSeal(30, slOddPages), 15);
  EXPECT_EQ(DefaultPagesPerSeal(3, slEvenPages), 1);
}

TEST(StraddleSettings, ChecksPagesPerSealAgainstTheLayout) {
  const std::string invalid = win::Ansi(L"按页面分配印章的数值无效！");
  EXPECT_EQ(CheckPagesPerSeal(0, 10, slAllPages).Message, invalid);
  EXPECT_FALSE(CheckPagesPerSeal(-1, 10, slAllPages).Accepted);
  struct Case {
    int layout, value;
    const wchar_t* message;
  } over[] = {
      {slAllPages, 11, L"按页面分配印章的数值超出文档的总页数了！"},
      {slOddPages, 6, L"按页面分配印章的数值超出文档奇数页的总页数了！"},
      {slEvenPages, 6, L"按页面分配印章的数值超出文档偶数页的总页数了！"},
  };
  // Ten pages have five odd and five even pages, so 6 is over the limit for either layout.
  for (const Case& c : over) {
    const TStraddleCheck check = CheckPagesPerSeal(c.value, 10, c.layout);
    EXPECT_FALSE(check.Accepted);
    EXPECT_EQ(check.Message, win::Ansi(c.message));
  }
  EXPECT_TRUE(CheckPagesPerSeal(5, 10, slEvenPages).Accepted);
  EXPECT_EQ(CheckPagesPerSeal(20, 30, slAllPages).Message, "");
  // Over 20: a warning, and the dialog closes anyway.
  const TStraddleCheck many = CheckPagesPerSeal(25, 30, slAllPages);
  EXPECT_TRUE(many.Accepted);
  EXPECT_EQ(many.Message, win::Ansi(L"如果按每 25 页来显示一个印章，则可能无法在所有的\r\n"
                                    L"文档页面中正常显示印章。"));
}

imaging::Bitmap Picture(int width, int height, int dpi) {
  // Columns coloured by position, so a strip's first column tells where it was cut.
  return imaging::ReadBmp(test::MakeBmp24(width, height, dpi, [](int x, int) {
    // The red channel equals the column and green is 255 minus it, so a pixel's colour shows its
    // source column.
    return test::Color{uint8_t(x), uint8_t(255 - x), 0};
  }));
}

// Ten pages at three per seal give groups of 3, 3 and 4. 120 px / 3 = 40 px strips, and 40 × 72 /
// 96 = 30 pt. 120 / 4 = 30 px, and 30 × 72 / 96 = 22.5, which becomes 23 pt. The height of 96 px
// gives 72 pt.
TEST(SealStrips, TenPagesThreePerSealGiveGroupsOfThreeThreeAndFour) {
  const imaging::Bitmap picture = Picture(120, 96, 96);
  const auto strips = CutSealStrips(picture, 10, 3, slAllPages, 96, 96);
  ASSERT_EQ(strips.size(), 10u);
  const int widths[] = {40, 40, 40, 40, 40, 40, 30, 30, 30, 30};  // pixels
  const int points[] = {30, 30, 30, 30, 30, 30, 23, 23, 23, 23};  // 22.5 rounds up
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(strips[i].Page, i + 1);
    EXPECT_EQ(strips[i].Picture.BitsPerPixel(), 8);
    EXPECT_EQ(strips[i].Picture.Width(), widths[i]);
    EXPECT_EQ(strips[i].Picture.Height(), 96);
    EXPECT_EQ(strips[i].Width, points[i]);
    EXPECT_EQ(strips[i].Height, 72);
  }
  // Left to right within each group.
  EXPECT_EQ(strips[1].Picture.PixelColor(0, 0), (imaging::Rgb{40, 215, 0}));
  EXPECT_EQ(strips[9].Picture.PixelColor(0, 0), (imaging::Rgb{90, 165, 0}));
}

TEST(SealStrips, OddAndEvenLayoutsAndTooFewPages) {
  const imaging::Bitmap picture = Picture(101, 10, 72);
  auto pagesOf = [](const std::vector<TSealStrip>& strips) {
    std::vector<int32_t> pages;
    for (const auto& s : strips) pages.push_back(s.Page);
    return pages;
  };
  EXPECT_EQ(pagesOf(CutSealStrips(picture, 7, 2, slOddPages, 72, 72)),
            (std::vector<int32_t>{1, 3, 5, 7}));
  EXPECT_EQ(pagesOf(CutSealStrips(picture, 7, 2, slEvenPages, 72, 72)),
            (std::vector<int32_t>{2, 4, 6}));
  const auto four = CutSealStrips(picture, 4, 4, slAllPages, 72, 72);
  ASSERT_EQ(four.size(), 4u);
  // 101 px in four strips: the first three are 25 px and the last takes the remainder, 26. At 72
  // dpi, points equal pixels.
  EXPECT_EQ(four[3].Picture.Width(), 26);
  EXPECT_EQ(four[0].Width, 25);
  // With fewer pages than one seal needs, or zero pages per seal, no strips are cut.
  EXPECT_TRUE(CutSealStrips(picture, 3, 4, slAllPages, 72, 72).empty());
  EXPECT_TRUE(CutSealStrips(picture, 3, 0, slAllPages, 72, 72).empty());
}

// Seal at (300,500), 80×60. At 0° the single seal's y drops by the height (440) and the strip sits
// at 600−20 = 580. At 90° the strip's y is 800−20 = 780. At 180° x drops by the width (220) and
// the strip goes to 0. At 270° x drops by 60 and y by 80, giving (240,420).
TEST(SealRects, ByPageRotation) {
  struct Case {
    int rotate;
    TSealRect single, strip;
  } cases[] = {
      // seal at (300, 500), 80 x 60; strip 20 wide on a 600 x 800 page
      {0, {300, 440, 80, 60}, {580, 440, 20, 60}},
      {90, {300, 500, 80, 60}, {300, 780, 20, 60}},
      {180, {220, 500, 80, 60}, {0, 500, 20, 60}},
      {270, {240, 420, 80, 60}, {240, 0, 20, 60}},
  };
  for (const Case& c : cases) {
    TSealRect single, strip;
    ASSERT_TRUE(SingleSealRect(c.rotate, 300, 500, 80, 60, single));
    ASSERT_TRUE(StripRect(c.rotate, 300, 500, 20, 60, 600, 800, strip));
    EXPECT_EQ(single, c.single) << c.rotate;
    EXPECT_EQ(strip, c.strip) << c.rotate;
  }
  // An unsupported rotation returns false and leaves the output rectangle as it was.
  TSealRect untouched{1, 2, 3, 4};
  EXPECT_FALSE(SingleSealRect(45, 300, 500, 80, 60, untouched));
  EXPECT_FALSE(StripRect(45, 300, 500, 20, 60, 600, 800, untouched));
  EXPECT_EQ(untouched, (TSealRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace seal::workbench
