// Packet codec throughput on 8 MB, next to a plain copy of the same bytes as the memory limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/packet_codec.h"

namespace {

const std::string& Bytes() {
  // 8 MiB built on first use; the fixed seed 3 gives the same bytes in every run, and each char
  // keeps the low byte of one generator output.
  static const std::string bytes = [] {
    std::mt19937 random(3);
    std::string b(8 << 20, '\0');
    for (auto& c : b) c = static_cast<char>(random());
    return b;
  }();
  return bytes;
}

void BM_Copy(benchmark::State& state) {
  const std::string& in = Bytes();
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_Encode(benchmark::State& state) {
  const std::string& in = Bytes();
  for (auto _ : state) benchmark::DoNotOptimize(seal::engine::EncodeStream(in));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_Decode(benchmark::State& state) {
  // The text is encoded once, outside the loop.
  const std::string text = seal::engine::EncodeStream(Bytes());
  for (auto _ : state) benchmark::DoNotOptimize(seal::engine::DecodeText(text));
  // The rate counts the raw 8 MiB, not the text's length, so encode and decode compare against the
  // same copy floor.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Bytes().size()));
}

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
