/*
 * Turns a bitmap's pixel size into PDF points, one axis at a time: the axis's pels per metre is
 * rounded to whole dpi, then pixels * 72 / dpi is rounded, so 100 pixels at 96 dpi are 75 points.
 */
#include "imaging/measure.h"

#include <cstdint>

namespace seal::imaging {

int PixelsToPoints(int pixels, int dpi) {
  if (dpi == 0) throw ImageError("Image resolution is zero");
  if (dpi < 0) throw ImageError("Image resolution is negative");
  // Exact rational arithmetic so that halves are recognised as halves.
  const int64_t num = int64_t(pixels) * 72;
  const bool negative = num < 0;
  const int64_t a = negative ? -num : num;
  int64_t q = a / dpi;
  const int64_t r = a % dpi;
  // Ties go to even: 1 pixel at 144 dpi is 0 points, and 3 pixels at 144 dpi are 2.
  if (r * 2 > dpi || (r * 2 == dpi && (q & 1))) ++q;
  return int(negative ? -q : q);
}

PointSize MeasurePoints(const Bitmap& bitmap) {
  PointSize size{};
  size.dpiX = bitmap.DpiX();
  size.dpiY = bitmap.DpiY();
  size.pixelWidth = bitmap.Width();
  size.pixelHeight = bitmap.Height();
  size.width = PixelsToPoints(size.pixelWidth, size.dpiX);
  size.height = PixelsToPoints(size.pixelHeight, size.dpiY);
  return size;
}

PointSize MeasurePoints(const std::string& bmpBytes) { return MeasurePoints(ReadBmp(bmpBytes)); }

}  // namespace seal::imaging
