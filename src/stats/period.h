// What the daily, weekly, monthly and yearly statistics share: the calendar (date
// texts, ISO weeks, month lengths), the per-dimension averages, topic counting, the
// (date, time) order, the progress sentence and the label a record is listed under.
//
// Every day window steps whole calendar days; nothing here reads the clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "util/json.h"

namespace tesselog::stats {

using Date = std::chrono::year_month_day;

// ---- calendar ----

// "YYYY-MM-DD": exactly 10 bytes with "-" at bytes 5 and 8 (1-based); each field a
// decimal integer that may carry a leading "+" ("-" for the year only); the date
// must exist in the Gregorian calendar.
std::optional<Date> parse_week_date(std::string_view text);

// "%Y-%m-%d": four-digit zero-padded year, two-digit month and day.
std::string format_day(const Date& d);

// The date `days` whole days after the text's date; a text that does not parse
// counts as 1970-01-01.
std::string add_days(std::string_view date, int days);

struct IsoWeek {
  std::string start;  // the Monday
  std::string end;    // the Sunday
  int iso_year = 0;
  unsigned iso_week = 0;
};
// The ISO week holding the date; none when the text is no valid date.
std::optional<IsoWeek> iso_week_range(std::string_view date);

// "{isoYear}-w{week:02}", e.g. "2020-w53".
std::string iso_period(const IsoWeek& w);

// The number of days of a month: the day before the first of the following month.
// A following month that does not exist (month above 12, or a year off the
// calendar) gives 30; month 0 gives 31 (December of the year before). The month is
// never wrapped: 4294967295 (a month of -1 taken unsigned) gives 30.
std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);

// "YYYY-MM-DD" from numbers, the year zero-padded to four digits and the month and
// day to two; the text need not be a real date.
std::string day_text(std::int64_t year, std::int64_t month, std::int64_t day);
// "YYYY-MM", padded the same way.
std::string month_period(std::int64_t year, std::int64_t month);

// ---- ratings ----

enum class Dimension { Initiative, Focus, Persistence, Affect, Reflection };
inline constexpr std::array<Dimension, 5> kDimensions = {Dimension::Initiative, Dimension::Focus,
                                                        Dimension::Persistence, Dimension::Affect,
                                                        Dimension::Reflection};
std::string_view dimension_name(Dimension d);
std::uint8_t rating_of(const journal::Ratings& r, Dimension d);

// The mean of the dimension's non-zero ratings, summed in record order as a 32-bit
// float; 0.0 when there is none.
float average_rating(const std::vector<const journal::Record*>& records, Dimension d);
float average_rating(const std::vector<journal::Record>& records, Dimension d);

// A 32-bit float as a JSON number whose text is its shortest form ("2.0",
// "2.3333333"); a non-finite value is written null.
json::Json f32_json(float f);

// One decimal, rounded from the exact binary value with ties to the even digit:
// 2.25 gives "2.2", 2.75 gives "2.8".
std::string one_decimal(float f);

// "能动性 {I}、专注 {F}、持续性 {P}", or "" when all three are exactly 0.
std::string averages_note(float initiative, float focus, float persistence);

// ---- topics and order ----

using TopicCounts = std::map<std::string, std::uint64_t>;

// Every topic of every record adds one.
TopicCounts count_topics(const std::vector<const journal::Record*>& records);
TopicCounts count_topics(const std::vector<journal::Record>& records);

// Count descending, then name ascending byte-wise.
bool rank_topics(const std::pair<std::string, std::uint64_t>& a, const std::pair<std::string, std::uint64_t>& b);
std::vector<std::pair<std::string, std::uint64_t>> ranked_topics(const TopicCounts& counts);

// "{topic}（{count} 项）" of the first k pairs, joined with "、".
std::string join_topic_counts(const std::vector<std::pair<std::string, std::uint64_t>>& pairs, std::size_t k);

// Stable, by date then time, both byte-wise.
void sort_records_by_time(std::vector<const journal::Record*>& records);

// "本期无工作记录", "本期完成 {n} 项工作" or "本期推进 {k} 条工作主线：…" (top three).
std::string period_progress_sentence(const TopicCounts& counts, std::uint64_t n);

// ---- labels ----

// A name of at least 15 bytes ending in ".md", without its first 11 bytes and the
// ".md"; none otherwise. The cut moves forward to the next character boundary when
// byte 11 falls inside a character, so the label is always whole UTF-8.
std::optional<std::string> daily_entry_slug(std::string_view filename);

// The slug of the record's file name, else its own title.
std::string entry_title(const journal::Record& r);

// "{date} {title}" of the records in (date, time) order, without repeats, at most
// `limit` entries.
std::vector<std::string> record_titles(std::vector<const journal::Record*> records, std::size_t limit);

// Pointers to every record of the list, in order.
std::vector<const journal::Record*> record_refs(const std::vector<journal::Record>& records);

// JSON list of texts.
json::Json string_list_json(const std::vector<std::string>& items);

}  // namespace tesselog::stats
