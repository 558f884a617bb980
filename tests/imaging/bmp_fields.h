#pragma once
// Builds Windows bitmap files field by field so a test shows exactly what it feeds the reader.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "expect.h"
#include "imaging/bitmap.h"

namespace seal::test {

struct BmpFields {
  uint32_t headerSize = 40;  // 40, 52, 56, 108, 124 ...
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bpp = 24;
  uint32_t compression = 0;  // 0 BI_RGB, 1 RLE8, 3 BI_BITFIELDS ...
  int32_t xppm = 2835;
  int32_t yppm = 2835;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks = {};  // r, g, b[, a]: after a 40-byte header, else inside the header
  std::vector<imaging::Rgb> palette = {};
  std::string pixels = {};  // rows in file order, padding included
  int64_t dataOffset = -1;  // -1: right after the palette
};

inline void Put(std::string& s, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
}

inline std::string BuildBmp(const BmpFields& f) {
  std::string info;
  Put(info, f.headerSize, 4);
  Put(info, uint32_t(f.width), 4);
  Put(info, uint32_t(f.height), 4);
  Put(info, 1, 2);
  Put(info, f.bpp, 2);
  Put(info, f.compression, 4);
  Put(info, f.pixels.size(), 4);
  Put(info, uint32_t(f.xppm), 4);
  Put(info, uint32_t(f.yppm), 4);
  Put(info, f.colorsUsed, 4);
  Put(info, 0, 4);
  std::string extra;
  for (uint32_t m : f.masks) Put(extra, m, 4);
  if (f.headerSize > 40) {
    info += extra;
    extra.clear();
    info.resize(f.headerSize, '\0');
  }
  std::string table = extra;
  for (auto c : f.palette) {
    table += char(c.b);
    table += char(c.g);
    table += char(c.r);
    table += '\0';
  }
  const uint64_t offset =
      f.dataOffset >= 0 ? uint64_t(f.dataOffset) : 14 + info.size() + table.size();
  std::string file = "BM";
  Put(file, 14 + info.size() + table.size() + f.pixels.size(), 4);
  Put(file, 0, 4);
  Put(file, offset, 4);
  return file + info + table + f.pixels;
}

// Bytes from a hex text; spaces are ignored.
inline std::string Hex(const std::string& text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out += char(high << 4 | v);
      high = -1;
    }
  }
  return out;
}

// Pixel colours row by row from the top.
inline std::vector<imaging::Rgb> Colors(const imaging::Bitmap& b) {
  std::vector<imaging::Rgb> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelColor(x, y));
  return out;
}

}  // namespace seal::test

namespace seal::imaging {
inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
}  // namespace seal::imaging
