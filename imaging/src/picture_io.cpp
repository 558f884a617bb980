// PNG and JPEG seal pictures through libpng and libjpeg-turbo.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging/picture.h"

#if SEAL_HAVE_PNG
#include <png.h>
#endif
#if SEAL_HAVE_JPEG
#include <jpeglib.h>
#endif

namespace seal::imaging {
namespace {

// Rounds to the nearest whole ppm: 96 dpi is 3779.53, plus 0.5 gives 3780, which converts back to
// exactly 96 dpi.
int DpiToPelsPerMeter(double dpi) { return int(dpi / 0.0254 + 0.5); }

// Helpers of the PNG and JPEG readers; a build without those libraries leaves them unused.
[[maybe_unused]] void CheckSize(uint32_t width, uint32_t height) {
  // Dimensions are checked before any pixel buffer is allocated, and an oversized picture names
  // its size in the error.
  if (width == 0 || height == 0) throw ImageError(kInvalidBitmap);
  if (width > uint32_t(kMaxDimension) || height > uint32_t(kMaxDimension) ||
      int64_t(width) * height > kMaxPixels)
    throw ImageError("picture too large (" + std::to_string(width) + " x " +
                     std::to_string(height) + " pixels)");
}

uint32_t Big32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// The pHYs chunk in pixels per metre, or 0 when absent or given only as an aspect ratio.
// The simplified libpng reader does not report it, and the chunk is trivial to find.
[[maybe_unused]] void PngResolution(const std::string& b, int& xppm, int& yppm) {
  // Both stay 0 unless a pHYs chunk given in metres is found.
  xppm = yppm = 0;
  // Starts past the 8-byte signature; each chunk is length, type, data and a 4-byte CRC, hence the
  // step of 12 + length.
  for (size_t at = 8; at + 8 <= b.size();) {
    const uint32_t length = Big32(b, at);
    const std::string type = b.substr(at + 4, 4);
    // The scan stops at the image data, at the end chunk, or at a chunk whose length runs past the
    // bytes; at + 8 <= size keeps the subtraction from wrapping.
    if (type == "IDAT" || type == "IEND" || length > b.size() - at - 8) return;
    // Nine data bytes with unit byte 1 mean pixels per metre, while unit 0 gives only an aspect
    // ratio. Values are capped at 2^30 so they fit an int.
    if (type == "pHYs" && length == 9 && b[at + 16] == 1) {
      xppm = int(std::min<uint32_t>(Big32(b, at + 8), 1u << 30));
      yppm = int(std::min<uint32_t>(Big32(b, at + 12), 1u << 30));
      return;
    }
    at += 12 + size_t(length);
  }
}

[[maybe_unused]] uint8_t OverWhite(uint8_t c, uint8_t alpha) {
  // Blends over white with rounding: alpha 0 gives 255, alpha 255 gives c, and c = 0 at alpha 128
  // gives 32512 / 255 = 127.
  return uint8_t((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

[[maybe_unused]] void SetResolutionOrDefault(Bitmap& bmp, int xppm, int yppm) {
  // If either axis lacks a resolution, both take the default.
  if (xppm <= 0 || yppm <= 0) xppm = yppm = DpiToPelsPerMeter(kDefaultDpi);
  bmp.SetResolution(xppm, yppm);
}

#if SEAL_HAVE_JPEG
struct JpegFailure {
  // The libjpeg error manager comes first so that the err pointer can be cast back to the whole
  // struct in JpegExit.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// This must not return to libjpeg: it formats the message, then jumps back to the setjmp in
// DecodeJpeg.
void JpegExit(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  (*info->err->format_message)(info, failure->message);
  std::longjmp(failure->jump, 1);
}

// Warnings and trace messages are dropped.
void JpegQuiet(j_common_ptr, int) {}
#endif

}  // namespace

PictureFormat DetectPicture(const std::string& b) {
  // Only the leading signatures are checked, with BMP tried first.
  if (LooksLikeBmp(b)) return PictureFormat::Bmp;
  if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return PictureFormat::Png;
  if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0) return PictureFormat::Jpeg;
  return PictureFormat::Unknown;
}

#if SEAL_HAVE_PNG
Bitmap ReadPng(const std::string& bytes) {
  if (DetectPicture(bytes) != PictureFormat::Png) throw ImageError(kAcceptedPictures);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Frees the libpng image on every exit, including the throws below.
  struct Free {
    png_image* p;
    ~Free() { png_image_free(p); }
  } guard{&image};
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw ImageError(std::string("damaged PNG picture: ") + image.message);
  CheckSize(image.width, image.height);
  // RGBA is requested so that transparency can be composed over white below.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(size_t(PNG_IMAGE_SIZE(image)));
  // A row stride of 0 asks for contiguous rows, matching the buffer sized by PNG_IMAGE_SIZE.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    throw ImageError(std::string("damaged PNG picture: ") + image.message);

  Bitmap bmp(int(image.width), int(image.height), 24);
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint8_t* in = rgba.data() + size_t(y) * image.width * 4;
    uint8_t* out = bmp.Row(y);
    for (int x = 0; x < bmp.Width(); ++x, in += 4, out += 3) {
      // RGBA comes in and BGR goes out, with each channel composed over white.
      out[0] = OverWhite(in[2], in[3]);
      out[1] = OverWhite(in[1], in[3]);
      out[2] = OverWhite(in[0], in[3]);
    }
  }
  int xppm, yppm;
  PngResolution(bytes, xppm, yppm);
  SetResolutionOrDefault(bmp, xppm, yppm);
  return bmp;
}
#else
Bitmap ReadPng(const std::string&) { throw ImageError("PNG pictures are not read by this build"); }
#endif

#if SEAL_HAVE_JPEG
namespace {

struct JpegPixels {
  std::vector<uint8_t> samples;
  int width = 0, height = 0, channels = 0, xppm = 0, yppm = 0;
  bool cmyk = false, inverted = false;
};

// All state lives behind the pointers, so nothing here is clobbered by the decoder's longjmp.
bool DecodeJpeg(const std::string* bytes, jpeg_decompress_struct* info, JpegFailure* failure,
                JpegPixels* out) {
  // This returns nonzero after JpegExit jumps back, meaning the decode failed and failure->message
  // holds the reason.
  if (setjmp(failure->jump)) return false;
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->data()),
               static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(info, TRUE);
  // YCCK is requested as CMYK, and an Adobe marker marks the CMYK values as inverted.
  out->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  out->inverted = out->cmyk && info->saw_Adobe_marker;
  info->out_color_space = out->cmyk ? JCS_CMYK : JCS_RGB;
  out->width = int(info->image_width);
  out->height = int(info->image_height);
  CheckSize(info->image_width, info->image_height);
  // JFIF density unit 1 is dots per inch and unit 2 is dots per centimetre, scaled by 100 to
  // metres; unit 0 leaves the default.
  if (info->saw_JFIF_marker && info->X_density > 0 && info->Y_density > 0) {
    if (info->density_unit == 1) {
      out->xppm = DpiToPelsPerMeter(info->X_density);
      out->yppm = DpiToPelsPerMeter(info->Y_density);
    } else if (info->density_unit == 2) {
      out->xppm = info->X_density * 100;
      out->yppm = info->Y_density * 100;
    }
  }
  jpeg_start_decompress(info);
  // Output dimensions are read again once decompression has started.
  out->width = int(info->output_width);
  out->height = int(info->output_height);
  out->channels = info->output_components;
  const size_t rowBytes = size_t(out->width) * size_t(out->channels);
  out->samples.resize(rowBytes * size_t(out->height));
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out->samples.data() + size_t(info->output_scanline) * rowBytes;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

Bitmap ReadJpeg(const std::string& bytes) {
  if (DetectPicture(bytes) != PictureFormat::Jpeg) throw ImageError(kAcceptedPictures);
  jpeg_decompress_struct info;
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.base);
  failure.base.error_exit = JpegExit;
  failure.base.emit_message = JpegQuiet;
  jpeg_create_decompress(&info);
  JpegPixels px;
  bool ok;
  try {
    // CheckSize can throw a C++ exception inside DecodeJpeg; the catch destroys the decompressor
    // before passing the exception on.
    ok = DecodeJpeg(&bytes, &info, &failure, &px);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  if (!ok) throw ImageError(std::string("damaged JPEG picture: ") + failure.message);

  Bitmap bmp(px.width, px.height, 24);
  for (int y = 0; y < px.height; ++y) {
    const uint8_t* in = px.samples.data() + size_t(y) * size_t(px.width) * size_t(px.channels);
    uint8_t* out = bmp.Row(y);
    for (int x = 0; x < px.width; ++x, in += px.channels, out += 3) {
      if (px.cmyk) {
        // Adobe writes CMYK inverted; the plain form stores ink amounts.
        const int c = px.inverted ? in[0] : 255 - in[0], m = px.inverted ? in[1] : 255 - in[1],
                  ye = px.inverted ? in[2] : 255 - in[2], k = px.inverted ? in[3] : 255 - in[3];
        out[0] = uint8_t((ye * k + 127) / 255);
        out[1] = uint8_t((m * k + 127) / 255);
        out[2] = uint8_t((c * k + 127) / 255);
      } else if (px.channels == 1) {
        // Greyscale is copied to all three channels.
        out[0] = out[1] = out[2] = in[0];
      } else {
        // RGB samples are stored as BGR.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
  }
  SetResolutionOrDefault(bmp, px.xppm, px.yppm);
  return bmp;
}
#else
Bitmap ReadJpeg(const std::string&) {
  throw ImageError("JPEG pictures are not read by this build");
}
#endif

std::string PictureAsBmp(const std::string& bytes) {
  switch (DetectPicture(bytes)) {
    case PictureFormat::Png:
      return WriteBmp(ReadPng(bytes));
    case PictureFormat::Jpeg:
      return WriteBmp(ReadJpeg(bytes));
    case PictureFormat::Bmp:
      break;
    case PictureFormat::Unknown:
      throw ImageError(kAcceptedPictures);
  }
  // Checks the bitmap as a whole before touching its header.
  const Bitmap bmp = ReadBmp(bytes);
  // A bitmap that states both resolutions is returned byte for byte.
  if (bmp.XPelsPerMeter() > 0 && bmp.YPelsPerMeter() > 0) return bytes;
  // Every header ReadBmp accepts has the two resolution fields at the same place.
  std::string out = bytes;
  const uint32_t ppm = uint32_t(DpiToPelsPerMeter(kDefaultDpi));
  // Offsets 38 and 42 are 14 + 24 and 14 + 28, the little-endian x and y fields; both are
  // rewritten even if only one was missing.
  for (size_t at : {size_t(38), size_t(42)})
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((ppm >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace seal::imaging
