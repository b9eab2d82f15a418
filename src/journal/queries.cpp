#include "journal/queries.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>

#include "journal/parse.h"
#include "journal/store.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/number.h"
#include "util/text.h"

namespace tesselog::journal {
namespace {

std::optional<std::string> read_text(const fs::path& p) {
  auto r = storage::read_text_if_exists(p);
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

}  // namespace

std::vector<FolderEntry> list_folder(const fs::path& dir) {
  std::vector<FolderEntry> out;
  for (const auto& e : storage::disk_at(dir).entries(dir)) {
    const std::string_view raw(e.name);
    std::string name = text::is_valid_utf8(raw) ? std::string(raw) : text::lossy_utf8(raw);
    out.push_back({std::string(raw), std::move(name)});
  }
  return out;
}

void append_day_records(const fs::path& dir, const std::vector<FolderEntry>& entries, std::string_view date,
                        std::vector<Record>& out) {
  const std::string prefix = std::string(date) + "-";
  const auto day_start = out.size();
  for (const auto& e : entries) {
    if (!e.name.starts_with(prefix) || !e.name.ends_with(".md")) continue;
    auto body = read_text(dir / e.raw);
    if (!body) continue;
    if (auto rec = parse_record_markdown(*body, date, e.name)) out.push_back(std::move(*rec));
  }
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(day_start), out.end(),
                   [](const Record& a, const Record& b) { return a.time < b.time; });
}

Result<std::vector<Record>> read_day_records(const fs::path& root, std::string_view date) {
  const auto ymd = parse_ymd(date);
  // parse_ymd reads the fields only; a day list also needs a real calendar date.
  if (!ymd || !clock::parse_date(date)) return fail(ErrorCode::InvalidArgument, "非法日期: " + json::excerpt(date));
  const fs::path dir = month_dir(root, ymd->year, ymd->month);
  std::vector<Record> out;
  append_day_records(dir, list_folder(dir), date, out);
  return out;
}

json::Json record_summary_to_json_value(const RecordSummary& s) {
  json::Json out = json::Json::object();
  out["date"] = s.date;
  out["time"] = s.time;
  out["title"] = s.title;
  out["ratings"] = ratings_to_json_value(s.ratings);
  out["goal"] = json::or_null(s.goal);
  out["filename"] = s.filename;
  return out;
}

std::vector<RecordSummary> list_month_records(const fs::path& root, std::int32_t year, std::uint32_t month) {
  std::vector<RecordSummary> out;
  const fs::path dir = month_dir(root, year, month);
  for (const auto& e : list_folder(dir)) {
    auto date = record_filename_date(e.name);
    if (!date) continue;
    auto body = read_text(dir / e.raw);
    if (!body) continue;
    auto rec = parse_record_markdown(*body, *date, e.name);
    if (!rec) continue;
    out.push_back({std::move(*date), std::move(rec->time), title_from_filename(e.name), rec->ratings,
                   std::move(rec->goal), e.name});
  }
  std::ranges::stable_sort(out, std::less<>{}, &RecordSummary::time);
  return out;
}

json::Json record_tree_month_to_json_value(const RecordTreeMonth& m) {
  json::Json days = json::Json::array();
  for (const auto& d : m.days) {
    json::Json day = json::Json::object();
    day["day"] = d.day;
    day["count"] = d.count;
    days.push_back(std::move(day));
  }
  json::Json out = json::Json::object();
  out["month"] = m.month;
  out["days"] = std::move(days);
  return out;
}

std::vector<RecordTreeMonth> collect_month_nodes(const MonthDayCounts& months) {
  std::vector<RecordTreeMonth> out;
  for (auto m = months.rbegin(); m != months.rend(); ++m) {
    RecordTreeMonth node{m->first, {}};
    for (auto d = m->second.rbegin(); d != m->second.rend(); ++d) node.days.push_back({d->first, d->second});
    out.push_back(std::move(node));
  }
  return out;
}

namespace {
bool all_digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::ranges::all_of(s, [](char ch) { return ch >= '0' && ch <= '9'; });
}
}  // namespace

void for_each_month_entry(const fs::path& root, const std::function<void(const MonthEntry&)>& visit) {
  for (const auto& y : list_folder(root)) {
    if (!all_digits(y.name, 4)) continue;
    const auto year = *number::parse<std::int32_t>(y.name);
    const fs::path year_dir = root / y.raw;
    for (const auto& m : list_folder(year_dir)) {
      if (!all_digits(m.name, 2)) continue;
      const auto month = *number::parse<std::uint32_t>(m.name);
      const fs::path month_dir = year_dir / m.raw;
      for (auto& f : list_folder(month_dir)) visit({year, month, month_dir / f.raw, std::move(f.name)});
    }
  }
}

namespace {

// The entries of a folder, in listing order, without "." and ".."; nothing when the
// folder cannot be listed. Lighter than a directory_iterator: no path per entry.
template <class Visit>
void for_each_name(const fs::path& dir, Visit visit) {
  (void)storage::disk_at(dir).for_each_entry(dir, visit);
}

// A day is two characters of a name, so below 100.
using DayCounts = std::array<std::uint64_t, 100>;

// The day the day list of the folders' month takes a month-folder entry for: a file
// (or a link, which the reader follows) named "{y}-{m}-{dd}-….md", `y` and `m` the
// year and month folders' names, whose day is in the month (`last` its last day).
// The ASCII bytes the list compares read the same in a name that is not UTF-8.
std::optional<std::uint32_t> listed_day(std::string_view name, storage::EntryKind kind, std::string_view y,
                                        std::string_view m, std::uint32_t last) {
  if (kind != storage::EntryKind::File && kind != storage::EntryKind::Link) return std::nullopt;
  if (name.size() < 14 || !name.ends_with(".md") || name[4] != '-' || name[7] != '-' || name[10] != '-') {
    return std::nullopt;
  }
  if (name.substr(0, 4) != y || name.substr(5, 2) != m) return std::nullopt;
  if (name[8] < '0' || name[8] > '9' || name[9] < '0' || name[9] > '9') return std::nullopt;
  const auto day = static_cast<std::uint32_t>((name[8] - '0') * 10 + (name[9] - '0'));
  if (day < 1 || day > last) return std::nullopt;
  return day;
}

// The last day of a month, 0 for a month number no calendar has.
std::uint32_t last_day_of(std::int32_t year, std::uint32_t month) {
  if (month < 1 || month > 12) return 0;
  const std::chrono::year_month_day_last ymdl{std::chrono::year{year},
                                              std::chrono::month_day_last{std::chrono::month{month}}};
  return static_cast<unsigned>(ymdl.day());
}

}  // namespace

std::vector<RecordTreeYear> build_record_tree(const fs::path& root) {
  // The folders below the root are opened from the handle of the workspace the
  // command opened (storage/inside.h): a year or month folder that leads out of the
  // workspace lists nothing, as its records read as nothing to every reader.
  std::map<std::int32_t, std::map<std::uint32_t, DayCounts>> counts;
  for_each_name(root, [&](std::string_view y, storage::EntryKind) {
    if (!all_digits(y, 4)) return;
    const auto year = static_cast<std::int32_t>((y[0] - '0') * 1000 + (y[1] - '0') * 100 + (y[2] - '0') * 10 + (y[3] - '0'));
    const fs::path year_dir = root / y;
    for_each_name(year_dir, [&](std::string_view m, storage::EntryKind) {
      if (!all_digits(m, 2)) return;
      const auto month = static_cast<std::uint32_t>((m[0] - '0') * 10 + (m[1] - '0'));
      const std::uint32_t last = last_day_of(year, month);
      if (last == 0) return;
      DayCounts days{};
      bool any = false;
      for_each_name(year_dir / m, [&](std::string_view name, storage::EntryKind kind) {
        const auto day = listed_day(name, kind, y, m, last);
        if (!day) return;
        any = true;
        ++days[*day];
      });
      if (any) counts[year][month] = days;
    });
  });
  std::vector<RecordTreeYear> out;
  out.reserve(counts.size());
  for (auto y = counts.rbegin(); y != counts.rend(); ++y) {
    RecordTreeYear& year = out.emplace_back(RecordTreeYear{y->first, {}});
    year.months.reserve(y->second.size());
    for (auto m = y->second.rbegin(); m != y->second.rend(); ++m) {
      RecordTreeMonth& month = year.months.emplace_back(RecordTreeMonth{m->first, {}});
      for (std::uint32_t d = m->second.size(); d-- > 0;) {
        if (m->second[d]) month.days.push_back({d, m->second[d]});
      }
    }
  }
  return out;
}

std::string record_tree_text(const std::vector<RecordTreeYear>& years) {
  // The compact JSON the writer would make, put together in place: the keys are
  // fixed ASCII and every value a number, so nothing needs an escape. The room is
  // counted first (each number at its longest), then written through a pointer.
  constexpr std::size_t kYear = sizeof(R"({"year":,"months":[]},)") + 11;
  constexpr std::size_t kMonth = sizeof(R"({"month":,"days":[]},)") + 10;
  constexpr std::size_t kDay = sizeof(R"({"day":,"count":},)") + 10 + 20;
  std::size_t room = sizeof(R"({"years":[]})");
  for (const auto& y : years) {
    room += kYear;
    for (const auto& m : y.months) room += kMonth + kDay * m.days.size();
  }
  std::string out;
  out.resize_and_overwrite(room, [&](char* const begin, std::size_t size) {
    char* at = begin;
    char* const end = begin + size;
    const auto put = [&]<std::size_t N>(const char (&s)[N]) { at = std::copy_n(s, N - 1, at); };
    const auto number = [&](auto v) { at = std::to_chars(at, end, v).ptr; };
    put(R"({"years":[)");
    for (std::size_t i = 0; i < years.size(); ++i) {
      const auto& y = years[i];
      if (i) *at++ = ',';
      put(R"({"year":)");
      number(y.year);
      put(R"(,"months":[)");
      for (std::size_t j = 0; j < y.months.size(); ++j) {
        const auto& m = y.months[j];
        if (j) *at++ = ',';
        put(R"({"month":)");
        number(m.month);
        put(R"(,"days":[)");
        for (std::size_t k = 0; k < m.days.size(); ++k) {
          if (k) *at++ = ',';
          put(R"({"day":)");
          number(m.days[k].day);
          put(R"(,"count":)");
          number(m.days[k].count);
          *at++ = '}';
        }
        put("]}");
      }
      put("]}");
    }
    put("]}");
    return static_cast<std::size_t>(at - begin);
  });
  return out;
}

}  // namespace tesselog::journal
