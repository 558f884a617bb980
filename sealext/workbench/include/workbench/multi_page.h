#pragma once
// Straddle and multi-page seals: the page lists, layout limits, strips and rectangles they use.
// Nothing here touches a window or a file.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "workbench/sealing_rules.h"

namespace seal::workbench {

// Layouts of a straddle seal: which pages take part.
enum TSealLayout { slAllPages = 0, slOddPages = 1, slEvenPages = 2 };

// How many pages take part in a layout: N, ceil(N/2) or floor(N/2); 0 for an unknown layout.
int32_t LayoutPageLimit(int32_t pageCount, int32_t layout);
// The pages-per-seal value the straddle dialog starts at: min(limit, 20).
int32_t DefaultPagesPerSeal(int32_t pageCount, int32_t layout);

// What the straddle dialog says about a pages-per-seal value on "确定".
struct TStraddleCheck {
  bool Accepted = false;  // the dialog may close
  std::string Message;    // shown first when not empty (an error, or the warning when accepted)
};
TStraddleCheck CheckPagesPerSeal(int32_t pagesPerSeal, int32_t pageCount, int32_t layout);

// A page list as the multi-page seal takes it: pages sorted as text, each followed by ",".
// An empty Pages with an empty Message is a list of nothing; a Message says why it was refused.
struct TSealPageList {
  std::string Pages;
  std::string Message;
};
// Throws EPageListError for a part that is not a number ("-3", "1-").
class EPageListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
TSealPageList ParseSealPageList(std::string_view text, int32_t pageCount);
// The page numbers of a parsed list, in its order.
std::vector<int32_t> PagesOfList(std::string_view pages);

// One strip of a straddle seal, ready to be written as a picture.
struct TSealStrip {
  imaging::Bitmap Picture;  // 8 bits per pixel
  int32_t Width = 0;        // points
  int32_t Height = 0;       // points
  int32_t Page = 0;         // 1-based
};
// Points from pixels at a resolution: pixels / dpi * 72, rounded.
int32_t PixelsToPoints(int32_t pixels, int32_t dpi);
// Cuts the seal picture for pageCount pages, pagesPerSeal per seal, in the layout. dpiX and dpiY
// are the seal picture's resolution as the workbench measured it. No strips when fewer pages take
// part than one seal needs.
std::vector<TSealStrip> CutSealStrips(const imaging::Bitmap& picture, int32_t pageCount,
                                      int32_t pagesPerSeal, int32_t layout, int32_t dpiX,
                                      int32_t dpiY);

// The rectangle of a single seal w x h whose top-left corner the reader gave as (sealX, sealY),
// by page rotation; false for a rotation that is not a right angle (the engine's defaults stay).
bool SingleSealRect(int32_t rotate, int32_t sealX, int32_t sealY, int32_t w, int32_t h,
                    TSealRect& rect);
// The rectangle of a strip on the edge of a page of width pageWidth and height pageHeight.
bool StripRect(int32_t rotate, int32_t sealX, int32_t sealY, int32_t stripWidth, int32_t h,
               int32_t pageWidth, int32_t pageHeight, TSealRect& rect);

}  // namespace seal::workbench
