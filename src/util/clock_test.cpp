// Date-sensitive suites: Clock
#include "util/clock.h"

#include <gtest/gtest.h>

#include "support/scoped_tz.h"

namespace tesselog::clock {
namespace {

using namespace std::chrono;

TEST(Clock, Rfc3339FractionRule) {
  const auto base = sys_days{2025y / January / 5} + 14h + 30min;
  struct Case {
    nanoseconds frac;
    const char* text;
  } cases[] = {
      {0ns, "2025-01-05T14:30:00+00:00"},
      {120ms, "2025-01-05T14:30:00.120+00:00"},
      {123400us, "2025-01-05T14:30:00.123400+00:00"},
      {1ns, "2025-01-05T14:30:00.000000001+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_utc(TimePoint(duration_cast<system_clock::duration>(base.time_since_epoch() + c.frac))), c.text);
  }
}

TEST(Clock, LocalFormsFollowTz) {
  testing::ScopedTz tz("Asia/Shanghai");
  // 23:05 UTC is 07:05 the next day at UTC+8, so the local date crosses midnight.
  const TimePoint t = sys_days{2024y / May / 1} + 23h + 5min;
  EXPECT_EQ(local_date(t), "2024-05-02");
  EXPECT_EQ(format_local(t, "%Y-%m-%d %H:%M"), "2024-05-02 07:05");
  EXPECT_EQ(rfc3339_local(t + 5ms), "2024-05-02T07:05:00.005+08:00");
}

TEST(Clock, ReadingsBefore1970AreZero) {
  // The start of 1969-12-31 is one day before the epoch, a negative count.
  const TimePoint before = sys_days{1969y / December / 31};
  EXPECT_EQ(unix_secs(before), 0u);
  EXPECT_EQ(unix_millis(before), 0u);
  EXPECT_EQ(unix_millis(TimePoint(1500ms)), 1500u);
}

TEST(Clock, FixedClockAndCivilDaysAcrossSummerTime) {
  testing::ScopedTz tz("Europe/Berlin");
  // Berlin is on summer time that night, UTC+2, so 22:30 UTC is 00:30 on April 1.
  ScopedFixedClock fixed(sys_days{2024y / March / 31} + 22h + 30min);  // 2024-04-01 00:30 local
  EXPECT_EQ(today(), "2024-04-01");
  Date d = local_civil_date(now());
  // Stepping back across the summer-time change still lands on March 31 and 30.
  EXPECT_EQ(format_date(add_days(d, -1)), "2024-03-31");
  EXPECT_EQ(format_date(add_days(d, -2)), "2024-03-30");
}

TEST(Clock, ParseDateIsStrict) {
  EXPECT_TRUE(parse_date("2024-02-29"));
  // The 2023-02-29 and month-13 cases fail calendar_date, the two 9-byte strings and the empty one
  // fail the length check, and the slashes pass the digit scan but fail parse_ymd's dash check.
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01x", "2024/01/01", ""}) {
    EXPECT_FALSE(parse_date(bad)) << bad;
  }
}

}  // namespace
}  // namespace tesselog::clock
