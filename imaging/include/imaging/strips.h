#pragma once
// Cutting a picture into vertical strips spread over groups of pages (straddle seals).
#include <vector>

namespace seal::imaging {

struct Strip {
  int left;   // first pixel column
  int width;  // pixels
  int page;   // 1-based page number
  bool operator==(const Strip&) const = default;
};

// Which pages take part.
enum StripMode { kAllPages = 0, kOddPages = 1, kEvenPages = 2 };

// Strips for `pageCount` pages in groups of `pagesPerGroup`: every group shows the whole picture
// cut into equal strips (the last strip taking the remainder), and the last group also takes the
// left-over pages. Any other mode, or fewer taking-part pages than a group, gives no strips.
// pagesPerGroup <= 0 throws ImageError("Invalid number of pages per group").
std::vector<Strip> CutStrips(int pagesPerGroup, int mode, int pageCount, int pictureWidth);

}  // namespace seal::imaging
