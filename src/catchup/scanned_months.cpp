#include "catchup/scanned_months.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <bit>
#include <set>
#include <span>
#include <stdexcept>
#include <tuple>
#include <variant>

#include "stats/period.h"

namespace tesselog::catchup {
namespace {

void put_number(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

std::size_t take_number(std::string_view in, std::size_t& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in.at(at++));
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return n;
  }
}

void put_text(std::string& out, std::string_view t) {
  put_number(out, t.size());
  out.append(t);
}

std::string take_text(std::string_view in, std::size_t& at) {
  const std::size_t size = take_number(in, at);
  std::string t(in.substr(at, size));
  at += size;
  return t;
}

void put_float(std::string& out, float f) { put_number(out, std::bit_cast<std::uint32_t>(f)); }
float take_float(std::string_view in, std::size_t& at) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(take_number(in, at)));
}

void put_texts(std::string& out, const std::vector<std::string>& texts) {
  put_number(out, texts.size());
  for (const auto& t : texts) put_text(out, t);
}

std::vector<std::string> take_texts(std::string_view in, std::size_t& at) {
  std::vector<std::string> texts(take_number(in, at));
  for (auto& t : texts) t = take_text(in, at);
  return texts;
}

// A title is its record's date and label; one of a record the scan keeps is held
// by where the record stands (see ScannedMonths::Month).
struct TitleRef {
  std::uint32_t day = 0;
  std::string time;
  std::size_t rank = 0;
};
using Title = std::variant<std::string, TitleRef>;

// Every part of the statistic but its goal evolution, in field order.
void put_stat(std::string& out, const stats::MonthlyStat& s, const std::vector<Title>& titles) {
  put_text(out, s.period);
  put_number(out, s.days_recorded);
  put_number(out, s.total_entries);
  for (const float f : s.avg_ratings) put_float(out, f);
  put_number(out, s.phases.size());
  for (const auto& p : s.phases) {
    put_text(out, p.range);
    put_text(out, p.trait);
    put_float(out, p.avg_focus);
    put_float(out, p.avg_affect);
  }
  put_text(out, s.pattern);
  put_text(out, s.suggestion);
  put_text(out, s.efficiency_note);
  put_number(out, titles.size());
  for (const auto& t : titles) {
    if (const auto* ref = std::get_if<TitleRef>(&t)) {
      put_number(out, 1);
      put_number(out, ref->day);
      put_text(out, ref->time);
      put_number(out, ref->rank);
    } else {
      put_number(out, 0);
      put_text(out, std::get<std::string>(t));
    }
  }
  put_texts(out, s.record_snippets);
}

// The place of the first record of (date, time) in the sorted list, and of the one
// past the last.
template <class Records>
std::pair<std::size_t, std::size_t> equal_keys(const Records& records, std::string_view date, std::string_view time) {
  const auto before = [&](std::size_t i) {
    const auto& r = records[i];
    return std::tie(r.date, r.time) < std::tie(date, time);
  };
  const auto not_after = [&](std::size_t i) {
    const auto& r = records[i];
    return !(std::tie(date, time) < std::tie(r.date, r.time));
  };
  const auto bound = [&](auto below) {
    std::size_t lo = 0, hi = records.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (below(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  return {bound(before), bound(not_after)};
}

journal::Record record_of(const journal::Record& r) { return r; }
journal::Record record_of(const RecordView& r) { return r.record(); }

template <class Records>
stats::MonthlyStat take_stat(std::string_view in, std::int32_t year, std::uint32_t month, const Records& records) {
  std::size_t at = 0;
  stats::MonthlyStat s;
  s.period = take_text(in, at);
  s.days_recorded = take_number(in, at);
  s.total_entries = take_number(in, at);
  for (float& f : s.avg_ratings) f = take_float(in, at);
  s.phases.resize(take_number(in, at));
  for (auto& p : s.phases) {
    p.range = take_text(in, at);
    p.trait = take_text(in, at);
    p.avg_focus = take_float(in, at);
    p.avg_affect = take_float(in, at);
  }
  s.pattern = take_text(in, at);
  s.suggestion = take_text(in, at);
  s.efficiency_note = take_text(in, at);
  s.record_titles.resize(take_number(in, at));
  for (auto& title : s.record_titles) {
    if (take_number(in, at) == 0) {
      title = take_text(in, at);
      continue;
    }
    const std::string date = stats::day_text(year, month, static_cast<std::int64_t>(take_number(in, at)));
    const std::string time = take_text(in, at);
    const std::size_t rank = take_number(in, at);
    const auto [first, last] = equal_keys(records, date, time);
    if (rank >= last - first) throw std::runtime_error("a month's record title is lost");
    const journal::Record r = record_of(records[first + rank]);
    title = r.date + " " + stats::entry_title(r);
  }
  s.record_snippets = take_texts(in, at);
  return s;
}

}  // namespace

void ScannedMonths::begin_folder(std::int32_t year, std::uint32_t month, std::size_t first_kept) {
  year_ = year;
  month_ = month;
  first_kept_ = first_kept;
  gathering_ = month >= 1 && month <= 12;
  count_ = 0;
  if (!gathering_) return;
  days_ = stats::days_in_month(year, month);
  month_prefix_ = stats::day_text(year, month, 1).substr(0, 8);
}

bool ScannedMonths::reads(std::string_view name) const { return gathering_ && day_name(name, month_prefix_, days_); }

bool ScannedMonths::day_name(std::string_view name, std::string_view month_prefix, std::uint32_t days) {
  // "{YYYY-MM-DD}-" of a day of the month, then anything, then ".md" (the two ends
  // cannot overlap: byte 10 is "-").
  if (name.size() < 14 || !name.starts_with(month_prefix) || name[10] != '-' || !name.ends_with(".md")) return false;
  const char tens = name[8];
  const char ones = name[9];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return false;
  const auto day = static_cast<std::uint32_t>((tens - '0') * 10 + (ones - '0'));
  return day >= 1 && day <= days;
}

void ScannedMonths::add(std::uint32_t listed, const journal::Record& parsed, std::optional<std::size_t> kept) {
  if (count_ == entries_.size()) entries_.emplace_back();
  Entry& e = entries_[count_++];
  e.listed = listed;
  e.kept = kept;
  journal::Record& r = e.record;
  r.date = parsed.date;
  r.time = parsed.time;
  r.title = parsed.title;
  // Only as much of the content as the snippet looks at.
  r.content.assign(parsed.content, 0, stats::snippet_source_size(parsed.content));
  r.ratings = parsed.ratings;
  if (parsed.goal) {
    r.goal.emplace().assign(*parsed.goal);
  } else {
    r.goal.reset();
  }
  r.topics.clear();
  r.filename = parsed.filename;
}

void ScannedMonths::end_folder(const std::vector<journal::Record>& scanned) { end_folder_of(scanned); }
void ScannedMonths::end_folder(const PackedRecords& scanned) { end_folder_of(scanned); }

template <class Records>
void ScannedMonths::end_folder_of(const Records& scanned) {
  if (!gathering_ || count_ == 0) return;
  const auto entries = std::span(entries_).first(count_);
  count_ = 0;
  // The topics are the map's once the run has stored it: they are counted when the
  // month is written (see take).
  std::vector<std::string> unkept;
  for (const auto& e : entries) {
    if (!e.kept) unkept.push_back(e.record.filename);
  }
  // The days in order, a day's records by time, equal times in listing order:
  // the entries stay where they are, their order is sorted.
  order_.resize(entries.size());
  for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
    const Entry& a = entries[x];
    const Entry& b = entries[y];
    return std::tie(a.record.date, a.record.time, a.listed) < std::tie(b.record.date, b.record.time, b.listed);
  });
  // The titles as record_titles picks them, each by where its record stands when
  // the scan keeps it.
  std::vector<Title> titles;
  std::vector<std::string> picked;
  {
    constexpr std::size_t kTitles = 60;
    std::set<std::string> seen;
    for (const std::uint32_t i : order_) {
      const Entry& e = entries[i];
      if (titles.size() >= kTitles) break;
      std::string title = e.record.date + " " + stats::entry_title(e.record);
      if (!seen.insert(title).second) continue;
      picked.push_back(title);
      if (!e.kept) {
        titles.emplace_back(std::move(title));
        continue;
      }
      // The day of a name the statistic reads: two digits.
      const auto day = static_cast<std::uint32_t>((e.record.date[8] - '0') * 10 + (e.record.date[9] - '0'));
      TitleRef ref{day, e.record.time, 0};
      for (std::size_t j = first_kept_; j < *e.kept; ++j) {
        if (scanned[j].date == e.record.date && scanned[j].time == e.record.time) ++ref.rank;
      }
      titles.emplace_back(std::move(ref));
    }
  }
  // Swapped, not moved: both keep their room.
  records_.resize(entries.size());
  for (std::size_t i = 0; i < order_.size(); ++i) std::swap(records_[i], entries[order_[i]].record);
  const stats::MonthlyStat stat = stats::monthly_stat_from_records(year_, month_, records_);
  // Swapped back, so that the room stays with the entries for the next folder.
  for (std::size_t i = 0; i < order_.size(); ++i) std::swap(records_[i], entries[order_[i]].record);
  texts_.clear();
  // The names of the records the scan does not keep, whose stored topics count too.
  put_number(texts_, unkept.size());
  for (const auto& name : unkept) put_text(texts_, name);
  // Picked as the statistic picks them; should they ever differ, its own texts are held.
  if (picked != stat.record_titles) titles.assign(stat.record_titles.begin(), stat.record_titles.end());
  put_stat(texts_, stat, titles);
  Month m{year_, month_, held_.size(), 0, texts_.size(), false};
  // Titles and snippets repeat each other a lot; past the fastest settings the
  // text shrinks by half again, which counts more than the time here.
  std::size_t packed = BrotliEncoderMaxCompressedSize(texts_.size());
  if (packed != 0) {
    if (packed_.size() < packed) packed_.resize(packed);
    if (BrotliEncoderCompress(5, 18, BROTLI_MODE_TEXT, texts_.size(), reinterpret_cast<const std::uint8_t*>(texts_.data()),
                              &packed, reinterpret_cast<std::uint8_t*>(packed_.data()))) {
      held_.append(packed_, 0, packed);
    } else {
      packed = 0;
    }
  }
  if (packed == 0) {
    held_.append(texts_);
    m.plain = true;
  }
  m.length = held_.size() - m.at;
  months_.push_back(m);
}

void ScannedMonths::end_scan() {
  std::vector<Entry>().swap(entries_);
  std::vector<journal::Record>().swap(records_);
  std::vector<std::uint32_t>().swap(order_);
  std::string().swap(texts_);
  std::string().swap(packed_);
  held_.shrink_to_fit();
  months_.shrink_to_fit();
}

std::optional<stats::MonthlyStat> ScannedMonths::take(const std::filesystem::path& root, std::int32_t year,
                                                      std::uint32_t month, const std::vector<journal::Record>& records,
                                                      const topic_map::RecordTopics& stored) {
  return take(root, year, month, records, [&](std::string_view name) -> std::optional<std::vector<std::string>> {
    const auto found = stored.find(std::string(name));
    if (found == stored.end()) return std::nullopt;
    return found->second;
  });
}

std::optional<stats::MonthlyStat> ScannedMonths::take(const std::filesystem::path& root, std::int32_t year,
                                                      std::uint32_t month, const std::vector<journal::Record>& records,
                                                      const TopicLookup& stored) {
  return take_of(root, year, month, records, stored);
}

std::optional<stats::MonthlyStat> ScannedMonths::take(const std::filesystem::path& root, std::int32_t year,
                                                      std::uint32_t month, const PackedRecords& records,
                                                      const TopicLookup& stored) {
  return take_of(root, year, month, records, stored);
}

template <class Records>
std::optional<stats::MonthlyStat> ScannedMonths::take_of(const std::filesystem::path& root, std::int32_t year,
                                                         std::uint32_t month, const Records& records,
                                                         const TopicLookup& stored) {
  const auto it = std::find_if(months_.begin(), months_.end(), [&](const Month& m) {
    return m.year == year && m.month == month && !m.taken;
  });
  if (it == months_.end()) return std::nullopt;
  it->taken = true;
  const Month& m = *it;
  const std::string_view packed = std::string_view(held_).substr(m.at, m.length);
  std::string texts;
  if (m.plain) {
    texts = packed;
  } else {
    texts.resize(m.size);
    std::size_t size = m.size;
    if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const std::uint8_t*>(packed.data()), &size,
                                reinterpret_cast<std::uint8_t*>(texts.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != m.size) {
      throw std::runtime_error("reading back a month's statistic failed");
    }
  }
  // The month's records: those the scan keeps, found in the sorted list by their
  // dates and names, and the others by name.
  std::size_t at = 0;
  stats::TopicCounts topics;
  const auto count = [&](std::string_view name) {
    if (const auto found = stored(name)) {
      for (const auto& t : *found) ++topics[t];
    }
  };
  for (std::size_t n = take_number(texts, at); n > 0; --n) count(take_text(texts, at));
  const std::uint32_t days = stats::days_in_month(year, month);
  const std::string first = stats::day_text(year, month, 1);
  const std::string last = stats::day_text(year, month, days);
  const std::string month_prefix = first.substr(0, 8);
  // The first record of the month: the list is sorted by date.
  std::size_t lo = 0, hi = records.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (records[mid].date < first) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (std::size_t i = lo; i < records.size(); ++i) {
    const auto& r = records[i];
    if (r.date > last) break;
    if (day_name(r.filename, month_prefix, days)) count(r.filename);
  }
  stats::MonthlyStat stat = take_stat(std::string_view(texts).substr(at), year, month, records);
  stat.pattern = stats::monthly_pattern(topics, stat.total_entries);
  stat.suggestion = stats::monthly_suggestion(topics);
  stat.goal_evolution = stats::month_goal_evolution(root, year, month);
  return stat;
}

}  // namespace tesselog::catchup
