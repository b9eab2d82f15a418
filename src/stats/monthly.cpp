/*
 * Builds a month's statistic from the records of all its days: counts of days and entries, the
 * five rating averages, and three phases of about a third of the month each. It also derives a
 * topic-based pattern and suggestion, plus time-ordered titles and snippets. compute_monthly_stat
 * reads the month day by day through the day reader, then adds goal evolution from the snapshots.
 * monthly_stat_from_records is the part that needs no files and serves callers already holding the
 * records. The JSON writer names every field in camel case and writes floats through f32_json.
 */
#include "stats/monthly.h"

#include <algorithm>
#include <set>

#include "stats/day_reader.h"
#include "stats/snapshot.h"
#include "util/text.h"

namespace tesselog::stats {
namespace {

// Month 3 with days 1 to 10 gives "3.1-3.10"; the numbers are not zero-padded.
std::string phase_range(std::uint32_t month, std::uint32_t first, std::uint32_t last) {
  const auto m = std::to_string(month);
  return m + "." + std::to_string(first) + "-" + m + "." + std::to_string(last);
}

// The share is of the whole month's entries: with 10 entries, 4 in the phase gives 推进期, 2 gives
// 启动期 and 1 gives 收尾期.
std::string phase_trait(std::size_t in_phase, std::uint64_t total) {
  if (in_phase == 0) return "无记录";
  const float share = static_cast<float>(in_phase) / static_cast<float>(std::max<std::uint64_t>(total, 1));
  if (share >= 0.4f) return "推进期";
  if (share >= 0.2f) return "启动期";
  return "收尾期";
}

}  // namespace

// Bytes 8 and 9 (zero-based) hold the day. A date whose day cannot be read gets 0, which no phase
// span includes, since every span starts at 1 or later.
bool day_in_range(std::uint32_t first, std::uint32_t last, std::string_view date) {
  std::uint32_t day = 0;
  if (date.size() >= 10 && date[8] >= '0' && date[8] <= '9' && date[9] >= '0' && date[9] <= '9') {
    day = static_cast<std::uint32_t>((date[8] - '0') * 10 + (date[9] - '0'));
  }
  return day >= first && day <= last;
}

namespace {

// Appends the snippet's words of `s` to `out` (when given); answers how many bytes
// of `s` it looked at.
std::size_t append_snippet_words(std::string* out, std::string_view s) {
  // The words joined by single blanks, cut to 50 characters: only as much of the
  // content is looked at as the cut keeps.
  constexpr std::size_t kChars = 50;
  std::size_t chars = 0;
  // A blank is owed only after something was written, so leading white space is dropped. It is
  // written only before the next character, so trailing white space never appears.
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < s.size() && chars < kChars) {
    const std::size_t start = i;
    // Plain ASCII, most of a content, is read here without the decoder's call.
    const auto b = static_cast<unsigned char>(s[i]);
    // A byte sequence the decoder rejects counts as a non-blank character, and its bytes are
    // copied as they stand.
    const auto c = b < 0x80 ? std::optional<char32_t>(s[i++]) : text::next_code_point(s, i);
    if (c && text::is_white_space(*c)) {
      pending_blank = chars > 0;
      continue;
    }
    if (pending_blank) {
      if (out) *out += ' ';
      pending_blank = false;
      // The blank counts as one of the 50 characters. When it is the fiftieth, the loop stops with
      // the following character already read, so the returned size covers that character and a
      // content cut there still yields the trailing blank.
      if (++chars == kChars) break;
    }
    if (out) out->append(s.substr(start, i - start));
    ++chars;
  }
  return i;
}

}  // namespace

std::string record_snippet(const journal::Record& r) {
  std::string out = r.date + " ";
  append_snippet_words(&out, r.content);
  return out;
}

std::size_t snippet_source_size(std::string_view content) { return append_snippet_words(nullptr, content); }

// With counts {A: 3, B: 3, C: 1, D: 1} the top three are A, B, C (equal counts ordered by name),
// giving "本月推进 3 条工作主线：A（3 项）、B（3 项）、C（1 项）".
std::string monthly_pattern(const TopicCounts& counts, std::uint64_t n) {
  if (n == 0) return "本月无工作记录";
  if (counts.empty()) return "本月完成 " + std::to_string(n) + " 项工作";
  const auto ranked = ranked_topics(counts);
  const std::size_t k = std::min<std::size_t>(3, ranked.size());
  return "本月推进 " + std::to_string(k) + " 条工作主线：" + join_topic_counts(ranked, k);
}

std::string monthly_suggestion(const TopicCounts& counts) {
  if (counts.empty()) return "可从记录一项已完成的工作开始";
  return "下月可继续推进「" + ranked_topics(counts).front().first + "」直至交付";
}

std::vector<GoalEvolution> month_goal_evolution(const std::filesystem::path& root, std::int32_t year,
                                                std::uint32_t month) {
  std::vector<GoalEvolution> out;
  for (const auto& [goal, p] :
       goal_progress_between(root, day_text(year, month, 1), day_text(year, month, days_in_month(year, month)))) {
    out.push_back({goal, p.from, p.to});
  }
  return out;
}

MonthlyStat monthly_stat_from_records(std::int32_t year, std::uint32_t month,
                                      const std::vector<journal::Record>& records) {
  const std::uint32_t days = days_in_month(year, month);
  MonthlyStat s;
  s.period = month_period(year, month);
  // The views point into the records' dates, which outlive the set.
  std::set<std::string_view> dates;
  for (const auto& r : records) dates.insert(r.date);
  s.days_recorded = dates.size();
  s.total_entries = records.size();
  for (std::size_t i = 0; i < kDimensions.size(); ++i) s.avg_ratings[i] = average_rating(records, kDimensions[i]);

  // For 31 days t0 is 10 and the spans are 1–10, 11–20, 21–31; for 28 days they are 1–9, 10–18,
  // 19–28. The max calls keep the first two spans non-empty and in order whatever the number of
  // days.
  const std::uint32_t t0 = days / 3;
  const std::uint32_t t = std::max<std::uint32_t>(t0, 1);
  const std::uint32_t e2 = std::max<std::uint32_t>(2 * t0, t + 1);
  const std::pair<std::uint32_t, std::uint32_t> spans[3] = {{1, t}, {t + 1, e2}, {e2 + 1, days}};
  for (const auto& [first, last] : spans) {
    std::vector<const journal::Record*> in_phase;
    for (const auto& r : records) {
      if (day_in_range(first, last, r.date)) in_phase.push_back(&r);
    }
    s.phases.push_back({phase_range(month, first, last), phase_trait(in_phase.size(), s.total_entries),
                        average_rating(in_phase, Dimension::Focus), average_rating(in_phase, Dimension::Affect)});
  }

  const auto topics = count_topics(records);
  s.pattern = monthly_pattern(topics, s.total_entries);
  s.suggestion = monthly_suggestion(topics);
  s.efficiency_note = averages_note(s.avg_ratings[0], s.avg_ratings[1], s.avg_ratings[2]);

  // Titles stop at 60 entries; snippets have no limit and drop only exact repeats of the whole
  // "{date} {snippet}" text.
  auto sorted = record_refs(records);
  sort_records_by_time(sorted);
  s.record_titles = record_titles(sorted, 60);
  std::set<std::string> seen;
  for (const auto* r : sorted) {
    auto snippet = record_snippet(*r);
    if (seen.insert(snippet).second) s.record_snippets.push_back(std::move(snippet));
  }
  return s;
}

namespace {

MonthlyStat monthly_stat(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                         const topic_map::RecordTopics* stored) {
  const std::uint32_t days = days_in_month(year, month);
  std::vector<std::string> month_days;
  // Every day of the month is passed at once, so the reader lists the month's folder a single time
  // for all of them.
  for (std::uint32_t d = 1; d <= days; ++d) month_days.push_back(day_text(year, month, d));
  MonthlyStat s = monthly_stat_from_records(year, month, read_days_records(root, month_days, stored));
  s.goal_evolution = month_goal_evolution(root, year, month);
  return s;
}

}  // namespace

MonthlyStat compute_monthly_stat(const std::filesystem::path& root, std::int32_t year, std::uint32_t month) {
  return monthly_stat(root, year, month, nullptr);
}

MonthlyStat compute_monthly_stat(const std::filesystem::path& root, std::int32_t year, std::uint32_t month,
                                 const topic_map::RecordTopics& stored) {
  return monthly_stat(root, year, month, &stored);
}

json::Json avg_ratings_json(const std::array<float, 5>& avgs) {
  json::Json out = json::Json::object();
  for (std::size_t i = 0; i < kDimensions.size(); ++i) out[std::string(dimension_name(kDimensions[i]))] = f32_json(avgs[i]);
  return out;
}

json::Json monthly_stat_to_json(const MonthlyStat& s) {
  json::Json phases = json::Json::array();
  for (const auto& p : s.phases) {
    json::Json o = json::Json::object();
    o["range"] = p.range;
    o["trait"] = p.trait;
    o["avgFocus"] = f32_json(p.avg_focus);
    o["avgAffect"] = f32_json(p.avg_affect);
    phases.push_back(std::move(o));
  }
  json::Json goals = json::Json::array();
  for (const auto& g : s.goal_evolution) {
    json::Json o = json::Json::object();
    o["goal"] = g.goal;
    o["from"] = g.from;
    o["to"] = g.to;
    goals.push_back(std::move(o));
  }
  json::Json out = json::Json::object();
  out["period"] = s.period;
  out["daysRecorded"] = s.days_recorded;
  out["totalEntries"] = s.total_entries;
  out["avgRatings"] = avg_ratings_json(s.avg_ratings);
  out["phases"] = std::move(phases);
  out["goalEvolution"] = std::move(goals);
  out["pattern"] = s.pattern;
  out["suggestion"] = s.suggestion;
  out["efficiencyNote"] = s.efficiency_note;
  out["recordTitles"] = string_list_json(s.record_titles);
  out["recordSnippets"] = string_list_json(s.record_snippets);
  return out;
}

std::string serialize_monthly_stat(const MonthlyStat& s) { return json::dump_compact(monthly_stat_to_json(s)); }

}  // namespace tesselog::stats
