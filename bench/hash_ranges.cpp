// Streaming a signature's byte ranges through the digest, against the two limits it cannot beat:
// reading the same bytes without hashing, and hashing bytes already in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/crypto.h"
#include "platform/file.h"
#include "platform/temp.h"

namespace {

using seal::engine::DigestAlgorithm;

// 64 MiB, 67,108,864 bytes.
constexpr int64_t kSize = int64_t(64) << 20;

struct Fixture {
  // Members start in declaration order, so the temporary file exists before path is read from it.
  seal::platform::TempFileGuard file{seal::platform::CreateTempFile(".bin")};
  std::string path = file.Path();
  Fixture() {
    auto f = seal::platform::File::Open(path, seal::platform::OpenMode::ReadWriteDenyWrite);
    std::vector<char> block(1 << 20, 'x');
    // Sixty-four 1 MiB blocks of 'x' fill the file exactly.
    for (int64_t off = 0; off < kSize; off += int64_t(block.size())) {
      f.WriteAt(off, block.data(), block.size());
    }
  }
};

// Built on the first call and shared by the two file benchmarks; the in-memory limit never touches
// it.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// Two ranges around an 8,192-byte gap: [0, 32 MiB) and from 32 MiB + 8192 up to exactly kSize, so
// 67,100,672 bytes are read, the count all three benchmarks report.
seal::engine::ByteRanges Ranges() { return {{0, kSize / 2}, {kSize / 2 + 8192, kSize / 2 - 8192}}; }

void HashFileRanges(benchmark::State& state) {
  auto f = seal::platform::File::Open(Data().path, seal::platform::OpenMode::ReadOnly);
  const auto algorithm = static_cast<DigestAlgorithm>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(seal::engine::HashFileRanges(f, Ranges(), algorithm));
  }
  state.SetBytesProcessed(state.iterations() * (kSize - 8192));
}

void ReadOnlyLimit(benchmark::State& state) {
  auto f = seal::platform::File::Open(Data().path, seal::platform::OpenMode::ReadOnly);
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (auto [off, len] : Ranges()) {
      // Adds what each ReadAt returns, asking for at most 1 MiB at a time.
      for (int64_t done = 0; done < len;) {
        done += int64_t(f.ReadAt(off + done, buffer.data(),
                                 size_t(std::min<int64_t>(len - done, int64_t(buffer.size())))));
      }
    }
    // Keeps the reads into the buffer from being treated as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (kSize - 8192));
}

void InMemoryDigestLimit(benchmark::State& state) {
  // The same number of bytes as the two ranges, already in memory, with a fresh Hasher each pass.
  const std::string bytes(size_t(kSize - 8192), 'x');
  const auto algorithm = static_cast<DigestAlgorithm>(state.range(0));
  for (auto _ : state) {
    seal::engine::Hasher h(algorithm);
    h.Update(bytes);
    benchmark::DoNotOptimize(h.Finish());
  }
  state.SetBytesProcessed(state.iterations() * (kSize - 8192));
}

// Arguments: 1 = SHA-1, 2 = SHA-256.
BENCHMARK(HashFileRanges)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// No digest argument, since this limit only reads.
BENCHMARK(ReadOnlyLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(InMemoryDigestLimit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
