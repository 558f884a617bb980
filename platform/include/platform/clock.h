#pragma once
// The clock and the random source, injectable so that documents can be made byte-for-byte
// reproducible in tests.
#include <cstdint>

namespace seal::platform {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool IsZero() const { return year == 0 && month == 0 && day == 0; }
  bool operator==(const DateTime&) const = default;
};

// Local time now, or the fixed time set for tests.
DateTime Now();
// Milliseconds since the epoch (for seeding).
int64_t NowMillis();
void SetFixedNow(const DateTime* fixed);  // nullptr returns to the real clock

bool IsValidDate(const DateTime& t);

// Minutes east of UTC of the local time zone at that local time (0 when it cannot be told).
int UtcOffsetMinutes(const DateTime& local);

// Random bits for names that must be unique in a document, or, once a seed is set for tests, a
// fixed sequence so that documents are reproducible byte for byte.
uint32_t RandomBits();
void SetFixedRandomSeed(const uint32_t* seed);  // nullptr returns to the system source

}  // namespace seal::platform
