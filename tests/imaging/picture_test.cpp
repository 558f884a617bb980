// PNG and JPEG seal pictures: decoded through the system libraries, transparency composed over
// the white the seal writers mask out, resolution kept or 96 dpi, errors that say what is wrong.
#include "imaging/picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "bmp_fields.h"

namespace seal::imaging {
namespace {

// Fixtures written by the same libraries, from RGBA pixels.
std::string Png(int w, int h, const std::vector<uint8_t>& rgba) {
  // The libpng simplified API writes the RGBA pixels; the struct must start zeroed apart from the
  // fields set here.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, given a null buffer, only reports the needed size; the second writes into a
  // buffer of that size.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  return out;
}

// A pHYs chunk in pixels per metre, inserted after IHDR.
std::string WithPhys(std::string png, uint32_t ppm) {
  // pHYs data is x then y pixels per unit as 4-byte big-endian numbers, then unit 1 for metres: 9
  // bytes, matching the length written below.
  std::string data = "pHYs";
  for (int k = 0; k < 2; ++k)
    for (int i = 3; i >= 0; --i) data += char((ppm >> (8 * i)) & 0xFF);
  data += '\1';
  // The chunk CRC covers type and data but not the length field.
  const uint32_t crc = uint32_t(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string chunk = std::string("\0\0\0\x09", 4) + data;
  for (int i = 3; i >= 0; --i) chunk += char((crc >> (8 * i)) & 0xFF);
  // 8 signature bytes plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) put the new
  // chunk right after IHDR.
  return png.insert(8 + 25, chunk);
}

std::string Jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b, int dpi) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Quality 100 keeps the solid colour close to its input for the tolerance checks.
  jpeg_set_quality(&c, 100, TRUE);
  if (dpi > 0) {
    // Density unit 1 means dots per inch; with dpi 0 the values set by jpeg_set_defaults are left
    // as they are.
    c.density_unit = 1;
    c.X_density = c.Y_density = UINT16(dpi);
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[size_t(x) * 3] = r;
    row[size_t(x) * 3 + 1] = g;
    row[size_t(x) * 3 + 2] = b;
  }
  // Every scanline is the same row of one colour.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  // The buffer from jpeg_mem_dest is the caller's to free, after its bytes have been copied out.
  free(mem);
  return out;
}

TEST(Picture, PngTransparencyBecomesTheMaskedWhite) {
  // Transparent blue, opaque red, half-transparent black.
  const std::string png = Png(3, 1, {0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 0, 128});
  const Bitmap bmp = ReadPng(png);
  ASSERT_EQ(bmp.BitsPerPixel(), 24);
  EXPECT_EQ(bmp.PixelColor(0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(bmp.PixelColor(1, 0), (Rgb{255, 0, 0}));
  // Black at alpha 128 over white gives 255 * (255 - 128) / 255 = 127 per channel.
  EXPECT_EQ(bmp.PixelColor(2, 0), (Rgb{127, 127, 127}));
  // The engine's mask: only the transparent pixel is masked out.
  EXPECT_EQ(WhiteMask(bmp)[0] & 0xE0, 0x80);
}

TEST(Picture, ResolutionKeptOrNinetySixDpi) {
  // 16 bytes of 255 are a 2 x 2 picture of opaque white.
  const std::string png = Png(2, 2, std::vector<uint8_t>(16, 255));
  struct Case {
    const char* name;
    std::string bytes;
    int dpi;
  };
  const std::vector<Case> cases = {
      {"png without pHYs", png, 96},
      {"png at 300 dpi", WithPhys(png, 11811), 300},
      {"jpeg without density", Jpeg(4, 4, 10, 20, 30, 0), 96},
      {"jpeg at 150 dpi", Jpeg(4, 4, 10, 20, 30, 150), 150},
      {"bmp without resolution",
       test::BuildBmp({.width = 2,
                       .height = 2,
                       .bpp = 24,
                       .xppm = 0,
                       .yppm = 0,
                       .pixels = std::string(16, '\xFF')}),
       96},
      {"bmp at 72 dpi",
       test::BuildBmp({.width = 2,
                       .height = 2,
                       .bpp = 24,
                       .xppm = 2835,
                       .yppm = 2835,
                       .pixels = std::string(16, '\xFF')}),
       72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bmp = ReadBmp(PictureAsBmp(c.bytes));
    EXPECT_EQ(bmp.DpiX(), c.dpi);
    EXPECT_EQ(bmp.DpiY(), c.dpi);
    // JPEG data starts with 0xFF and those fixtures are 4 wide; the PNG and BMP fixtures are 2
    // wide.
    EXPECT_EQ(bmp.Width(), c.bytes[0] == '\xFF' ? 4 : 2);
  }
}

TEST(Picture, BmpWithResolutionComesBackUnchanged) {
  // With BuildBmp's default resolution fields the file must come back byte for byte.
  const std::string bmp = test::BuildBmp(
      {.width = 1, .height = 1, .bpp = 24, .pixels = std::string("\x01\x02\x03\x00", 4)});
  EXPECT_EQ(PictureAsBmp(bmp), bmp);
  // Without resolution only the two resolution fields change.
  const std::string noRes = test::BuildBmp({.width = 1,
                                            .height = 1,
                                            .bpp = 24,
                                            .xppm = 0,
                                            .yppm = 0,
                                            .pixels = std::string("\x01\x02\x03\x00", 4)});
  const std::string fixed = PictureAsBmp(noRes);
  ASSERT_EQ(fixed.size(), noRes.size());
  // Bytes 38 to 45 of a BMP with the 40-byte info header are the horizontal and vertical
  // pixels-per-metre fields; all other bytes must match.
  EXPECT_EQ(fixed.substr(0, 38), noRes.substr(0, 38));
  EXPECT_EQ(fixed.substr(46), noRes.substr(46));
}

TEST(Picture, JpegColoursSurvive) {
  // JPEG is lossy and passes through YCbCr, so each channel may drift by up to 4.
  const Bitmap bmp = ReadJpeg(Jpeg(8, 8, 200, 40, 90, 0));
  const Rgb p = bmp.PixelColor(3, 3);
  EXPECT_NEAR(p.r, 200, 4);
  EXPECT_NEAR(p.g, 40, 4);
  EXPECT_NEAR(p.b, 90, 4);
}

TEST(Picture, BadPicturesSayWhatIsWrong) {
  std::string png = Png(2, 2, std::vector<uint8_t>(16, 255));
  std::string huge = png;
  // The IHDR width starts at byte 16, so byte 18 is its third big-endian byte.
  huge[16 + 2] = '\x01';  // width 65536 + 2 in IHDR
  const std::string jpeg = Jpeg(4, 4, 1, 2, 3, 0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"gif", "GIF89a\x01\x00\x01\x00", kAcceptedPictures},
      {"empty", "", kAcceptedPictures},
      {"truncated png", png.substr(0, 40), "damaged PNG picture: "},
      {"truncated jpeg", jpeg.substr(0, 30), "damaged JPEG picture: "},
      {"png with a broken header", huge, "damaged PNG picture: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PictureAsBmp(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
      // Only the prefix is compared; whatever follows it is not checked.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

}  // namespace
}  // namespace seal::imaging
