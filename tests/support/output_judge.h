#pragma once
// Outside judges of a written PDF: qpdf for the structure, the earlier bytes as an exact prefix,
// and pdftoppm for what a page shows.
#include <string>

namespace seal::test {

// qpdf --check passes on path and `before` is an exact prefix of it. Reports failures through
// gtest (EXPECT), so call it inside a test.
void ExpectSoundUpdate(const std::string& before, const std::string& path);

struct Rgb8 {
  int r = 0, g = 0, b = 0;
};
struct Raster {
  int width = 0, height = 0;
  std::string pixels;  // RGB, rows from the top
  Rgb8 At(int x, int y) const;
};
// Page `page` rendered at 72 dpi (one pixel per point); empty when pdftoppm fails.
Raster RenderPage(const std::string& path, int page);

}  // namespace seal::test
