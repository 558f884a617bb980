/*
 * Supplies the current time and random bits, and lets tests pin either one. A DateTime set through
 * SetFixedNow replaces the system clock for Now and NowMillis, and a seed given to
 * SetFixedRandomSeed makes RandomBits draw from a seeded Mersenne Twister instead of the system
 * source. Both overrides sit behind one mutex. The file also checks calendar dates and finds a
 * local time's UTC offset by comparing its fields with the UTC fields of the same instant.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>

#include "backend.h"

namespace seal::platform {
namespace {

// Guards both g_fixed and g_fixedRandom.
std::mutex g_mutex;
std::optional<DateTime> g_fixed;
std::optional<std::mt19937> g_fixedRandom;

// Returns a copy taken under the lock, so callers read the fixed time without holding the mutex.
std::optional<DateTime> Fixed() {
  std::lock_guard lock(g_mutex);
  return g_fixed;
}

}  // namespace

DateTime Now() {
  if (auto fixed = Fixed()) return *fixed;
  return detail::LocalNow();
}

int64_t NowMillis() {
  // A pinned time is read as local wall-clock time, so mktime applies the zone and daylight rules
  // to it, just as it does for a real local time.
  if (auto fixed = Fixed()) {
    std::tm tm{};
    tm.tm_year = fixed->year - 1900;
    tm.tm_mon = fixed->month - 1;
    tm.tm_mday = fixed->day;
    tm.tm_hour = fixed->hour;
    tm.tm_min = fixed->minute;
    tm.tm_sec = fixed->second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetFixedNow(const DateTime* fixed) {
  std::lock_guard lock(g_mutex);
  if (fixed) {
    g_fixed = *fixed;
  } else {
    g_fixed.reset();
  }
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Moves January and February to the end of the previous year, so the leap day is the last day of
  // a year; for 1970-01-01 this gives era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t FieldSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace

// Converts the local fields to an instant with mktime, then takes gmtime's fields for that
// instant; the difference of the two field sets is the offset, for example local 12:00 against UTC
// 10:00 gives 7200 seconds, which is 120. An invalid date, or a failed conversion in either
// direction, gives 0.
int UtcOffsetMinutes(const DateTime& local) {
  if (!IsValidDate(local)) return 0;
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return 0;
  std::tm utc{};
  if (!detail::UtcFields(t, utc)) return 0;
  const int64_t diff =
      FieldSeconds(local.year, local.month, local.day, local.hour, local.minute, local.second) -
      FieldSeconds(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                   utc.tm_sec);
  return int(diff / 60);
}

bool IsValidDate(const DateTime& t) {
  if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  // Seconds stop at 59, so a leap second counts as invalid; 1900 is not a leap year and 2000 is.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day <= days && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
         t.second >= 0 && t.second < 60;
}

uint32_t RandomBits() {
  {
    // The lock covers only the seeded generator, so the system source is read without holding it.
    std::lock_guard lock(g_mutex);
    if (g_fixedRandom) return uint32_t((*g_fixedRandom)());
  }
  return detail::SystemRandomBits();
}

void SetFixedRandomSeed(const uint32_t* seed) {
  std::lock_guard lock(g_mutex);
  if (seed) {
    // Reseeding restarts the sequence, so the same seed always gives the same bits from the next
    // call on.
    g_fixedRandom.emplace(*seed);
  } else {
    g_fixedRandom.reset();
  }
}

}  // namespace seal::platform
