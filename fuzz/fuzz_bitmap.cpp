// Bitmap reading and the conversions the seal writer applies to a picture it was handed; the
// 8-bit copy must survive writing and reading back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/measure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace seal::imaging;
  try {
    const Bitmap bmp = ReadBmp(std::string(reinterpret_cast<const char*>(data), size));
    const Bitmap eight = ReduceTo8Bit(bmp);
    (void)WhiteMask(bmp);
    (void)WhiteMask(eight);
    (void)Packed8Bit(eight);
    if (bmp.Width() * int64_t(bmp.Height()) <= 4096) (void)GaussianSmooth(bmp);
    // What we write must read back to the same pixels.
    if (ReadBmp(WriteBmp(eight)).Pixels() != eight.Pixels()) __builtin_trap();
    (void)MeasurePoints(bmp);
  } catch (const ImageError&) {
  }
  return 0;
}
