#pragma once
// Error containment of the C exports: nothing escapes as an exception, nothing is logged.
#include <cstdint>
#include <utility>

namespace seal::merge {

template <class F>
int32_t Guard(int32_t failure, F&& body) noexcept {
  try {
    return static_cast<int32_t>(std::forward<F>(body)());
  } catch (...) {
    return failure;
  }
}

}  // namespace seal::merge
