#pragma once
// Seal pictures as people have them (BMP, PNG, JPEG), turned into the Windows bitmap the seal
// writers embed.
#include <string>

#include "imaging/bitmap.h"

namespace seal::imaging {

enum class PictureFormat { Bmp, Png, Jpeg, Unknown };

// What the first bytes say; nothing about validity.
PictureFormat DetectPicture(const std::string& bytes);

// Text of the error for anything else.
inline constexpr const char* kAcceptedPictures =
    "not a supported picture (accepted: BMP, PNG, JPEG)";

// Resolution assumed when a picture does not state one, as screens and most tools do.
inline constexpr int kDefaultDpi = 96;

// Decodes a PNG or JPEG into a 24-bit bitmap. PNG transparency is composed over white, which
// the seal writers mask out, so transparent pixels stay transparent on the page. The file's
// resolution is kept (pHYs, JFIF density); without one, kDefaultDpi. Errors: ImageError with
// kAcceptedPictures, or the decoder's reason.
Bitmap ReadPng(const std::string& bytes);
Bitmap ReadJpeg(const std::string& bytes);

// The picture as Windows bitmap bytes. A BMP comes back unchanged except that a missing
// resolution (0 pixels per metre) becomes kDefaultDpi; PNG and JPEG are decoded and written
// as 24-bit bitmaps.
std::string PictureAsBmp(const std::string& bytes);

}  // namespace seal::imaging
