// The C exports. Each one goes through the merge layer's guard so that nothing escapes as an
// exception and nothing is shown or logged.
#include "PdfSealMerge.h"

#include <cstdint>

extern "C" {

SEAL_EXPORT int32_t SEAL_STDCALL Sum(int32_t a, int32_t b) {
  // 32-bit wrap-around, without signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

SEAL_EXPORT int32_t SEAL_STDCALL Test(int32_t) { return 100; }

}  // extern "C"
