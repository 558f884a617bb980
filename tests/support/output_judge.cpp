/*
 * Checks a written file from outside. The old bytes must survive as an exact prefix, qpdf --check
 * must pass when qpdf is installed, and pdftoppm renders a page into a PPM that Raster reads.
 */
#include "output_judge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "test_util.h"

namespace seal::test {

void ExpectSoundUpdate(const std::string& before, const std::string& path) {
  const std::string after = ReadFile(path);
  EXPECT_GE(after.size(), before.size());
  EXPECT_TRUE(after.compare(0, before.size(), before) == 0) << "earlier bytes changed";
  if (!HaveTool("qpdf")) return;
  RunResult check = Run({"qpdf", "--check", path});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

Rgb8 Raster::At(int x, int y) const {
  // Pixels take three bytes each, row by row: with width 10, (2, 1) starts at byte 36.
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
}

Raster RenderPage(const std::string& path, int page) {
  Raster r;
  TempDir dir;
  const std::string n = std::to_string(page);
  RunResult run =
      Run({"pdftoppm", "-r", "72", "-f", n, "-l", n, "-singlefile", path, dir.File("p")});
  if (run.exitCode != 0) return r;
  const std::string bytes = ReadFile(dir.File("p.ppm"));
  int maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &consumed) != 3)
    return {};
  // One whitespace byte follows maxval before the pixel data, and samples are read as one byte
  // each.
  r.pixels = bytes.substr(size_t(consumed) + 1);
  return r;
}

}  // namespace seal::test
