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

using Weights = std::array<uint32_t, kTaps>;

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

// out[j] = round(sum_k w[k] * in[j + k * step]) for n bytes; 255 * 65536 + 32768 fits 32 bits.
void Convolve(const Weights& w, const uint8_t* in, size_t step, uint8_t* out, size_t n) {
  for (size_t j = 0; j < n; ++j) {
    uint32_t acc = 0x8000;
    for (int k = 0; k < kTaps; ++k) acc += w[k] * in[j + k * step];
    out[j] = uint8_t(acc >> 16);
  }
}

}  // namespace

std::vector<uint32_t> GaussianWeights() {
  const Weights w = MakeWeights();
  return std::vector<uint32_t>(w.begin(), w.end());
}

Bitmap GaussianSmooth(const Bitmap& bitmap) {
  Bitmap src = To32Bit(bitmap);
  if (src.Empty()) return src;
  const Weights w = MakeWeights();
  const int width = src.Width();
  const int height = src.Height();
  const size_t rowBytes = size_t(width) * 4;

  // Horizontal: each row padded with copies of its end pixels.
  Bitmap across(width, height, 32);
  std::vector<uint8_t> padded((size_t(width) + 2 * kRadius) * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = src.Row(y);
    for (int k = 0; k < kRadius; ++k) {
      std::memcpy(&padded[size_t(k) * 4], row, 4);
      std::memcpy(&padded[(size_t(width) + kRadius + k) * 4], row + rowBytes - 4, 4);
    }
    std::memcpy(&padded[kRadius * 4], row, rowBytes);
    Convolve(w, padded.data(), 4, across.Row(y), rowBytes);
  }

  // Vertical: whole rows at a time, rows past the edges repeating the edge rows.
  Bitmap out(width, height, 32);
  out.SetResolution(bitmap.XPelsPerMeter(), bitmap.YPelsPerMeter());
  std::vector<uint32_t> acc(rowBytes);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0x8000u);
    for (int k = 0; k < kTaps; ++k) {
      const int sy = std::clamp(y + k - kRadius, 0, height - 1);
      const uint8_t* in = across.Row(sy);
      const uint32_t wk = w[k];
      for (size_t j = 0; j < rowBytes; ++j) acc[j] += wk * in[j];
    }
    uint8_t* dst = out.Row(y);
    for (size_t j = 0; j < rowBytes; ++j) dst[j] = uint8_t(acc[j] >> 16);
  }
  return out;
}

}  // namespace seal::imaging
