// Reading and writing Windows bitmap files.
#include <algorithm>
#include <bit>
#include <cstring>

#include "imaging/bitmap.h"

namespace seal::imaging {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// Little-endian reads; callers make sure the offsets lie inside the bytes.
uint16_t U16(const std::string& b, size_t off) {
  return uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8);
}
uint32_t U32(const std::string& b, size_t off) {
  return uint32_t(uint8_t(b[off])) | uint32_t(uint8_t(b[off + 1])) << 8 |
         uint32_t(uint8_t(b[off + 2])) << 16 | uint32_t(uint8_t(b[off + 3])) << 24;
}
int32_t I32(const std::string& b, size_t off) { return int32_t(U32(b, off)); }

void Put16(std::string& b, uint16_t v) {
  b += char(v & 0xFF);
  b += char(v >> 8);
}
void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask leaves max at 0, so Extract returns 0 for that channel.
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint8_t Extract(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (pixel & mask) >> shift;
    // Scales to 0..255 with rounding: a 5-bit value of 16 gives (4080 + 15) / 31 = 132.
    return uint8_t((v * 255 + max / 2) / max);
  }
};

struct Masks {
  uint32_t r = 0, g = 0, b = 0, a = 0;
};

bool IsPlain32(const Masks& m) {
  return m.r == 0x00FF0000 && m.g == 0x0000FF00 && m.b == 0x000000FF && m.a == 0;
}

}  // namespace

// Eighteen bytes cover the file header plus the info header's size field, which ReadBmp reads
// next.
bool LooksLikeBmp(const std::string& bytes) {
  return bytes.size() >= kFileHeaderSize + 4 && bytes[0] == 'B' && bytes[1] == 'M';
}

Bitmap ReadBmp(const std::string& bytes) {
  if (!LooksLikeBmp(bytes)) throw ImageError(kUnsupportedImage);
  const size_t size = bytes.size();
  const uint32_t headerSize = U32(bytes, kFileHeaderSize);
  // 40-byte info header and its V2 (52), V3 (56), V4 (108) and V5 (124) extensions.
  if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124)
    throw ImageError(kUnsupportedImage);
  // From here on, every fixed field of the 40-byte part lies inside the bytes.
  if (size < kFileHeaderSize + headerSize) throw ImageError(kInvalidBitmap);

  const size_t h = kFileHeaderSize;
  const int32_t width = I32(bytes, h + 4);
  const int32_t rawHeight = I32(bytes, h + 8);
  const int bpp = U16(bytes, h + 14);
  const uint32_t compression = U32(bytes, h + 16);
  const int32_t xppm = I32(bytes, h + 24);
  const int32_t yppm = I32(bytes, h + 28);
  const uint32_t colorsUsed = U32(bytes, h + 32);

  if (compression != kBiRgb && compression != kBiBitfields) throw ImageError(kUnsupportedImage);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw ImageError(kUnsupportedImage);
  if (compression == kBiBitfields && bpp != 16 && bpp != 32) throw ImageError(kUnsupportedImage);
  // INT32_MIN is refused because negating it overflows.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) throw ImageError(kInvalidBitmap);
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;
  if (width > kMaxDimension || height > kMaxDimension || int64_t(width) * height > kMaxPixels)
    throw ImageError(kInvalidBitmap);

  size_t pos = kFileHeaderSize + headerSize;
  Masks masks;
  if (compression == kBiBitfields) {
    // Bitfield masks sit right after the 40-byte part: inside the larger headers, or as 12 extra
    // bytes after a 40-byte header, which pos then skips. Only headers of 56 bytes or more carry
    // an alpha mask.
    size_t at = kFileHeaderSize + kInfoHeaderSize;  // right after the 40-byte part
    if (headerSize == kInfoHeaderSize) {
      // size is at least pos here, so the subtraction cannot wrap.
      if (size - pos < 12) throw ImageError(kInvalidBitmap);
      pos += 12;
    }
    masks.r = U32(bytes, at);
    masks.g = U32(bytes, at + 4);
    masks.b = U32(bytes, at + 8);
    if (headerSize >= 56) masks.a = U32(bytes, at + 12);
  } else if (bpp == 16) {
    // Without bitfields, 16-bit pixels are 5-5-5, and 32-bit pixels are B, G, R and an unused
    // byte.
    masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (bpp == 32) {
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  }

  std::vector<Rgb> palette;
  if (bpp <= 8) {
    const uint32_t full = 1u << bpp;
    // A count of 0, or one above 2^bpp, means the full table: 8 bits with 0 colours used reads 256
    // entries, which is 1024 bytes.
    const uint32_t count = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    // Dividing instead of multiplying keeps this check from overflowing.
    if ((size - pos) / 4 < count) throw ImageError(kInvalidBitmap);
    palette.resize(count);
    for (uint32_t i = 0; i < count; ++i, pos += 4)
      palette[i] = Rgb{uint8_t(bytes[pos + 2]), uint8_t(bytes[pos + 1]), uint8_t(bytes[pos])};
  }

  const uint32_t dataOffset = U32(bytes, 10);
  // A data offset of 0 means the pixels follow straight after the palette.
  const size_t offset = dataOffset == 0 ? pos : dataOffset;
  if (offset < kFileHeaderSize + headerSize || offset > size) throw ImageError(kInvalidBitmap);
  // Sizes below fit comfortably in 64 bits: width and height are at most 2^16.
  const uint64_t usedBytes = (uint64_t(width) * bpp + 7) / 8;
  // Rows are padded to 4 bytes: width 3 at 24 bits uses 9 bytes of a 12-byte row.
  const uint64_t rowBytes = (uint64_t(width) * bpp + 31) / 32 * 4;
  // The last row may lack its padding; every row must be there.
  const uint64_t needed = rowBytes * uint64_t(height - 1) + usedBytes;
  if (size - offset < needed) throw ImageError(kInvalidBitmap);

  // Sixteen-bit input becomes 24 bits, or 32 when an alpha mask is present; other depths are kept.
  const int outBpp = bpp == 16 ? (masks.a ? 32 : 24) : bpp;
  Bitmap out(width, height, outBpp);
  out.SetResolution(xppm, yppm);
  out.Palette() = std::move(palette);

  const Channel r(masks.r), g(masks.g), b(masks.b), a(masks.a);
  const bool plain32 = bpp == 32 && IsPlain32(masks);
  // Standard BGRA with alpha in the top byte is copied whole; standard BGRX instead gets its
  // unused byte set to opaque below.
  const bool plainAlpha32 =
      bpp == 32 && IsPlain32({masks.r, masks.g, masks.b, 0}) && masks.a == 0xFF000000;
  // Keeps only the bits of real pixels in a row's last byte: width 3 at 1 bit gives 0xE0, and a
  // multiple of 8 pixels gives 0xFF.
  const uint8_t lastByteMask = uint8_t(0xFF00 >> (((uint64_t(width) * bpp - 1) & 7) + 1));
  for (int row = 0; row < height; ++row) {
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.data()) + offset + rowBytes * row;
    // A positive height stores rows bottom-up and a negative one top-down; the bitmap keeps row 0
    // at the top.
    uint8_t* dst = out.Row(topDown ? row : height - 1 - row);
    if (bpp <= 24) {
      if (bpp == 16) {
        for (int x = 0; x < width; ++x, src += 2) {
          const uint32_t px = uint32_t(src[0]) | uint32_t(src[1]) << 8;
          *dst++ = b.Extract(px);
          *dst++ = g.Extract(px);
          *dst++ = r.Extract(px);
          if (outBpp == 32) *dst++ = a.Extract(px);
        }
      } else {
        std::memcpy(dst, src, usedBytes);
        // Bits past the last pixel are padding; keep them clear so packed rows compare equal.
        if (bpp < 8) dst[usedBytes - 1] &= lastByteMask;
      }
    } else if (plainAlpha32) {
      std::memcpy(dst, src, usedBytes);
    } else if (plain32) {
      std::memcpy(dst, src, usedBytes);
      for (int x = 0; x < width; ++x) dst[4 * x + 3] = 0xFF;
    } else {
      for (int x = 0; x < width; ++x, src += 4, dst += 4) {
        const uint32_t px = uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 |
                            uint32_t(src[3]) << 24;
        dst[0] = b.Extract(px);
        dst[1] = g.Extract(px);
        dst[2] = r.Extract(px);
        // Without an alpha mask, every pixel is opaque.
        dst[3] = masks.a ? a.Extract(px) : 0xFF;
      }
    }
  }
  return out;
}

std::string WriteBmp(const Bitmap& bitmap) {
  const int bpp = bitmap.BitsPerPixel();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    throw ImageError(kUnsupportedFormat);
  if (bitmap.Empty()) throw ImageError(kInvalidBitmap);
  if (bitmap.HasPalette() && bitmap.Palette().empty()) throw ImageError(kPaletteError);
  // At most 2^bpp entries are written; a picture without a palette writes none.
  const size_t colors =
      bitmap.HasPalette() ? std::min(bitmap.Palette().size(), size_t(1) << bpp) : 0;
  const size_t usedBytes = size_t(bitmap.Stride());
  const size_t rowBytes = (usedBytes + 3) / 4 * 4;
  const size_t imageSize = rowBytes * size_t(bitmap.Height());
  // For example, 8 bits with 256 colours puts the pixels at 14 + 40 + 1024 = 1078.
  const size_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * colors;

  std::string out;
  out.reserve(offset + imageSize);
  out += "BM";
  // Total file size, then two reserved zero words, then the pixel data offset.
  Put32(out, uint32_t(offset + imageSize));
  Put32(out, 0);
  Put32(out, uint32_t(offset));
  Put32(out, uint32_t(kInfoHeaderSize));
  Put32(out, uint32_t(bitmap.Width()));
  Put32(out, uint32_t(bitmap.Height()));  // positive: bottom-up
  Put16(out, 1);
  Put16(out, uint16_t(bpp));
  Put32(out, kBiRgb);
  Put32(out, uint32_t(imageSize));
  Put32(out, uint32_t(bitmap.XPelsPerMeter()));
  Put32(out, uint32_t(bitmap.YPelsPerMeter()));
  // Colours used, then colours important left at 0.
  Put32(out, uint32_t(colors));
  Put32(out, 0);
  for (size_t i = 0; i < colors; ++i) {
    const Rgb c = bitmap.Palette()[i];
    out += char(c.b);
    out += char(c.g);
    out += char(c.r);
    out += '\0';
  }
  // For example, width 3 at 8 bits has 3 used bytes and 1 byte of padding in each row.
  const std::string padding(rowBytes - usedBytes, '\0');
  // Rows are written last row first, matching the positive height in the header.
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    out.append(reinterpret_cast<const char*>(bitmap.Row(y)), usedBytes);
    out += padding;
  }
  return out;
}

}  // namespace seal::imaging
