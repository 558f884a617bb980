#pragma once
// Picture sizes in PDF points, from the picture's own resolution rounded to whole dots per inch.
#include <string>

#include "imaging/bitmap.h"

namespace seal::imaging {

struct PointSize {
  int width;   // points
  int height;  // points
  int dpiX;
  int dpiY;
  int pixelWidth;
  int pixelHeight;
};

// pixels / dpi * 72, rounded to the nearest integer with ties to even. A dpi of 0 or less
// throws ImageError ("Image resolution is zero" / "Image resolution is negative").
int PixelsToPoints(int pixels, int dpi);

// Measures a picture; a resolution that rounds to 0 dpi fails as above.
PointSize MeasurePoints(const Bitmap& bitmap);
// Reads the bitmap file first (ReadBmp and its errors).
PointSize MeasurePoints(const std::string& bmpBytes);

}  // namespace seal::imaging
