/*
 * Holds the pure rules behind straddle and multi-page sealing. The rules are the page limits per
 * layout, the validation of pages per seal, the parsing of page lists, the cutting of the seal
 * picture into per-page strips, and the placement of seals by page rotation. The dialogs call the
 * limit and parsing functions, while CutSealStrips relies on imaging::CutStrips for the geometry.
 * Validation functions return a message alongside the result instead of throwing, except that
 * PageNumber throws on an empty number.
 */
#include "workbench/multi_page.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "imaging/strips.h"
#include "winsupport/win.h"

namespace seal::workbench {

namespace {

constexpr int32_t kPagesPerSealWarning = 20;

// Page numbers beyond any document still compare as beyond, without overflowing.
int64_t PageNumber(std::string_view digits) {
  // An empty piece, as in "5-" or "-5", throws EPageListError instead of giving a syntax message.
  if (digits.empty())
    throw EPageListError("'" + std::string(digits) + "' is not a valid integer value");
  int64_t n = 0;
  // Each step is clamped at 2^40, so "99999999999999" becomes 2^40, still beyond any int32 page
  // count, and never overflows.
  for (char c : digits) n = std::min<int64_t>(n * 10 + (c - '0'), INT64_C(1) << 40);
  return n;
}

std::string SyntaxMessage() {
  return win::Ansi(
      L"\r\n页码范围的语法无效。\r\n请输入页码和/或页码范围,用逗号隔开。例如,1,3,5-12。");
}

}  // namespace

int32_t LayoutPageLimit(int32_t pageCount, int32_t layout) {
  const int32_t n = std::max(pageCount, 0);
  switch (layout) {
    case slAllPages:
      return n;
    case slOddPages:
      // Example with 7 pages: odd pages give 3 + 1 = 4, even pages give 3.
      return n / 2 + n % 2;
    case slEvenPages:
      return n / 2;
    default:
      // An unknown layout has a limit of 0, so every positive pages per seal exceeds it.
      return 0;
  }
}

int32_t DefaultPagesPerSeal(int32_t pageCount, int32_t layout) {
  // Example: 50 pages in the all-pages layout default to min(50, 20) = 20.
  return std::min(LayoutPageLimit(pageCount, layout), kPagesPerSealWarning);
}

TStraddleCheck CheckPagesPerSeal(int32_t pagesPerSeal, int32_t pageCount, int32_t layout) {
  if (pagesPerSeal <= 0) return {false, win::Ansi(L"按页面分配印章的数值无效！")};
  if (pagesPerSeal > LayoutPageLimit(pageCount, layout)) {
    const wchar_t* text = layout == slOddPages ? L"按页面分配印章的数值超出文档奇数页的总页数了！"
                          : layout == slEvenPages
                              ? L"按页面分配印章的数值超出文档偶数页的总页数了！"
                              : L"按页面分配印章的数值超出文档的总页数了！";
    return {false, win::Ansi(text)};
  }
  // Values above 20 are accepted but carry a warning, so a non-empty Message does not mean
  // rejection.
  if (pagesPerSeal > kPagesPerSealWarning)
    return {true,
            win::Ansi(L"如果按每 ") + std::to_string(pagesPerSeal) +
                win::Ansi(L" 页来显示一个印章，则可能无法在所有的\r\n文档页面中正常显示印章。")};
  return {true, {}};
}

TSealPageList ParseSealPageList(std::string_view text, int32_t pageCount) {
  // Only digits, commas and dashes pass; spaces are a syntax error too.
  if (text.find_first_not_of("0123456789,-") != std::string_view::npos)
    return {{}, SyntaxMessage()};
  // Sorted as text, as the list has always been written: "10" before "2".
  std::set<std::string> pages;
  bool beyond = false;
  size_t start = 0;
  // Runs one step past the last comma, so the final item is read; empty items from ",," or a
  // trailing comma are skipped.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    const size_t dash = item.find('-');
    if (dash != std::string_view::npos && item.find('-', dash + 1) != std::string_view::npos)
      return {{}, SyntaxMessage()};
    const int64_t first = PageNumber(item.substr(0, dash));
    const int64_t last = dash == std::string_view::npos ? first : PageNumber(item.substr(dash + 1));
    // Once an item goes beyond the page count no more pages are collected, but the later items are
    // still checked for syntax.
    if (first > pageCount || last > pageCount) beyond = true;
    if (beyond) continue;
    // Reversed ranges are accepted: "5-3" adds 3, 4 and 5.
    for (int64_t p = std::min(first, last); p <= std::max(first, last); ++p)
      pages.insert(std::to_string(p));
  }
  // Every item's syntax is judged before any range.
  if (beyond)
    return {{},
            win::Ansi(L"\r\n页码范围无效。\r\n请输入介于 1 和 ") + std::to_string(pageCount) +
                win::Ansi(L" 之间的数值")};
  TSealPageList result;
  // Example: "3-1,10" gives "1,10,2,3,", with a trailing comma after every page.
  for (const std::string& page : pages) result.Pages += page + ",";
  return result;
}

std::vector<int32_t> PagesOfList(std::string_view pages) {
  std::vector<int32_t> result;
  size_t start = 0;
  // Empty items, including the one after the trailing comma, are skipped.
  while (start < pages.size()) {
    size_t comma = pages.find(',', start);
    if (comma == std::string_view::npos) comma = pages.size();
    if (comma > start) result.push_back(int32_t(PageNumber(pages.substr(start, comma - start))));
    start = comma + 1;
  }
  return result;
}

int32_t PixelsToPoints(int32_t pixels, int32_t dpi) {
  if (dpi <= 0) return 0;
  // 72 points per inch: 300 pixels at 150 dpi give 2 inches, which is 144 points.
  return int32_t(std::lround(double(pixels) / dpi * 72.0));
}

std::vector<TSealStrip> CutSealStrips(const imaging::Bitmap& picture, int32_t pageCount,
                                      int32_t pagesPerSeal, int32_t layout, int32_t dpiX,
                                      int32_t dpiY) {
  std::vector<TSealStrip> strips;
  if (pagesPerSeal <= 0) return strips;
  const auto cuts = imaging::CutStrips(pagesPerSeal, layout, pageCount, picture.Width());
  if (cuts.empty()) return strips;
  // The picture is reduced to 8 bits once, before cutting, and is copied as it is when it already
  // has 8 bits.
  const imaging::Bitmap eightBit =
      picture.BitsPerPixel() == 8 ? picture : imaging::ReduceTo8Bit(picture);
  // Every strip keeps the full picture height; only the widths differ.
  const int32_t height = PixelsToPoints(picture.Height(), dpiY);
  strips.reserve(cuts.size());
  for (const imaging::Strip& cut : cuts) {
    TSealStrip strip;
    strip.Picture = imaging::CutStrip(eightBit, cut.left, cut.width);
    strip.Width = PixelsToPoints(cut.width, dpiX);
    strip.Height = height;
    strip.Page = cut.page;
    strips.push_back(std::move(strip));
  }
  return strips;
}

bool SingleSealRect(int32_t rotate, int32_t sealX, int32_t sealY, int32_t w, int32_t h,
                    TSealRect& rect) {
  const auto placed = SealRectangle(rotate, sealX, sealY, w, h);
  if (placed) rect = *placed;
  return placed.has_value();
}

bool StripRect(int32_t rotate, int32_t sealX, int32_t sealY, int32_t stripWidth, int32_t h,
               int32_t pageWidth, int32_t pageHeight, TSealRect& rect) {
  // Only the four right angles are placed, and any other rotation returns false with rect
  // untouched. Example for 0: page width 600, strip 40, sealY 300, h 100 give {560, 200, 40, 100}.
  switch (rotate) {
    case 0:
      rect = {pageWidth - stripWidth, sealY - h, stripWidth, h};
      return true;
    case 90:
      rect = {sealX, pageHeight - stripWidth, stripWidth, h};
      return true;
    case 180:
      rect = {0, sealY, stripWidth, h};
      return true;
    case 270:
      rect = {sealX - h, 0, stripWidth, h};
      return true;
    default:
      return false;
  }
}

}  // namespace seal::workbench
