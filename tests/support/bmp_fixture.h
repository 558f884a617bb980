#pragma once
// Windows bitmaps built in tests, so a picture's pixels are visible in the test itself.
#include <cstdint>
#include <functional>
#include <string>

namespace seal::test {

struct Color {
  uint8_t r, g, b;
};

// A 24-bit bottom-up bitmap; pixel(x, y) with y = 0 the top row. dpi is stored as pixels per
// metre (rounded), as picture editors do.
std::string MakeBmp24(int width, int height, int dpi, const std::function<Color(int, int)>& pixel);
// A solid picture of one colour.
std::string SolidBmp(int width, int height, int dpi, Color c);
// Upper-case hexadecimal text of the bytes, as seal descriptions carry pictures.
std::string HexText(const std::string& bytes);

}  // namespace seal::test
