#pragma once
// The rules a single seal is placed by: its picture from the middleware's text, its rectangle on
// a rotated page and the signing time the middleware gives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/bitmap.h"
#include "platform/clock.h"

namespace seal::workbench {

// Two hexadecimal characters per byte, either case. Decoding stops at the first pair that is not
// hexadecimal; text of odd length gives no bytes.
std::string DecodeSealHex(std::string_view text);

struct TSealRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TSealRect&) const = default;
};
// The seal's rectangle from the top-left corner the reader passes and the seal size in points;
// empty for a rotation other than 0, 90, 180 or 270 (the engine's default placement then).
std::optional<TSealRect> SealRectangle(int pageRotate, int sealX, int sealY, int w, int h);

// "yyyy-mm-dd hh:mm:ss", optionally followed by "AM" or "PM" in characters 20 and 21 (only the
// first 19 characters count then). Empty means now: for "1" and for text that is no such time.
std::optional<platform::DateTime> ParseSignTime(const std::string& text);

// A picture's resolution in whole dots per inch. A bitmap that stores none is shown at the
// screen's 96.
int32_t PictureDpiX(const imaging::Bitmap& picture);
int32_t PictureDpiY(const imaging::Bitmap& picture);

// The seal size in points of a picture: pixels / its own resolution * 72, rounded.
struct TSealSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const TSealSize&) const = default;
};
TSealSize SealSizeOfPicture(const imaging::Bitmap& picture);

}  // namespace seal::workbench
