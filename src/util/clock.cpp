/*
 * Serves the current time from an injectable function or the system clock, and turns moments into
 * local, UTC and calendar text. Every local form goes through to_local, which rereads TZ on each
 * call. The RFC 3339 forms join split's whole seconds with fraction's digits. Strict date parsing
 * runs a digit scan, then parse_ymd's field read, then calendar_date's calendar check.
 */
#include "util/clock.h"

#include <cstdio>
#include <mutex>

#include "util/number.h"

namespace tesselog::clock {
namespace {
// now() holds this mutex while it calls the injected function, so that function must not call
// now() or set_clock_for_testing.
std::mutex clock_mutex;
std::function<TimePoint()>& injected() {
  static std::function<TimePoint()> fn;
  return fn;
}

// Uses the fewest of 3, 6 or 9 digits that show the nanoseconds exactly: 120 000 000 gives ".120",
// 123 400 000 gives ".123400", and 1 gives ".000000001".
std::string fraction(std::int64_t nanos) {
  if (nanos == 0) return "";
  char buf[48];
  if (nanos % 1'000'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
  } else if (nanos % 1'000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
  } else {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
  }
  return buf;
}

// Whole seconds (floor) and the non-negative nanosecond remainder.
std::pair<std::time_t, std::int64_t> split(TimePoint t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  // Division truncates toward zero, so moments before 1970 need this fix: -1.5 s gives secs -1 and
  // rem -500 000 000, which becomes -2 and 500 000 000.
  if (rem < 0) {
    rem += 1'000'000'000;
    --secs;
  }
  return {static_cast<std::time_t>(secs), rem};
}

std::string offset_text(long off) {
  char sign = off < 0 ? '-' : '+';
  long a = off < 0 ? -off : off;
  char buf[48];
  // Uses the absolute offset split into hours and minutes: -18 000 s gives "-05:00", and leftover
  // seconds are dropped.
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, a / 3600, (a % 3600) / 60);
  return buf;
}
}  // namespace

TimePoint now() {
  {
    std::lock_guard lock(clock_mutex);
    if (injected()) return injected()();
  }
  return std::chrono::system_clock::now();
}

void set_clock_for_testing(std::function<TimePoint()> fn) {
  std::lock_guard lock(clock_mutex);
  injected() = std::move(fn);
}

ScopedFixedClock::ScopedFixedClock(TimePoint t) {
  set_clock_for_testing([t] { return t; });
}
ScopedFixedClock::~ScopedFixedClock() { set_clock_for_testing(nullptr); }

LocalTime to_local(TimePoint t) {
  auto [secs, _] = split(t);
  LocalTime out;
  // Rereading TZ here makes a change of TZ, as the tests make one, take effect at once.
  tzset();
  localtime_r(&secs, &out.tm);
  // tm_gmtoff is the offset in effect at that moment, summer time included.
  out.utc_offset_secs = out.tm.tm_gmtoff;
  return out;
}

std::string format_local(TimePoint t, const char* pattern) {
  auto lt = to_local(t);
  char buf[128];
  // strftime returns 0 when the text does not fit in 128 bytes, which yields an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &lt.tm);
  return std::string(buf, n);
}

std::string local_date(TimePoint t) { return format_local(t, "%Y-%m-%d"); }
std::string today() { return local_date(now()); }

std::string rfc3339_utc(TimePoint t) {
  auto [secs, nanos] = split(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + fraction(nanos) + "+00:00";
}

std::string rfc3339_local(TimePoint t) {
  auto [_, nanos] = split(t);
  auto lt = to_local(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &lt.tm);
  return std::string(buf) + fraction(nanos) + offset_text(lt.utc_offset_secs);
}

std::uint64_t unix_millis(TimePoint t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Negative counts, meaning moments before 1970, become 0 rather than wrapping in the unsigned
  // cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_secs(TimePoint t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<Ymd> parse_ymd(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const number::Options plus{.allow_plus = true};
  auto year = number::parse<std::int32_t>(s.substr(0, 4), plus);
  auto month = number::parse<std::uint32_t>(s.substr(5, 2), plus);
  auto day = number::parse<std::uint32_t>(s.substr(8, 2), plus);
  if (!year || !month || !day) return std::nullopt;
  return Ymd{*year, *month, *day};
}

std::optional<Date> calendar_date(const Ymd& ymd) {
  // Fields are refused before construction because month and day values above 255 are unspecified
  // in chrono; ok() then rejects dates such as 2023-02-29 or 2024-04-31.
  if (ymd.month > 12 || ymd.day > 31) return std::nullopt;
  const Date d{std::chrono::year(ymd.year), std::chrono::month(ymd.month), std::chrono::day(ymd.day)};
  if (!d.ok()) return std::nullopt;
  return d;
}

std::optional<Date> parse_date(std::string_view s) {
  if (s.size() != 10) return std::nullopt;
  // The digits are scanned first because parse_ymd accepts signs, so "+024-01-01" fails here.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return std::nullopt;
  }
  auto ymd = parse_ymd(s);
  if (!ymd) return std::nullopt;
  return calendar_date(*ymd);
}

std::string format_date(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// Stepping through sys_days counts whole days, so the result is exact across summer-time changes.
Date add_days(const Date& d, int days) { return Date{std::chrono::sys_days(d) + std::chrono::days(days)}; }

Date local_civil_date(TimePoint t) {
  auto lt = to_local(t);
  // tm_year counts from 1900 and tm_mon from 0.
  return Date{std::chrono::year(lt.tm.tm_year + 1900), std::chrono::month(static_cast<unsigned>(lt.tm.tm_mon + 1)),
              std::chrono::day(static_cast<unsigned>(lt.tm.tm_mday))};
}

}  // namespace tesselog::clock
