/*
 * Implements the shared calendar and aggregation helpers: strict date parsing and formatting on
 * std::chrono civil dates, ISO week and month-length arithmetic, per-dimension averages, topic
 * counts and their ranking, and the labels records are listed under. The two overloads of
 * average_rating share one template body, and so do the two overloads of count_topics. Each body
 * is written over a range whose elements are records or pointers to records, with deref bridging
 * the two. Nothing here keeps state between calls.
 */
#include "stats/period.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "util/text.h"

namespace tesselog::stats {
namespace {

// A decimal integer as the usual integer parsing reads it: an optional "+" (or "-"
// when allowed), then at least one ASCII digit.
std::optional<int> parse_field(std::string_view s, bool allow_minus) {
  // "+07" gives 7, and for the year "-001" gives -1; a lone sign or any non-digit gives none.
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// Lets one template body walk both a vector of records and a vector of record pointers.
template <class Ref>
const journal::Record& deref(const Ref& r) {
  if constexpr (std::is_pointer_v<Ref>) {
    return *r;
  } else {
    return r;
  }
}

template <class Range>
float average_of(const Range& records, Dimension d) {
  float sum = 0.0f;
  std::uint32_t n = 0;
  for (const auto& r : records) {
    const auto v = rating_of(deref(r).ratings, d);
    // A rating of 0 is left out of both the sum and the count: ratings 4, 0 and 3 average 3.5, not
    // 2.33.
    if (v == 0) continue;
    sum += static_cast<float>(v);
    ++n;
  }
  return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

template <class Range>
TopicCounts count_of(const Range& records) {
  TopicCounts out;
  for (const auto& r : records) {
    for (const auto& t : deref(r).topics) ++out[t];
  }
  return out;
}

}  // namespace

std::optional<Date> parse_week_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = parse_field(text.substr(0, 4), true);
  auto m = parse_field(text.substr(5, 2), false);
  auto d = parse_field(text.substr(8, 2), false);
  if (!y || !m || !d) return std::nullopt;
  Date date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
            std::chrono::day(static_cast<unsigned>(*d))};
  // Catches days the month lacks, such as "2023-02-29", and months above 12.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_day(const Date& d) {
  const int y = static_cast<int>(d.year());
  char buf[32];
  // A negative year keeps its sign before the padded magnitude: year -5 gives "-0005-…".
  std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02u", y < 0 ? "-" : "", y < 0 ? -y : y,
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

std::string add_days(std::string_view date, int days) {
  // add_days("bad", 1) gives "1970-01-02".
  const Date base = parse_week_date(date).value_or(Date{std::chrono::year(1970), std::chrono::January, std::chrono::day(1)});
  return format_day(Date{std::chrono::sys_days(base) + std::chrono::days(days)});
}

std::optional<IsoWeek> iso_week_range(std::string_view date) {
  const auto d = parse_week_date(date);
  if (!d) return std::nullopt;
  using namespace std::chrono;
  const sys_days day(*d);
  // iso_encoding runs from Monday 1 to Sunday 7, so subtracting one less than it lands on the
  // Monday of the week.
  const sys_days monday = day - days(weekday(day).iso_encoding() - 1);
  const sys_days thursday = monday + days(3);
  // The ISO year is the calendar year of the week's Thursday. 2021-01-01 is a Friday: its Monday
  // is 2020-12-28 and its Thursday 2020-12-31, so the year is 2020 and the week is 365 / 7 + 1 =
  // 53, "2020-w53".
  const year iso_year = year_month_day(thursday).year();
  const sys_days first = sys_days(iso_year / January / 1);
  IsoWeek w;
  w.start = format_day(year_month_day(monday));
  w.end = format_day(year_month_day(monday + days(6)));
  w.iso_year = static_cast<int>(iso_year);
  w.iso_week = static_cast<unsigned>((thursday - first).count() / 7 + 1);
  return w;
}

std::string iso_period(const IsoWeek& w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d-w%02u", w.iso_year, w.iso_week);
  return buf;
}

std::uint32_t days_in_month(std::int32_t year, std::uint32_t month) {
  // Widened first: neither the month nor the year may wrap into a valid value.
  std::int64_t next_year = year;
  std::uint64_t next_month = std::uint64_t{month} + 1;
  if (month == 12) {
    next_year += 1;
    next_month = 1;
  }
  // Month 2 of 2024 looks at 2024-03-01, whose previous day is 2024-02-29, giving 29; December
  // looks at January 1 of the next year.
  if (next_month > 12) return 30;
  if (next_year < -32767 || next_year > 32767) return 30;  // off the calendar
  using namespace std::chrono;
  const std::chrono::year y(static_cast<int>(next_year));
  const year_month_day first{y, std::chrono::month(static_cast<unsigned>(next_month)), day(1)};
  if (!first.ok()) return 30;
  const year_month_day last{sys_days(first) - days(1)};
  if (!last.ok()) return 30;
  return static_cast<unsigned>(last.day());
}

std::string day_text(std::int64_t year, std::int64_t month, std::int64_t day) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day));
  return buf;
}

std::string month_period(std::int64_t year, std::int64_t month) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld", static_cast<long long>(year), static_cast<long long>(month));
  return buf;
}

std::string_view dimension_name(Dimension d) {
  switch (d) {
    case Dimension::Initiative: return "initiative";
    case Dimension::Focus: return "focus";
    case Dimension::Persistence: return "persistence";
    case Dimension::Affect: return "affect";
    case Dimension::Reflection: return "reflection";
  }
  // Reached only by a value outside the five enumerators.
  return "";
}

std::uint8_t rating_of(const journal::Ratings& r, Dimension d) {
  switch (d) {
    case Dimension::Initiative: return r.initiative;
    case Dimension::Focus: return r.focus;
    case Dimension::Persistence: return r.persistence;
    case Dimension::Affect: return r.affect;
    case Dimension::Reflection: return r.reflection;
  }
  return 0;
}

float average_rating(const std::vector<const journal::Record*>& records, Dimension d) { return average_of(records, d); }
float average_rating(const std::vector<journal::Record>& records, Dimension d) { return average_of(records, d); }

json::Json f32_json(float f) {
  if (!std::isfinite(f)) return json::Json(nullptr);
  return json::Json(json::f32_value(f));
}

std::string one_decimal(float f) {
  // glibc prints the exact binary value rounded to nearest, ties to even.
  char buf[64];
  // The float widens to double without change, so the rounding starts from the float's exact
  // value.
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(f));
  return buf;
}

std::string averages_note(float initiative, float focus, float persistence) {
  // All three are exactly 0 when no record rated any of these dimensions, since average_rating
  // gives 0.0 then.
  if (initiative == 0.0f && focus == 0.0f && persistence == 0.0f) return "";
  return "能动性 " + one_decimal(initiative) + "、专注 " + one_decimal(focus) + "、持续性 " + one_decimal(persistence);
}

TopicCounts count_topics(const std::vector<const journal::Record*>& records) { return count_of(records); }
TopicCounts count_topics(const std::vector<journal::Record>& records) { return count_of(records); }

bool rank_topics(const std::pair<std::string, std::uint64_t>& a, const std::pair<std::string, std::uint64_t>& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

std::vector<std::pair<std::string, std::uint64_t>> ranked_topics(const TopicCounts& counts) {
  std::vector<std::pair<std::string, std::uint64_t>> out(counts.begin(), counts.end());
  // Stable sorting keeps the map's name order among equal counts, an order the comparator also
  // enforces.
  std::ranges::stable_sort(out, rank_topics);
  return out;
}

std::string join_topic_counts(const std::vector<std::pair<std::string, std::uint64_t>>& pairs, std::size_t k) {
  std::string out;
  for (std::size_t i = 0; i < k && i < pairs.size(); ++i) {
    if (i > 0) out += "、";
    out += pairs[i].first + "（" + std::to_string(pairs[i].second) + " 项）";
  }
  return out;
}

void sort_records_by_time(std::vector<const journal::Record*>& records) {
  // Records with equal date and time keep their given order, which for the day reader is the
  // folder order.
  std::ranges::stable_sort(records, [](const journal::Record* a, const journal::Record* b) {
    if (a->date != b->date) return a->date < b->date;
    return a->time < b->time;
  });
}

std::string period_progress_sentence(const TopicCounts& counts, std::uint64_t n) {
  if (n == 0) return "本期无工作记录";
  if (counts.empty()) return "本期完成 " + std::to_string(n) + " 项工作";
  const auto ranked = ranked_topics(counts);
  const std::size_t k = std::min<std::size_t>(3, ranked.size());
  return "本期推进 " + std::to_string(k) + " 条工作主线：" + join_topic_counts(ranked, k);
}

std::optional<std::string> daily_entry_slug(std::string_view filename) {
  if (filename.size() < 15 || !filename.ends_with(".md")) return std::nullopt;
  const std::string_view stem = filename.substr(0, filename.size() - 3);
  // "2024-03-05-standup.md" gives "standup", because the first 11 bytes "2024-03-05-" are dropped.
  // If the boundary search reaches the end of the stem, the slug is empty.
  std::size_t start = 11;
  while (start < stem.size() && !text::is_char_boundary(stem, start)) ++start;
  return std::string(stem.substr(start));
}

std::string entry_title(const journal::Record& r) {
  if (auto slug = daily_entry_slug(r.filename)) return std::move(*slug);
  return r.title;
}

// Takes the records by value and sorts that copy. The limit counts kept entries only, so skipped
// repeats do not use it up.
std::vector<std::string> record_titles(std::vector<const journal::Record*> records, std::size_t limit) {
  sort_records_by_time(records);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto* r : records) {
    if (out.size() >= limit) break;
    std::string entry = r->date + " " + entry_title(*r);
    if (!seen.insert(entry).second) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

// The pointers hold only while the given vector is neither resized nor destroyed.
std::vector<const journal::Record*> record_refs(const std::vector<journal::Record>& records) {
  std::vector<const journal::Record*> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(&r);
  return out;
}

json::Json string_list_json(const std::vector<std::string>& items) {
  json::Json out = json::Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

}  // namespace tesselog::stats
