// One injectable clock for the whole core, and the local-time and calendar helpers
// built on it. Local time follows TZ through localtime_r; calendar arithmetic steps
// whole civil days, never 86 400-second moments.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tesselog::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current UTC time (the injected clock in tests).
TimePoint now();

// Replaces the clock; an empty function restores the system clock.
void set_clock_for_testing(std::function<TimePoint()> fn);

// Pins the clock to one moment for the lifetime of the object.
class ScopedFixedClock {
 public:
  explicit ScopedFixedClock(TimePoint t);
  ~ScopedFixedClock();
  ScopedFixedClock(const ScopedFixedClock&) = delete;
  ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

// Local broken-down time of a moment, with its offset from UTC in seconds.
struct LocalTime {
  std::tm tm{};
  long utc_offset_secs = 0;
};
LocalTime to_local(TimePoint t);

// strftime of the local time ("%Y-%m-%d %H:%M").
std::string format_local(TimePoint t, const char* pattern);

// The local date "YYYY-MM-DD" of a moment, and of now.
std::string local_date(TimePoint t);
std::string today();

// RFC 3339: "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00" in UTC, and the
// same with the local offset. The fraction has 3, 6 or 9 digits, the fewest that
// show it exactly, and is left out when zero.
std::string rfc3339_utc(TimePoint t);
std::string rfc3339_local(TimePoint t);

// Milliseconds and whole seconds since 1970 (0 before 1970).
std::uint64_t unix_millis(TimePoint t);
std::uint64_t unix_secs(TimePoint t);

// Calendar dates.
using Date = std::chrono::year_month_day;

// "YYYY-MM-DD" read field by field, the lenient form: exactly 10 bytes with "-" at
// bytes 4 and 7; the year four digits or a sign and three digits, month and day
// two digits or "+" and one digit. No range or calendar check (2024-13-45 reads).
struct Ymd {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
  bool operator==(const Ymd&) const = default;
};
std::optional<Ymd> parse_ymd(std::string_view s);
// The fields as a date, when they form a real calendar date.
std::optional<Date> calendar_date(const Ymd& ymd);

// "YYYY-MM-DD", the strict form: four, two and two ASCII digits (no sign) that
// form a real calendar date.
std::optional<Date> parse_date(std::string_view s);
std::string format_date(const Date& d);
Date add_days(const Date& d, int days);
// The local civil date of a moment.
Date local_civil_date(TimePoint t);

}  // namespace tesselog::clock
