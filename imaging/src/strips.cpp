/*
 * Turns a page count and an odd/even/all choice into the list of taking-part pages, splits it into
 * groups of pagesPerGroup, and cuts the picture width into one strip per page of each group.
 * Leftover pages join the last group, so its strips are narrower.
 */
#include "imaging/strips.h"

#include <cstdint>

#include "imaging/bitmap.h"

namespace seal::imaging {

namespace {

// Cuts `width` pixels into `count` strips on consecutive taking-part pages.
void CutGroup(int count, int width, std::vector<int>::const_iterator& page,
              std::vector<Strip>& strips) {
  const int each = width / count;
  for (int i = 0; i < count; ++i, ++page) {
    // The last strip takes the division remainder: width 100 over 3 gives 33, 33 and 34 at offsets
    // 0, 33 and 66.
    const int w = i == count - 1 ? width - each * (count - 1) : each;
    strips.push_back(Strip{each * i, w, *page});
  }
}

}  // namespace

std::vector<Strip> CutStrips(int pagesPerGroup, int mode, int pageCount, int pictureWidth) {
  if (pagesPerGroup <= 0) throw ImageError("Invalid number of pages per group");
  std::vector<int> pages;
  if (pageCount > 0) {
    // The 64-bit counter keeps p += 2 from overflowing near the int limit. An unknown mode gives
    // no pages and so no strips.
    if (mode == kAllPages)
      for (int64_t p = 1; p <= pageCount; ++p) pages.push_back(int(p));
    else if (mode == kOddPages)
      for (int64_t p = 1; p <= pageCount; p += 2) pages.push_back(int(p));
    else if (mode == kEvenPages)
      for (int64_t p = 2; p <= pageCount; p += 2) pages.push_back(int(p));
  }
  const int m = int(pages.size());
  const int groups = m / pagesPerGroup;
  const int rest = m % pagesPerGroup;
  std::vector<Strip> strips;
  if (groups == 0) return strips;
  strips.reserve(size_t(m));
  const int width = pictureWidth > 0 ? pictureWidth : 0;
  auto page = pages.cbegin();
  for (int g = 1; g < groups; ++g) CutGroup(pagesPerGroup, width, page, strips);
  // With 7 pages in groups of 3, the first group gets 3 strips and this last one gets 4.
  CutGroup(pagesPerGroup + rest, width, page, strips);
  return strips;
}

}  // namespace seal::imaging
