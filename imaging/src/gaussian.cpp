// Separable Gaussian blur in 16.16 fixed point.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/bitmap.h"

namespace seal::imaging {

namespace {

constexpr int kRadius = 4;
constexpr double kSigma = 3.0;
constexpr int kTaps = 2 * kRadius + 1;

using Weights = std::array<uint32_t, kTaps>;  // each below 2^16

Weights MakeWeights() {
  double raw[kTaps];
  double total = 0;
  for (int i = -kRadius; i <= kRadius; ++i) {
    const double t = i / kSigma;
    raw[i + kRadius] = std::exp(-t * t / 2);
    total += raw[i + kRadius];
  }
  Weights w{};
  int64_t sum = 0;
  for (int k = 0; k < kTaps; ++k) {
    w[k] = uint32_t(std::lround(raw[k] * 65536.0 / total));
    sum += w[k];
  }
  // Rounding may leave the sum a unit or two off; the centre absorbs it so flat areas stay flat.
  w[kRadius] = uint32_t(int64_t(w[kRadius]) + 65536 - sum);
  return w;
}

// Load-time dispatch to an AVX2 clone needs ifunc, which only ELF targets have.
#if defined(__ELF__)
#define SEAL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SEAL_AVX2_CLONES
#endif

// out[j] = round(sum_k w[k] * taps[k][j]) for n bytes. The weights are symmetric, so
// mirrored taps share one multiply; 255 * 65536 + 32768 still fits 32 bits. Tap by tap over the
// whole row keeps the inner loops simple enough to vectorise.
SEAL_AVX2_CLONES void Convolve(const Weights& w, const uint8_t* const taps[kTaps], uint32_t* acc,
                               uint8_t* out, size_t n) {
  // Sixteen-bit operands (weights < 2^14, tap sums < 2^9) keep the products cheap to vectorise;
  // the AVX2 clone is chosen at load time where the processor has it.
  std::fill_n(acc, n, 0x8000u);
  for (int k = 0; k < kRadius; ++k) {
    const uint8_t* a = taps[k];
    const uint8_t* b = taps[kTaps - 1 - k];
    const uint16_t wk = uint16_t(w[k]);
    for (size_t j = 0; j < n; ++j) acc[j] += uint32_t(uint16_t(a[j] + b[j])) * wk;
  }
  // The centre tap may be the output row itself (in place), so it is read in a loop of its own.
  const uint8_t* c = taps[kRadius];
  const uint16_t wc = uint16_t(w[kRadius]);
  for (size_t j = 0; j < n; ++j) acc[j] += uint32_t(uint16_t(c[j])) * wc;
  for (size_t j = 0; j < n; ++j) out[j] = uint8_t(acc[j] >> 16);
}

}  // namespace

std::vector<uint32_t> GaussianWeights() {
  const Weights w = MakeWeights();
  return std::vector<uint32_t>(w.begin(), w.end());
}

// Both passes work in place on the 32-bit copy: a large picture costs one buffer.
Bitmap GaussianSmooth(const Bitmap& bitmap) {
  Bitmap pic = To32Bit(bitmap);  // keeps the resolution
  if (pic.Empty()) return pic;
  const Weights w = MakeWeights();
  const int width = pic.Width();
  const int height = pic.Height();
  const size_t rowBytes = size_t(width) * 4;
  std::vector<uint32_t> acc(rowBytes);
  const uint8_t* taps[kTaps];

  // Horizontal: each row copied with its end pixels repeated on both sides.
  std::vector<uint8_t> padded((size_t(width) + 2 * kRadius) * 4);
  for (int k = 0; k < kTaps; ++k) taps[k] = padded.data() + 4 * k;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pic.Row(y);
    for (int k = 0; k < kRadius; ++k) {
      std::memcpy(&padded[size_t(k) * 4], row, 4);
      std::memcpy(&padded[(size_t(width) + kRadius + k) * 4], row + rowBytes - 4, 4);
    }
    std::memcpy(&padded[kRadius * 4], row, rowBytes);
    Convolve(w, taps, acc.data(), row, rowBytes);
  }

  // Vertical, rows past the edges repeating the edge rows. Rows above the current one are
  // already overwritten, so their inputs come from a ring of the last kRadius + 1 originals;
  // the current row is read before it is written, and rows below are untouched.
  constexpr int kRing = kRadius + 1;
  std::vector<uint8_t> ring(rowBytes * kRing);
  auto saved = [&](int r) { return ring.data() + rowBytes * size_t(r % kRing); };
  for (int y = 0; y < height; ++y) {
    std::memcpy(saved(y), pic.Row(y), rowBytes);
    for (int k = 0; k < kTaps; ++k) {
      const int r = std::clamp(y + k - kRadius, 0, height - 1);
      taps[k] = r < y ? saved(r) : pic.Row(r);
    }
    Convolve(w, taps, acc.data(), pic.Row(y), rowBytes);
  }
  return pic;
}

}  // namespace seal::imaging
