#pragma once
// In-memory pictures and the Windows bitmap (BMP) format.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace seal::imaging {

// "Unsupported image type", "Palette error", "Not supported pixel format." and reading errors.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A picture with top-down rows. Formats: 1, 4, 8 bits with a palette; 24 (BGR); 32 (BGRA).
class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, int bitsPerPixel);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bpp; }
  int Stride() const { return m_stride; }  // bytes per row, no padding beyond whole bytes
  uint8_t* Row(int y) { return m_pixels.data() + size_t(y) * m_stride; }
  const uint8_t* Row(int y) const { return m_pixels.data() + size_t(y) * m_stride; }
  std::vector<Rgb>& Palette() { return m_palette; }
  const std::vector<Rgb>& Palette() const { return m_palette; }

  // Resolution in pixels per metre as stored in the file (0 when unknown).
  int XPelsPerMeter() const { return m_xppm; }
  int YPelsPerMeter() const { return m_yppm; }
  void SetResolution(int xppm, int yppm) {
    m_xppm = xppm;
    m_yppm = yppm;
  }
  // Dots per inch rounded to whole numbers, as the suite measures pictures.
  int DpiX() const;
  int DpiY() const;

  Rgb PixelColor(int x, int y) const;  // for any format
  bool Empty() const { return m_width == 0 || m_height == 0; }

 private:
  int m_width = 0, m_height = 0, m_bpp = 0, m_stride = 0;
  int m_xppm = 0, m_yppm = 0;
  std::vector<uint8_t> m_pixels;
  std::vector<Rgb> m_palette;
};

// Reads a Windows bitmap file (1, 4, 8, 24, 32 bits; bottom-up or top-down; 40-byte and V4/V5
// headers; BI_RGB and BI_BITFIELDS for 32 bits). Anything else: "Unsupported image type".
Bitmap ReadBmp(const std::string& bytes);
bool LooksLikeBmp(const std::string& bytes);
// Writes a bottom-up Windows bitmap with a 40-byte header keeping the resolution.
std::string WriteBmp(const Bitmap& bitmap);

// Reduction to 8 bits with a palette (at most 256 colours; exact when the picture has no more).
// "Palette error" when it cannot be done; "Not supported pixel format." for unknown formats.
Bitmap ReduceTo8Bit(const Bitmap& bitmap);
// 1 for white (FF FF FF) pixels, 0 for all others; rows packed MSB first to whole bytes.
std::string WhiteMask(const Bitmap& bitmap);
// Rows of a 1-bit bitmap packed to whole bytes (palette index bits as stored).
std::string Packed1Bit(const Bitmap& bitmap);
// Rows of an 8-bit bitmap, one byte per pixel.
std::string Packed8Bit(const Bitmap& bitmap);

// Converts to 32 bits per pixel.
Bitmap To32Bit(const Bitmap& bitmap);
// Gaussian blur: radius 4, sigma 3.0, 16.16 fixed point, horizontal then vertical, all four
// channels, edge pixels repeated outward. Input any format; output 32 bits.
Bitmap GaussianSmooth(const Bitmap& bitmap);

// A new 8-bit bitmap copying columns [left, left + width) over the full height.
Bitmap CutStrip(const Bitmap& eightBit, int left, int width);

}  // namespace seal::imaging
