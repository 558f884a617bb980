#pragma once
// The clock, injectable so that documents can be made byte-for-byte reproducible in tests.
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace seal::platform
