#pragma once
// In-memory pictures and the Windows bitmap (BMP) format.
#include <cstddef>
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

// Texts carried by ImageError.
inline constexpr const char* kUnsupportedImage = "Unsupported image type";
inline constexpr const char* kPaletteError = "Palette error";
inline constexpr const char* kUnsupportedFormat = "Not supported pixel format.";
inline constexpr const char* kInvalidBitmap = "Invalid bitmap data";

// Limits on what we accept, so hostile headers cannot ask for huge buffers. A 4000 x 4000 photo
// is well inside; seal pictures are a few hundred pixels square.
inline constexpr int kMaxDimension = 1 << 16;
inline constexpr int64_t kMaxPixels = int64_t(1) << 26;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// A picture with top-down rows. Formats: 1, 4, 8 bits with a palette (indices packed MSB first);
// 24 (BGR); 32 (BGRA, the fourth byte being alpha, 255 = opaque).
class Bitmap {
 public:
  Bitmap() = default;
  // Zero-filled. Throws ImageError for an unknown format or a size beyond the limits above.
  Bitmap(int width, int height, int bitsPerPixel);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bpp; }
  int Stride() const { return m_stride; }  // bytes per row, no padding beyond whole bytes
  uint8_t* Row(int y) { return m_pixels.data() + size_t(y) * m_stride; }
  const uint8_t* Row(int y) const { return m_pixels.data() + size_t(y) * m_stride; }
  const std::vector<uint8_t>& Pixels() const { return m_pixels; }  // all rows, top first
  std::vector<Rgb>& Palette() { return m_palette; }
  const std::vector<Rgb>& Palette() const { return m_palette; }
  bool HasPalette() const { return m_bpp <= 8 && m_bpp > 0; }

  // Resolution in pixels per metre as stored in the file (0 when unknown).
  int XPelsPerMeter() const { return m_xppm; }
  int YPelsPerMeter() const { return m_yppm; }
  void SetResolution(int xppm, int yppm) {
    m_xppm = xppm;
    m_yppm = yppm;
  }
  // Dots per inch rounded to whole numbers (ties to even), as the suite measures pictures.
  int DpiX() const;
  int DpiY() const;

  // The colour of a pixel for any format; a palette index without an entry reads as black.
  // Throws ImageError when (x, y) lies outside the picture.
  Rgb PixelColor(int x, int y) const;
  bool Empty() const { return m_width == 0 || m_height == 0; }

 private:
  int m_width = 0, m_height = 0, m_bpp = 0, m_stride = 0;
  int m_xppm = 0, m_yppm = 0;
  std::vector<uint8_t> m_pixels;
  std::vector<Rgb> m_palette;
};

// Pixels per metre to dots per inch, rounded with ties to even.
int PelsPerMeterToDpi(int pelsPerMeter);

// Reads a Windows bitmap file (1, 4, 8, 16, 24, 32 bits; bottom-up or top-down; 40-byte and
// V2-V5 headers; BI_RGB, and BI_BITFIELDS for 16 and 32 bits). Sixteen-bit pictures come back
// as 24 bits (32 when they carry an alpha mask). Not a bitmap, or a compression or header we
// do not read: "Unsupported image type"; a damaged or truncated bitmap: "Invalid bitmap data".
Bitmap ReadBmp(const std::string& bytes);
// True when the bytes start like a Windows bitmap file (says nothing about its validity).
bool LooksLikeBmp(const std::string& bytes);
// Writes a bottom-up Windows bitmap with a 40-byte header keeping the resolution and palette.
// Alpha is not kept (BI_RGB has none). A paletted bitmap without palette: "Palette error".
std::string WriteBmp(const Bitmap& bitmap);

// Reduction to 8 bits with a palette (at most 256 colours; exact when the picture has no more,
// median cut otherwise; alpha is dropped). "Palette error" when a paletted bitmap has no
// palette; "Not supported pixel format." for unknown formats.
Bitmap ReduceTo8Bit(const Bitmap& bitmap);
// 1 for white (FF FF FF) pixels, 0 for all others; rows packed MSB first to whole bytes.
std::string WhiteMask(const Bitmap& bitmap);
// Rows of a 1-bit bitmap packed to whole bytes (palette index bits as stored).
// Other formats: "Not supported pixel format.".
std::string Packed1Bit(const Bitmap& bitmap);
// Rows of an 8-bit bitmap, one byte per pixel. Other formats: "Not supported pixel format.".
std::string Packed8Bit(const Bitmap& bitmap);

// Converts to 32 bits per pixel (opaque alpha unless the source has 32 bits already).
Bitmap To32Bit(const Bitmap& bitmap);
// Gaussian blur: radius 4, sigma 3.0, 16.16 fixed point, horizontal then vertical, all four
// channels, edge pixels repeated outward. Input any format; output 32 bits. Each pass rounds to
// the nearest 8-bit value.
Bitmap GaussianSmooth(const Bitmap& bitmap);
// The nine 16.16 weights of that blur (for i = -4..4), summing to exactly 65536.
std::vector<uint32_t> GaussianWeights();

// A new 8-bit bitmap copying columns [left, left + width) over the full height, with the
// palette and resolution of the source. The source must be 8-bit ("Not supported pixel
// format.") and the columns inside it.
Bitmap CutStrip(const Bitmap& eightBit, int left, int width);

}  // namespace seal::imaging
