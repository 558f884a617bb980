#pragma once
// What each system backend (posix/, win32/) gives the portable parts of the platform layer, and
// what the portable parts give the backends.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <random>

#include "platform/clock.h"

namespace seal::platform::detail {

DateTime LocalNow();

// The UTC fields of a point in time; false when the system cannot tell them.
bool UtcFields(std::time_t t, std::tm& utc);

// 32 bits from the system's random source.
uint32_t SystemRandomBits();

// A generator for temporary names, seeded apart from every other process's.
std::mt19937 TempNameGenerator();

// How many of the n bytes a write may put down before the injected failure (all of them when
// no failure is injected).
size_t WriteAllowance(size_t n);

}  // namespace seal::platform::detail
