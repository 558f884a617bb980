// Reading and writing Windows bitmap files.
#include <gtest/gtest.h>

#include <climits>

#include "bmp_fields.h"
#include "imaging/bitmap.h"

namespace seal::imaging {
namespace {

using test::BmpFields;
using test::BuildBmp;
using test::Colors;
using test::Hex;
using test::kNothingThrown;
using test::ThrownText;

// Black, white, red, green and blue, as red, green, blue values; BuildBmp writes palette entries
// in the file's blue, green, red, zero order.
const Rgb K{0, 0, 0}, W{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

// One well-formed file, together with the format and colours the reader must produce from it.
struct ReadCase {
  const char* name;
  BmpFields fields;
  // This can differ from the file's depth: both 16-bit cases expect 24, because the reader widens
  // 5-5-5 and 5-6-5 pixels to 24-bit.
  int bpp;                  // in memory
  // Rows are listed top first whatever the file order. In OneBitBottomUp, the first stored byte
  // 0x3F gives bits 001 for the bottom row K K W, and the next row's 0xA0 gives bits 101 for the
  // top row W K W.
  std::vector<Rgb> colors;  // top row first
};

// Each file is 2 or 3 pixels wide so row padding and bottom-up order both show.
const ReadCase kReadCases[] = {
    {"OneBitBottomUp",
     {.width = 3,
      .height = 2,
      .bpp = 1,
      .palette = {K, W},
      // bottom row K K W with garbage in the padding bits, then top row W K W
      .pixels = Hex("3F000000 A0000000")},
     1,
     {W, K, W, K, K, W}},
    {"FourBitTopDownColorsUsed",
     {.width = 3,
      .height = -2,
      .bpp = 4,
      .colorsUsed = 3,
      .palette = {R, G, B},
      .pixels = Hex("01200000 22100000")},
     4,
     {R, G, B, B, B, G}},
    {"EightBitBottomUp",
     {.width = 2,
      .height = 2,
      .bpp = 8,
      .colorsUsed = 2,
      .palette = {{10, 20, 30}, {40, 50, 60}},
      .pixels = Hex("01000000 00010000")},
     8,
     {{10, 20, 30}, {40, 50, 60}, {40, 50, 60}, {10, 20, 30}}},
    {"TwentyFourBitBottomUpPadded",
     {.width = 3,
      .height = 2,
      .bpp = 24,
      .pixels = Hex("FFFFFF 000000 030201 000000  0000FF 00FF00 FF0000 000000")},
     24,
     {R, G, B, W, K, {1, 2, 3}}},
    {"TwentyFourBitTopDown",
     {.width = 1, .height = -2, .bpp = 24, .pixels = Hex("0000FF00 FF000000")},
     24,
     {R, B}},
    {"ThirtyTwoBitRgb",
     {.width = 2, .height = 1, .bpp = 32, .pixels = Hex("03020100 06050480")},
     32,
     {{1, 2, 3}, {4, 5, 6}}},
    {"ThirtyTwoBitFieldsAfterInfoHeader",
     {.width = 1,
      .height = 1,
      .bpp = 32,
      .compression = 3,
      .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
      .pixels = Hex("11223300")},
     32,
     {{0x11, 0x22, 0x33}}},
    {"V5HeaderWithAlphaMask",
     {.headerSize = 124,
      .width = 1,
      .height = 1,
      .bpp = 32,
      .compression = 3,
      .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
      .pixels = Hex("30201080")},
     32,
     {{0x10, 0x20, 0x30}}},
    {"V4HeaderPlainRgb",
     {.headerSize = 108, .width = 1, .height = -1, .bpp = 24, .pixels = Hex("33669900")},
     24,
     {{0x99, 0x66, 0x33}}},
    {"SixteenBit555",
     {.width = 3, .height = 1, .bpp = 16, .pixels = Hex("007C 1F00 1042 0000")},
     24,
     {R, B, {132, 132, 132}}},
    {"SixteenBit565Fields",
     {.width = 1,
      .height = 1,
      .bpp = 16,
      .compression = 3,
      .masks = {0xF800, 0x07E0, 0x001F},
      .pixels = Hex("E0070000")},
     24,
     {G}},
};

class ReadBmpTest : public testing::TestWithParam<ReadCase> {};

// The detector must accept each file first, so a failure here points at LooksLikeBmp and not at
// the decoder. Height comes back positive for top-down files.
TEST_P(ReadBmpTest, DecodesPixels) {
  const ReadCase& c = GetParam();
  const std::string file = BuildBmp(c.fields);
  ASSERT_TRUE(LooksLikeBmp(file));
  const Bitmap bmp = ReadBmp(file);
  EXPECT_EQ(bmp.BitsPerPixel(), c.bpp);
  EXPECT_EQ(bmp.Width(), c.fields.width);
  EXPECT_EQ(bmp.Height(), std::abs(c.fields.height));
  EXPECT_EQ(Colors(bmp), c.colors);
  // 2835 is the BmpFields default, which none of the read cases changes.
  EXPECT_EQ(bmp.XPelsPerMeter(), 2835);
}

// The case name becomes the test name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Formats, ReadBmpTest, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The in-memory 32-bit pixel keeps alpha in byte 3 of each four bytes. Without an alpha mask, the
// file's fourth byte (0x00 and 0x80 in ThirtyTwoBitRgb) is replaced by 0xFF. With the V5 alpha
// mask, 0x80 survives.
TEST(ReadBmp, AlphaIsOpaqueUnlessMasked) {
  // Indexes into kReadCases: this test, Valid24 and the padding test all break silently if that
  // table is reordered.
  const Bitmap rgb = ReadBmp(BuildBmp(kReadCases[5].fields));
  EXPECT_EQ(rgb.Row(0)[3], 0xFF);
  EXPECT_EQ(rgb.Row(0)[7], 0xFF);
  const Bitmap masked = ReadBmp(BuildBmp(kReadCases[7].fields));
  EXPECT_EQ(masked.Row(0)[3], 0x80);
}

// The padding bits are the five low bits of each one-bit row.
TEST(ReadBmp, KeepsResolutionAndClearsPaddingBits) {
  BmpFields f = kReadCases[0].fields;
  f.xppm = 3780;
  f.yppm = 5906;
  const Bitmap bmp = ReadBmp(BuildBmp(f));
  EXPECT_EQ(bmp.XPelsPerMeter(), 3780);
  EXPECT_EQ(bmp.YPelsPerMeter(), 5906);
  // Rows come top first. The top row keeps 0xA0, while the bottom row's 0x3F loses its padding
  // bits and becomes 0x20, which is K K W.
  EXPECT_EQ(Packed1Bit(bmp), Hex("A0 20"));
}

TEST(ReadBmp, AcceptsLastRowWithoutPaddingAndExplicitOffset) {
  BmpFields f = kReadCases[3].fields;
  // Drops the 3 padding bytes of the row stored last, which is the top row of this bottom-up file;
  // a 9-byte row is padded to 12.
  f.pixels.resize(f.pixels.size() - 3);
  EXPECT_EQ(Colors(ReadBmp(BuildBmp(f))), kReadCases[3].colors);

  f = kReadCases[3].fields;
  f.pixels = "gap!" + f.pixels;
  // 14 bytes of file header, plus the 40-byte info header, plus the 4-byte gap give 58, so the
  // reader must follow the stated offset rather than assume pixels follow the header.
  f.dataOffset = 14 + 40 + 4;
  EXPECT_EQ(Colors(ReadBmp(BuildBmp(f))), kReadCases[3].colors);
}

// A byte string the reader must refuse, and the exact message of the ImageError it must throw.
struct BadCase {
  const char* name;
  std::string file;
  const char* error;
};

// The 24-bit, 3 by 2, bottom-up case with padded rows; each bad case below changes one thing about
// it.
BmpFields Valid24() { return kReadCases[3].fields; }
template <class F>
std::string Changed(F change) {
  BmpFields f = Valid24();
  change(f);
  return BuildBmp(f);
}

// Formats, header sizes, depths and compressions outside what the reader handles report
// kUnsupported. Impossible sizes, offsets and truncations report kInvalid.
const char* const kUnsupported = "Unsupported image type";
const char* const kInvalid = "Invalid bitmap data";

const BadCase kBadCases[] = {
    {"Empty", "", kUnsupported},
    {"Gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", kUnsupported},
    {"Png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1", kUnsupported},
    {"CoreHeader", Changed([](auto& f) { f.headerSize = 12; }), kUnsupported},
    {"V2HeaderSizeUnknown", Changed([](auto& f) { f.headerSize = 64; }), kUnsupported},
    {"Rle8", Changed([](auto& f) { f.bpp = 8, f.compression = 1, f.palette = {K}; }), kUnsupported},
    {"Rle4", Changed([](auto& f) { f.bpp = 4, f.compression = 2, f.palette = {K}; }), kUnsupported},
    {"Jpeg", Changed([](auto& f) { f.compression = 4; }), kUnsupported},
    {"PngInside", Changed([](auto& f) { f.compression = 5; }), kUnsupported},
    {"FieldsOn24Bits", Changed([](auto& f) {
       // Bit-field compression is accepted only at 16 and 32 bits, as the read cases show, and is
       // refused with 24-bit pixels.
       f.compression = 3, f.masks = {1, 2, 4};
     }),
     kUnsupported},
    {"TwoBits", Changed([](auto& f) { f.bpp = 2; }), kUnsupported},
    {"ZeroBits", Changed([](auto& f) { f.bpp = 0; }), kUnsupported},
    {"ZeroWidth", Changed([](auto& f) { f.width = 0; }), kInvalid},
    {"NegativeWidth", Changed([](auto& f) { f.width = -3; }), kInvalid},
    {"ZeroHeight", Changed([](auto& f) { f.height = 0; }), kInvalid},
    {"MinimumHeight", Changed([](auto& f) { f.height = INT_MIN; }), kInvalid},
    {"HugeBoth", Changed([](auto& f) { f.width = INT_MAX, f.height = INT_MAX; }), kInvalid},
    {"TooManyPixels", Changed([](auto& f) {
       // 65536 squared is 2^32 pixels. It is refused even at one bit per pixel, the same limit the
       // Bitmap constructor enforces.
       f.bpp = 1, f.width = 65536, f.height = 65536, f.palette = {K, W};
     }),
     kInvalid},
    {"WideRowOverflow32", Changed([](auto& f) { f.bpp = 32, f.width = 0x40000001; }), kInvalid},
    {"TruncatedPixels", Changed([](auto& f) { f.width = 4000, f.height = 4000; }), kInvalid},
    {"OneRowMissing", Changed([](auto& f) { f.pixels.resize(12); }), kInvalid},
    {"PaletteMissing", Changed([](auto& f) {
       // A 3-wide 8-bit file needs two rows of 4 bytes here, but none follow the two-entry
       // palette.
       f.bpp = 8, f.palette = {K, W}, f.pixels = "";
     }),
     kInvalid},
    {"OffsetPastEnd", Changed([](auto& f) { f.dataOffset = 1 << 20; }), kInvalid},
    {"OffsetInsideHeader", Changed([](auto& f) { f.dataOffset = 20; }), kInvalid},
    {"HeaderLongerThanFile", BuildBmp(Valid24()).substr(0, 14 + 30), kInvalid},
    {"V5HeaderCut", Changed([](auto& f) { f.headerSize = 124; }).substr(0, 100), kInvalid},
    {"FieldMasksCut",
     BuildBmp({.width = 1, .height = 1, .bpp = 32, .compression = 3}).substr(0, 14 + 40 + 8),
     kInvalid},
};

class ReadBmpErrorTest : public testing::TestWithParam<BadCase> {};

TEST_P(ReadBmpErrorTest, Throws) {
  EXPECT_EQ(ThrownText<imaging::ImageError>([&] { ReadBmp(GetParam().file); }), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Bad, ReadBmpErrorTest, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every shortened file fails cleanly until only the last row's padding is missing.
TEST(ReadBmp, EveryTruncationFailsCleanly) {
  // For each read case, every prefix shorter than the full file minus the last row's padding must
  // throw some ImageError, not crash or return a picture.
  for (const ReadCase& c : kReadCases) {
    const std::string file = BuildBmp(c.fields);
    // This is the padded row length as stored, for example 12 for TwentyFourBitBottomUpPadded.
    const size_t rowBytes = c.fields.pixels.size() / std::abs(c.fields.height);
    // This is the row length without padding, rounded up to whole bytes: 3 pixels at 24 bits give
    // 9, and 3 pixels at 1 bit give 1.
    const size_t usedBytes = (size_t(c.fields.width) * c.fields.bpp + 7) / 8;
    // The bound is exclusive, so the longest prefix tried still lacks one byte of real pixel data.
    // Cutting only the padding is allowed, as the earlier test shows.
    for (size_t n = 0; n < file.size() - (rowBytes - usedBytes); ++n)
      EXPECT_NE(ThrownText<imaging::ImageError>([&] { ReadBmp(file.substr(0, n)); }),
                kNothingThrown)
          << c.name << " cut to " << n;
  }
}

// Row(0) is the top row, but the writer stores the bottom row (2, 2, 1) first. Each 3-byte row is
// padded to 4.
TEST(WriteBmp, WritesBottomUpWithInfoHeaderAndPalette) {
  Bitmap bmp(3, 2, 8);
  bmp.Palette() = {R, G, B};
  bmp.SetResolution(5906, 3780);
  bmp.Row(0)[0] = 0, bmp.Row(0)[1] = 1, bmp.Row(0)[2] = 2;
  bmp.Row(1)[0] = 2, bmp.Row(1)[1] = 2, bmp.Row(1)[2] = 1;
  // 74 is 14 + 40 + 12 palette bytes + 8 pixel bytes, and the offset 66 is the same without the
  // pixels. 0x1712 is 5906, and 0x0EC4 is 3780. Colours used equals the palette size of 3.
  const std::string expected =
      Hex("424D 4A000000 00000000 42000000"                // "BM", size 74, offset 66
          "28000000 03000000 02000000 0100 0800 00000000"  // 40 bytes, 3 x 2, 8 bits, BI_RGB
          "08000000 12170000 C40E0000 03000000 00000000"   // 8 bytes of pixels, 5906, 3780, 3
          "0000FF00 00FF0000 FF000000"                     // palette B G R x
          "02020100 00010200");                            // bottom row first, padded
  EXPECT_EQ(WriteBmp(bmp), expected);
}

// A file read and written back must read the same way again. 16-bit sources come back as 24-bit,
// since that is their in-memory depth.
TEST(WriteBmp, RoundTripsEveryFormat) {
  for (const ReadCase& c : kReadCases) {
    const Bitmap first = ReadBmp(BuildBmp(c.fields));
    const Bitmap second = ReadBmp(WriteBmp(first));
    EXPECT_EQ(second.BitsPerPixel(), first.BitsPerPixel()) << c.name;
    EXPECT_EQ(Colors(second), Colors(first)) << c.name;
    // BI_RGB has no alpha, so only pictures without one come back byte for byte.
    if (c.fields.masks.size() < 4) {
      EXPECT_EQ(second.Pixels(), first.Pixels()) << c.name;
    }
    EXPECT_EQ(second.Palette(), first.Palette()) << c.name;
    EXPECT_EQ(second.XPelsPerMeter(), first.XPelsPerMeter()) << c.name;
  }
}

// An 8-bit bitmap with an empty palette, a default-constructed bitmap and a zero-width bitmap are
// each refused with their own message.
TEST(WriteBmp, RefusesWhatItCannotWrite) {
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { WriteBmp(Bitmap(2, 2, 8)); }), "Palette error");
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { WriteBmp(Bitmap()); }),
            "Not supported pixel format.");
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { WriteBmp(Bitmap(0, 2, 24)); }), kInvalid);
}

// 16 bits is not an in-memory format, which is why 16-bit files are widened on reading. Pixel
// coordinates start at 0, so x = 2 is outside a 2-wide bitmap.
TEST(Bitmap, RejectsBadSizesAndFormats) {
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { Bitmap(2, 2, 16); }),
            "Not supported pixel format.");
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { Bitmap(-1, 2, 24); }), kInvalid);
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { Bitmap(65536, 65536, 1); }), kInvalid);
  EXPECT_EQ(ThrownText<imaging::ImageError>([] { Bitmap(2, 2, 24).PixelColor(2, 0); }),
            "Pixel out of range");
}

}  // namespace
}  // namespace seal::imaging
