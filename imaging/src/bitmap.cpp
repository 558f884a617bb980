/*
 * Holds pictures as rows of packed pixels with row 0 at the top, each row exactly ceil(width *
 * bits / 8) bytes long with no padding, plus a palette for the indexed depths. Colour reads, the
 * 32-bit conversion and the white mask all decode 1-, 4- and 8-bit pixels through one shared index
 * helper. Conversions copy the resolution along, so sizes measured later keep the source's dots
 * per inch. Strip cutting and the packed-row exports accept only the depth they name and throw on
 * any other.
 */
#include "imaging/bitmap.h"

#include <cstring>

namespace seal::imaging {

namespace {

// Sixteen-bit pictures are not held as such; the BMP reader widens them to 24 or 32 bits.
bool KnownFormat(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32; }

// Pixels are packed most significant bits first: at 1 bit, x = 5 is bit 2 of byte 0, and at 4 bits
// an even x takes the high nibble.
uint8_t PaletteIndex(const uint8_t* row, int x, int bpp) {
  switch (bpp) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
      return row[x];
  }
}

}  // namespace

Bitmap::Bitmap(int width, int height, int bitsPerPixel) {
  if (!KnownFormat(bitsPerPixel)) throw ImageError(kUnsupportedFormat);
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension ||
      int64_t(width) * height > kMaxPixels)
    throw ImageError(kInvalidBitmap);
  m_width = width;
  m_height = height;
  m_bpp = bitsPerPixel;
  // For example, width 3 at 4 bits is 12 bits, so 2 bytes a row; the 4-byte row padding of BMP
  // files is added only when writing.
  m_stride = int((int64_t(width) * bitsPerPixel + 7) / 8);
  m_pixels.assign(size_t(m_stride) * size_t(height), 0);
}

// For example, 3780 ppm gives 960120 / 10000 = 96 remainder 120, so 96 dpi; negative input is
// rounded by magnitude and keeps its sign.
int PelsPerMeterToDpi(int pelsPerMeter) {
  // dpi = ppm * 0.0254 exactly, in integers, rounded half to even.
  const int64_t num = int64_t(pelsPerMeter) * 254;
  const int64_t den = 10000;
  const bool negative = num < 0;
  const int64_t a = negative ? -num : num;
  int64_t q = a / den;
  const int64_t r = a % den;
  if (r * 2 > den || (r * 2 == den && (q & 1))) ++q;
  return int(negative ? -q : q);
}

int Bitmap::DpiX() const { return PelsPerMeterToDpi(m_xppm); }
int Bitmap::DpiY() const { return PelsPerMeterToDpi(m_yppm); }

Rgb Bitmap::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) throw ImageError("Pixel out of range");
  const uint8_t* row = Row(y);
  switch (m_bpp) {
    case 24:
    case 32: {
      const uint8_t* p = row + size_t(x) * (m_bpp / 8);
      return Rgb{p[2], p[1], p[0]};
    }
    default: {
      const uint8_t index = PaletteIndex(row, x, m_bpp);
      // An index past the palette yields a default Rgb instead of failing.
      return index < m_palette.size() ? m_palette[index] : Rgb{};
    }
  }
}

Bitmap To32Bit(const Bitmap& bitmap) {
  Bitmap out(bitmap.Width(), bitmap.Height(), 32);
  out.SetResolution(bitmap.XPelsPerMeter(), bitmap.YPelsPerMeter());
  const int w = bitmap.Width();
  const int bpp = bitmap.BitsPerPixel();
  // The resolution is set first so an empty picture still carries it.
  if (out.Empty()) return out;
  // Palette lookups through a full 256-entry table so stray indices cost no branch.
  uint8_t lut[256][4] = {};
  for (size_t i = 0; i < 256; ++i) {
    // Every entry is opaque and stored in BGRA order; indices without a palette entry keep zero
    // colour bytes.
    lut[i][3] = 0xFF;
    if (i < bitmap.Palette().size()) {
      const Rgb c = bitmap.Palette()[i];
      lut[i][0] = c.b;
      lut[i][1] = c.g;
      lut[i][2] = c.r;
    }
  }
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.Row(y);
    uint8_t* dst = out.Row(y);
    switch (bpp) {
      case 32:
        std::memcpy(dst, src, size_t(w) * 4);
        break;
      case 24:
        for (int x = 0; x < w; ++x, src += 3, dst += 4) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
          dst[3] = 0xFF;
        }
        break;
      default:
        for (int x = 0; x < w; ++x, dst += 4) std::memcpy(dst, lut[PaletteIndex(src, x, bpp)], 4);
        break;
    }
  }
  return out;
}

std::string WhiteMask(const Bitmap& bitmap) {
  const int w = bitmap.Width();
  // One bit per pixel, set for pure white, in rows of ceil(width / 8) bytes without padding; width
  // 10 gives 2 bytes a row.
  const size_t stride = (size_t(w) + 7) / 8;
  std::string mask(stride * size_t(bitmap.Height()), '\0');
  const int bpp = bitmap.BitsPerPixel();
  bool whiteIndex[256] = {};
  for (size_t i = 0; i < bitmap.Palette().size() && i < 256; ++i)
    whiteIndex[i] = bitmap.Palette()[i] == Rgb{0xFF, 0xFF, 0xFF};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.Row(y);
    char* dst = mask.data() + stride * size_t(y);
    for (int x = 0; x < w; ++x) {
      bool white;
      if (bpp >= 24) {
        const uint8_t* p = src + size_t(x) * (bpp / 8);
        // Only the three colour bytes count; the fourth byte of a 32-bit pixel is ignored.
        white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
      } else {
        white = whiteIndex[PaletteIndex(src, x, bpp)];
      }
      if (white) dst[x >> 3] = char(uint8_t(dst[x >> 3]) | (0x80 >> (x & 7)));
    }
  }
  return mask;
}

namespace {

std::string PackedRows(const Bitmap& bitmap, int bpp) {
  // No conversion takes place: a picture of another depth throws, so callers must reduce it first.
  if (bitmap.BitsPerPixel() != bpp) throw ImageError(kUnsupportedFormat);
  const auto& pixels = bitmap.Pixels();
  return std::string(pixels.begin(), pixels.end());
}

}  // namespace

std::string Packed1Bit(const Bitmap& bitmap) { return PackedRows(bitmap, 1); }
std::string Packed8Bit(const Bitmap& bitmap) { return PackedRows(bitmap, 8); }

Bitmap CutStrip(const Bitmap& eightBit, int left, int width) {
  if (eightBit.BitsPerPixel() != 8) throw ImageError(kUnsupportedFormat);
  // Comparing width with Width - left avoids overflowing left + width; left equal to Width passes
  // only with width 0.
  if (left < 0 || width < 0 || left > eightBit.Width() || width > eightBit.Width() - left)
    throw ImageError("Strip outside the picture");
  Bitmap strip(width, eightBit.Height(), 8);
  strip.Palette() = eightBit.Palette();
  strip.SetResolution(eightBit.XPelsPerMeter(), eightBit.YPelsPerMeter());
  for (int y = 0; y < eightBit.Height(); ++y)
    if (width > 0) std::memcpy(strip.Row(y), eightBit.Row(y) + left, size_t(width));
  return strip;
}

}  // namespace seal::imaging
