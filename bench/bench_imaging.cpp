// Seal picture processing at seal size (300 x 300) and photo size (4000 x 4000). Each picture
// step is set against copying the same pixels once (memcpy), the floor for any pass over them.
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/bitmap.h"

namespace {

using seal::imaging::Bitmap;

// A red seal on white with anti-aliased edges: a few hundred distinct colours.
Bitmap SealLike(int size, bool manyColors) {
  // The third constructor argument is 24 bits per pixel, so each pixel takes the three bytes the
  // inner loop writes through p.
  Bitmap bmp(size, size, 24);
  const int c = size / 2;
  for (int y = 0; y < size; ++y) {
    uint8_t* p = bmp.Row(y);
    for (int x = 0; x < size; ++x, p += 3) {
      // d is the squared distance from the centre, and ring is its distance from c*c*2/3 scaled
      // down; with size 300 (c 150, divisor 76), the centre gives 15000/76 = 197, a corner gives
      // 30000/76 = 394 (clamped to 255, so all three bytes end up 0xFF), and d = 15000 gives 0.
      const int d = (x - c) * (x - c) + (y - c) * (y - c);
      const int ring = std::abs(d - c * c * 2 / 3) / (size / 4 + 1);
      const uint8_t shade = uint8_t(ring < 255 ? ring : 255);
      // The third byte is always 0xFF, and the first two carry the same shade.
      p[0] = shade, p[1] = shade, p[2] = 0xFF;
      // XOR with the low six bits of x and y splits each shade into many colours; only the
      // median-cut benchmark asks for this.
      if (manyColors) p[0] = uint8_t(p[0] ^ (x & 0x3F)), p[1] = uint8_t(p[1] ^ (y & 0x3F));
    }
  }
  bmp.SetResolution(5906, 5906);
  return bmp;
}

// The floor for the other benchmarks: one copy into a buffer allocated before the loop, and
// DoNotOptimize keeps the copy from being dropped.
void BM_Memcpy(benchmark::State& state) {
  const Bitmap bmp = SealLike(int(state.range(0)), false);
  std::vector<uint8_t> copy(bmp.Pixels().size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bmp.Pixels().data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
  // Every benchmark but BM_ReadBmp counts Pixels().size() per pass (3 bytes per pixel, 270,000 at
  // 300 and 48,000,000 at 4000, before any row padding), so their rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.size()));
}

// The file is written once before the loop; the rate counts the encoded file's bytes, header
// included, not the pixel bytes.
void BM_ReadBmp(benchmark::State& state) {
  const std::string file = seal::imaging::WriteBmp(SealLike(int(state.range(0)), false));
  for (auto _ : state) benchmark::DoNotOptimize(seal::imaging::ReadBmp(file));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// Both reduction benchmarks call ReduceTo8Bit; only the picture differs, plain here and XOR-varied
// in BM_ReduceMedianCut.
void BM_ReduceExact(benchmark::State& state) {
  const Bitmap bmp = SealLike(int(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(seal::imaging::ReduceTo8Bit(bmp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bmp.Pixels().size()));
}

void BM_ReduceMedianCut(benchmark::State& state) {
  const Bitmap bmp = SealLike(int(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(seal::imaging::ReduceTo8Bit(bmp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bmp.Pixels().size()));
}

void BM_WhiteMask(benchmark::State& state) {
  const Bitmap bmp = SealLike(int(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(seal::imaging::WhiteMask(bmp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bmp.Pixels().size()));
}

void BM_GaussianSmooth(benchmark::State& state) {
  const Bitmap bmp = SealLike(int(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(seal::imaging::GaussianSmooth(bmp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bmp.Pixels().size()));
}

}  // namespace

// state.range(0) is the picture's side, so each step runs once at seal size and once at photo
// size.
BENCHMARK(BM_Memcpy)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBmp)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReduceExact)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReduceMedianCut)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhiteMask)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GaussianSmooth)->Arg(300)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
