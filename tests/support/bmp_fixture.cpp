/*
 * Builds uncompressed 24-bit BMP files in memory for tests. A 14-byte file header and a 40-byte
 * info header are written little-endian, then pixel rows go bottom-up in blue-green-red order,
 * each padded to a multiple of four bytes. SolidBmp fills the picture with one colour, and HexText
 * writes bytes as uppercase hex.
 */
#include "bmp_fixture.h"

#include <cmath>

namespace seal::test {
namespace {
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}
}  // namespace

std::string MakeBmp24(int width, int height, int dpi, const std::function<Color(int, int)>& pixel) {
  // Rounds up to a multiple of 4; for a width of 150, 450 + 3 = 453, masked to 452.
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t dataSize = uint32_t(stride * height);
  // Converts dots per inch to pixels per metre; 72 / 0.0254 = 2834.6, rounded to 2835.
  const uint32_t ppm = uint32_t(std::lround(dpi / 0.0254));
  std::string s = "BM";
  // 54 is the 14 + 40 header bytes in front of the pixels.
  Put32(s, 54 + dataSize);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, uint32_t(width));
  Put32(s, uint32_t(height));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);
  Put32(s, dataSize);
  Put32(s, ppm);
  Put32(s, ppm);
  Put32(s, 0);
  Put32(s, 0);
  // A positive height means the rows are stored bottom-up, so the last row is written first, while
  // pixel still receives top-down row numbers.
  for (int row = height - 1; row >= 0; --row) {
    std::string line;
    for (int x = 0; x < width; ++x) {
      Color c = pixel(x, row);
      line += char(c.b);
      line += char(c.g);
      line += char(c.r);
    }
    line.resize(size_t(stride), '\0');
    s += line;
  }
  return s;
}

std::string SolidBmp(int width, int height, int dpi, Color c) {
  return MakeBmp24(width, height, dpi, [c](int, int) { return c; });
}

std::string HexText(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

}  // namespace seal::test
