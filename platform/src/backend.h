#pragma once
// What each system backend (posix/, win32/) gives the portable parts of the platform layer, and
// what the portable parts give the backends.
#include <cstddef>

#include "platform/clock.h"

namespace seal::platform::detail {

DateTime LocalNow();

// How many of the n bytes a write may put down before the injected failure (all of them when
// no failure is injected).
size_t WriteAllowance(size_t n);

}  // namespace seal::platform::detail
