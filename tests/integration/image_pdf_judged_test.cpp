// The image-only PDF judged by outside tools: qpdf for the structure, poppler for what a page
// shows.
#include <gtest/gtest.h>

#include <string>

#include "engine/image_pdf.h"
#include "output_judge.h"
#include "test_util.h"

namespace seal::engine {
namespace {

// A picture whose pixel (x, y) is black inside the block [bx0, bx1) x [by0, by1).
std::string BlockPicture(int width, int height, int bx0, int bx1, int by0, int by1) {
  const int stride = (width + 7) / 8;
  std::string rows(size_t(stride) * height, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!(x >= bx0 && x < bx1 && y >= by0 && y < by1))
        rows[size_t(y) * stride + x / 8] |= char(0x80 >> (x % 8));
  return rows;
}

TEST(ImagePdfJudged, QpdfAcceptsItAndTheRendererShowsEachPicture) {
  test::TempDir dir;
  const std::string path = dir.File("image.pdf");
  {
    TImagePdfWriter writer(path);
    writer.AddPage(60, 40, BlockPicture(60, 40, 10, 20, 15, 25));
    writer.AddPage(33, 21, BlockPicture(33, 21, 0, 33, 0, 21));
    writer.Finish();
  }
  const test::RunResult check = test::Run({"qpdf", "--check", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(test::Run({"qpdf", "--show-npages", path}).out, "2\n");

  // The picture sits 5 units in from the left and the bottom: picture pixel (x, y) shows at
  // (x + 5, y - 5) from the top left, and its top five rows lie above the page.
  const test::Raster first = test::RenderPage(path, 1);
  ASSERT_EQ(first.width, 60);
  ASSERT_EQ(first.height, 40);
  struct {
    int x, y, level;
  } probes[] = {{17, 12, 0}, {22, 18, 0}, {14, 12, 255}, {17, 21, 255}, {2, 2, 255}, {50, 30, 255}};
  for (const auto& p : probes) EXPECT_NEAR(first.At(p.x, p.y).g, p.level, 40) << p.x << "," << p.y;

  const test::Raster second = test::RenderPage(path, 2);
  ASSERT_EQ(second.width, 33);
  ASSERT_EQ(second.height, 21);
  EXPECT_NEAR(second.At(10, 10).g, 0, 40);
  EXPECT_NEAR(second.At(2, 10).g, 255, 40) << "left of the picture the page stays white";
}

}  // namespace
}  // namespace seal::engine
