/*
 * Makes random file-name stems and creates temporary files in the system temporary folder. Each
 * generator comes from TempNameGenerator, seeded from the system random source, the clock and the
 * process id.
 */
#include "platform/temp.h"

#include <algorithm>
#include <array>

#include "backend.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace seal::platform {

std::string RandomStem(std::mt19937& random) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::array<char, sizeof kAlphabet - 1> pool;
  std::copy(kAlphabet, kAlphabet + pool.size(), pool.begin());
  // Partial Fisher-Yates: the first 10 slots become a draw without repetition.
  std::string stem;
  for (size_t i = 0; i < 10; ++i) {
    // The range [i, 61] draws only from the characters not yet used, so the 10 characters of the
    // stem are all different.
    std::uniform_int_distribution<size_t> pick(i, pool.size() - 1);
    std::swap(pool[i], pool[pick(random)]);
    stem += pool[i];
  }
  return stem;
}

namespace detail {
std::mt19937 TempNameGenerator() {
  std::random_device device;
  // The process id keeps two processes that start in the same millisecond apart. NowMillis follows
  // a pinned clock when one is set.
  std::seed_seq seed{static_cast<uint32_t>(device()), static_cast<uint32_t>(NowMillis()),
                     static_cast<uint32_t>(ProcessId())};
  return std::mt19937(seed);
}
}  // namespace detail

std::string RandomStem() {
  std::mt19937 random = detail::TempNameGenerator();
  return RandomStem(random);
}

std::string CreateTempFile(const std::string& extension) {
  // Uses no prefix, in the folder given by TempFolder.
  return CreateTempFileIn(TempFolder(), "", extension);
}

}  // namespace seal::platform
