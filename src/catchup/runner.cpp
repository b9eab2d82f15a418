#include "catchup/runner.h"

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catchup/golden.h"
#include "catchup/packed_records.h"
#include "catchup/scanned_months.h"
#include "catchup/stored_topics.h"
#include "catchup/summaries.h"
#include "derived/views.h"
#include "goals/store.h"
#include "derived/rebuild.h"
#include "graph/compact.h"
#include "graph/goal_nodes.h"
#include "journal/store.h"
#include "util/clock.h"
#include "graph/placement.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "pages/writer.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/metrics.h"
#include "stats/period.h"
#include "stats/snapshot.h"
#include "topic_map/record_topic_map.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::catchup {
namespace {

constexpr std::string_view kCategoryPrefix = "分类：";
constexpr std::string_view kRelativePathPrefix = "相对路径：";

bool is_ascii_digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of a folder sorted by name; none when it cannot be listed.
std::optional<std::vector<fs::path>> list_sorted(const fs::path& dir, std::error_code& ec) {
  std::vector<storage::DirEntry> listed;
  ec = storage::disk_at(dir).list(dir, listed);
  if (ec) return std::nullopt;
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<fs::path> entries;
  for (const auto& e : listed) entries.push_back(dir / e.name);
  return entries;
}

// A record file's name: ends in ".md", at least 10 bytes, a character boundary
// after byte 10.
bool is_record_file_name(std::string_view name) {
  return name.ends_with(".md") && name.size() >= 10 && text::is_valid_utf8(name) && text::is_char_boundary(name, 10);
}

void warn(std::string_view message) {
  std::cout << std::flush;
  std::cerr << "[warn] " << message << '\n' << std::flush;
}

// A record whose name is no calendar date, or whose date's month folder is not the
// one it lies in, could be neither re-read by its name nor found by the statistics:
// it is left out of the run rather than failing it halfway. The folder is named by
// `year` and `month` below the root, as journal::month_dir names a date's.
bool lies_in_its_month_folder(std::string_view year, std::string_view month, std::string_view name) {
  const auto parsed = journal::parse_record_filename(name);
  if (!parsed || !clock::calendar_date(parsed->ymd)) return false;
  char y[16];
  char m[16];
  std::snprintf(y, sizeof y, "%04d", static_cast<int>(parsed->ymd.year));
  std::snprintf(m, sizeof m, "%02u", static_cast<unsigned>(parsed->ymd.month));
  return year == y && month == m;
}

// How a warning names a file: its path below the root.
std::string shown_path(const fs::path& root, const fs::path& entry) {
  return text::path_to_text(entry.lexically_relative(root));
}

// A file of a month folder that becomes no record: said on standard error with the
// reason, and counted for the run's summary.
void skip_file(const fs::path& root, const fs::path& entry, std::string_view reason, std::size_t* skipped) {
  warn("跳过文件 " + shown_path(root, entry) + ": " + std::string(reason));
  if (skipped) ++*skipped;
}

// A name as a warning shows it: each character that would disguise it written as
// "<U+XXXX>", so that the line shows what the name holds.
std::string shown_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t start = i;
    const auto c = text::next_code_point(name, i);
    if (c && text::is_name_disguising(*c)) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(*c));
      out += code;
    } else {
      out.append(name.substr(start, i - start));
    }
  }
  return out;
}

// Topic names that hide what they show make no topic: each is said once on
// standard error and left out of the records that name it.
class RefusedTopics {
 public:
  void drop_from(journal::Record& record) {
    std::erase_if(record.topics, [&](const std::string& topic) {
      if (!text::has_name_disguising(topic)) return false;
      if (said_.insert(topic).second) warn("跳过非法主题名（含有不可见的控制字符）: " + shown_name(topic));
      return true;
    });
  }

 private:
  std::set<std::string, std::less<>> said_;
};

// Why the reader refused a file, in the user's terms; the path its text may hold
// before or after the cause is left out, as the warning names the file.
std::string unreadable_reason(const storage::StorageError& e, const std::string& shown) {
  if (e.kind == storage::StorageError::Kind::Corrupt) {
    return "不是 UTF-8 文本（二进制文件，或 GBK 等其他编码；请先转成 UTF-8）";
  }
  std::string_view why = e.detail;
  if (!e.path.empty() && why.starts_with(e.path + ": ")) why.remove_prefix(e.path.size() + 2);
  if (why.ends_with(": " + shown)) why.remove_suffix(shown.size() + 2);
  return "无法读取: " + std::string(why);
}

// Why a readable file's text holds no record.
std::string_view no_record_reason(std::string_view text) {
  if (text::is_blank(text::without_bom(text))) return "空文件";
  if (text.find('\0') != std::string_view::npos) return "二进制文件";
  return "没有 \"## HH:MM\" 时间标题";
}

// Two-digit and four-digit folder names as numbers.
std::uint32_t digits_value(std::string_view s) {
  std::uint32_t v = 0;
  for (const char c : s) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

template <class Out>
void scan_month(const fs::path& root, const fs::path& dir, std::string_view year, std::string_view month, Out& out,
                EarliestRecord* earliest, ScannedMonths* months, std::size_t* skipped, RefusedTopics& refused) {
  std::vector<storage::DirEntry> listed;
  if (storage::disk_at(dir).list(dir, listed)) return;
  // Read in name order; the listing order is the one the statistics read a day in.
  std::vector<std::uint32_t> by_name(listed.size());
  for (std::uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(),
            [&](std::uint32_t a, std::uint32_t b) { return listed[a].name < listed[b].name; });
  if (months) months->begin_folder(static_cast<std::int32_t>(digits_value(year)), digits_value(month), out.size());
  for (const std::uint32_t listed_at : by_name) {
    const std::string& name = listed[listed_at].name;
    // Folders are passed over without a word; every other entry that becomes no
    // record is said.
    const bool folder = listed[listed_at].kind == storage::EntryKind::Folder;
    const bool text_name = text::is_valid_utf8(name);
    if (!text_name && !folder) skip_file(root, dir / name, "文件名不是 UTF-8 文本", skipped);
    if (months && !text_name) {
      // No record of the run, but the statistics read it under its name as text.
      const std::string shown = text::lossy_utf8(name);
      if (!months->reads(shown)) continue;
      auto read = storage::read_text_if_exists(dir / name);
      if (!read || !*read) continue;
      if (auto record = journal::parse_record_markdown(**read, std::string_view(shown).substr(0, 10), shown)) {
        months->add(listed_at, *record, std::nullopt);
      }
      continue;
    }
    if (!text_name) continue;
    const fs::path entry = dir / name;
    if (!is_record_file_name(name)) {
      if (!folder) {
        skip_file(root, entry, name.ends_with(".md") ? "文件名应以 YYYY-MM-DD 日期开头" : "不是 .md 文件", skipped);
      }
      continue;
    }
    // The core's reader: regular files only, bounded in size, never blocking on a
    // pipe. Whatever it refuses (a folder, a pipe, a device, unreadable or not UTF-8
    // bytes) is not a record, and is said.
    auto read = storage::read_text_if_exists(entry);
    if (!read || !*read) {
      if (!folder) {
        skip_file(root, entry,
                  read ? "无法读取: 文件不存在（或是断开的链接）" : unreadable_reason(read.error(), shown_path(root, entry)),
                  skipped);
      }
      continue;
    }
    const std::string& text = **read;
    auto record = journal::parse_record_markdown(text, std::string_view(name).substr(0, 10), name);
    if (!record) {
      skip_file(root, entry, no_record_reason(text), skipped);
      continue;
    }
    const bool for_statistics = months && months->reads(name);
    if (!lies_in_its_month_folder(year, month, name)) {
      if (for_statistics) months->add(listed_at, *record, std::nullopt);
      warn("跳过非法日记文件名: " + shown_path(root, entry));
      if (skipped) ++*skipped;
      continue;
    }
    // The first of equal (date, time) keys in scan order stays first in the stable sort.
    if (earliest && (!earliest->found || std::tie(record->date, record->time) < std::tie(earliest->date, earliest->time))) {
      *earliest = EarliestRecord{record->date, record->time, record->goal.has_value(), true};
    }
    // As the file gives it: the goal and topics inferred below are the run's.
    if (for_statistics) months->add(listed_at, *record, out.size());
    infer_goal_and_topics(*record, text);
    refused.drop_from(*record);
    // No later step reads a record's body: a large archive's text is not kept (a
    // string assigned an empty one would keep its room).
    std::string().swap(record->content);
    out.push_back(std::move(*record));
  }
  if (months) months->end_folder(out);
}

bool parse_signed3or4(std::string_view s, std::int32_t& out) {
  // four digits, or a sign and three digits
  bool negative = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  std::int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

void print_line(std::string_view line) {
  std::cout << line << '\n';
}

// "{before}{n}{after}".
std::string count_line(std::string_view a, std::size_t n, std::string_view b) {
  std::ostringstream s;
  s << a << n << b;
  return s.str();
}

}  // namespace

// ---- command line ----

ParsedArgs parse_args(const std::vector<std::string>& args) {
  CatchupOptions options;
  bool have_root = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--root") {
      if (i + 1 >= args.size()) return std::string("--root 需要一个参数");
      options.root = args[++i];
      have_root = true;
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--emit-golden") {
      if (i + 1 >= args.size()) return std::string("--emit-golden 需要一个目录参数");
      options.emit_golden_dir = args[++i];
    } else if (arg == "-h" || arg == "--help") {
      return ShowUsage{};
    } else {
      return "未知参数: " + arg;
    }
  }
  if (!have_root) return std::string("缺少 --root <workspace>");
  if (!storage::disk_at(fs::path(options.root)).is_folder(fs::path(options.root))) return "工作区目录不存在: " + options.root;
  return options;
}

// ---- scan and inference ----

void infer_goal_and_topics(journal::Record& record, std::string_view text) {
  for (auto raw : text::split_lines(text)) {
    const auto line = text::trim(raw);
    if (line.starts_with(kCategoryPrefix)) {
      const auto value = text::trim(line.substr(kCategoryPrefix.size()));
      if (!value.empty() && !record.goal) record.goal = std::string(value);
    } else if (line.starts_with(kRelativePathPrefix)) {
      const auto rest = line.substr(kRelativePathPrefix.size());
      const auto first = rest.find_first_of("\\/");
      if (first == std::string_view::npos) continue;
      auto second = rest.substr(first + 1);
      second = second.substr(0, second.find_first_of("\\/"));
      const auto topic = text::trim(second);
      if (topic.empty()) continue;
      if (std::find(record.topics.begin(), record.topics.end(), topic) == record.topics.end()) {
        record.topics.emplace_back(topic);
      }
    }
  }
}

namespace {
template <class Out>
Status scan_into(Out& records, const fs::path& root, EarliestRecord* earliest, ScannedMonths* months,
                 std::size_t* skipped) {
  std::error_code ec;
  auto years = list_sorted(root, ec);
  if (!years) return fail(storage::error_kind(ec), "读取工作区根失败: " + ec.message());
  RefusedTopics refused;
  for (const auto& year : *years) {
    const std::string year_name = year.filename().native();
    if (!is_ascii_digits(year_name, 4)) continue;
    auto month_dirs = list_sorted(year, ec);
    if (!month_dirs) continue;
    for (const auto& month : *month_dirs) {
      const std::string month_name = month.filename().native();
      if (!is_ascii_digits(month_name, 2)) continue;
      scan_month(root, month, year_name, month_name, records, earliest, months, skipped, refused);
    }
  }
  if (months) months->end_scan();
  return {};
}
}  // namespace

Result<std::vector<journal::Record>> scan_workspace(const fs::path& root, EarliestRecord* earliest,
                                                    ScannedMonths* months, std::size_t* skipped) {
  std::vector<journal::Record> records;
  if (auto ok = scan_into(records, root, earliest, months, skipped); !ok) return fail(ok.error());
  return records;
}

Result<PackedRecords> scan_workspace_packed(const fs::path& root, EarliestRecord* earliest, ScannedMonths* months,
                                            std::size_t* skipped) {
  PackedRecords scanned;
  if (auto ok = scan_into(scanned, root, earliest, months, skipped); !ok) return fail(ok.error());
  // Sorted as sort_records sorts: stable, by (date, time).
  // The keys are read once, not at every comparison.
  std::vector<std::pair<std::string_view, std::string_view>> keys(scanned.size());
  std::vector<std::uint32_t> order(scanned.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    const RecordView r = scanned[i];
    keys[i] = {r.date, r.time};
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  keys = {};  // let go before the copy in order
  return reorder(scanned, order);
}

void sort_records(std::vector<journal::Record>& records) {
  std::stable_sort(records.begin(), records.end(), [](const journal::Record& a, const journal::Record& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.time < b.time;
  });
}

// ---- periods ----

namespace {
template <class Records>
std::vector<std::string> record_months_of(const Records& records) {
  std::set<std::string, std::less<>> months;
  for (const auto& r : records) {
    const std::string_view date = r.date;
    if (date.size() >= 7 && text::is_char_boundary(date, 7) && !months.contains(date.substr(0, 7))) {
      months.emplace(date.substr(0, 7));
    }
  }
  return {months.begin(), months.end()};
}

template <class Records>
std::vector<std::string> record_days_of(const Records& records) {
  std::set<std::string, std::less<>> days;
  for (const auto& r : records) {
    const std::string_view date = r.date;
    if (date.starts_with(kDailyMonth) && !days.contains(date)) days.emplace(date);
  }
  return {days.begin(), days.end()};
}

template <class Records>
std::vector<std::string> goal_names_of(const Records& records) {
  std::set<std::string, std::less<>> names;
  for (const auto& r : records) {
    if (r.goal && !names.contains(*r.goal)) names.emplace(*r.goal);
  }
  return {names.begin(), names.end()};
}
}  // namespace

std::vector<std::string> collect_record_months(const std::vector<journal::Record>& records) {
  return record_months_of(records);
}
std::vector<std::string> collect_record_months(const PackedRecords& records) { return record_months_of(records); }

std::optional<std::pair<std::int32_t, std::uint32_t>> parse_year_month(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  std::int32_t year = 0;
  if (!parse_signed3or4(text.substr(0, 4), year)) return std::nullopt;
  const auto m = text.substr(5, 2);
  std::uint32_t month = 0;
  if (m[0] == '+' && m[1] >= '0' && m[1] <= '9') {
    month = static_cast<std::uint32_t>(m[1] - '0');
  } else if (is_ascii_digits(m, 2)) {
    month = static_cast<std::uint32_t>((m[0] - '0') * 10 + (m[1] - '0'));
  } else {
    return std::nullopt;
  }
  return std::pair{year, month};
}

std::vector<std::string> month_record_days(const std::vector<journal::Record>& records) {
  return record_days_of(records);
}
std::vector<std::string> month_record_days(const PackedRecords& records) { return record_days_of(records); }

std::vector<std::string> weekly_anchor_dates() {
  return {"2026-07-01", "2026-07-08", "2026-07-15", "2026-07-22", "2026-07-29"};
}

Status write_month_snapshots(const fs::path& root, const std::vector<journal::Record>& records,
                             const std::vector<std::string>& goal_names) {
  return write_month_snapshots(root, collect_record_months(records), goal_names);
}

Status write_month_snapshots(const fs::path& root, const std::vector<std::string>& record_months,
                             const std::vector<std::string>& goal_names) {
  std::vector<goals::Goal> goals;
  for (const auto& name : goal_names) goals.push_back(goals::Goal{name, 0, "", {}});
  for (const auto& month : record_months) {
    const auto ym = parse_year_month(month);
    if (!ym) return fail(ErrorCode::InvalidArgument, "非法月份: " + month);
    char date[48];
    std::snprintf(date, sizeof date, "%d-%02u-%02u", static_cast<int>(ym->first), ym->second,
                  stats::days_in_month(ym->first, ym->second));
    stats::write_stats_snapshot(root, date, goals);
  }
  return {};
}

std::vector<std::string> iter_record_topics(const std::vector<journal::Record>& records) {
  std::vector<std::string> topics;
  for (const auto& r : records) topics.insert(topics.end(), r.topics.begin(), r.topics.end());
  return topics;
}

std::vector<std::string> collect_goal_names(const std::vector<journal::Record>& records) {
  return goal_names_of(records);
}
std::vector<std::string> collect_goal_names(const PackedRecords& records) { return goal_names_of(records); }

NodeCounts count_nodes(const std::vector<graph::Node>& nodes) {
  const auto c = graph::count_kinds(nodes);
  return NodeCounts{c.records, c.goals, c.topics};
}

// ---- the pipeline ----

namespace {

CatchupError error(std::string message) { return CatchupError{std::move(message), false}; }

void print_dry_run_plan(const PackedRecords& records, std::size_t goal_count) {
  const auto months = collect_record_months(records);
  const std::string first = months.empty() ? "" : months.front();
  const std::string last = months.empty() ? "" : months.back();
  std::ostringstream s;
  s << "\n[DRY-RUN] 将生成:\n";
  s << "  - .system/goals/<分类>.md × " << goal_count << " + _index.md\n";
  s << "  - .system/topics/*.md (经 30 字符归一化后可能更少) + _index.md\n";
  s << "  - .system/graph.json: ~" << records.size() << " record + " << goal_count << " goal + N topic 节点\n";
  s << "  - summary/monthly/*.md × " << months.size() << " (" << first << "~" << last << ")\n";
  s << "  - summary/weekly/*.md × ~" << weekly_anchor_dates().size() << " (2026-07 ISO 周)\n";
  s << "  - summary/daily/*.md × " << month_record_days(records).size() << " (2026-07 有记录日)\n";
  s << "  - .system/stats/snapshots/<月末>.json × " << months.size() << "\n";
  s << "  - .system/metrics.json: records=" << records.size() << "\n";
  std::cout << s.str();
}

// The longest name one folder entry can have.
constexpr std::size_t kMaxFileNameBytes = 255;

// A goal that can name a goal file: the goal-name check, and a file name the file
// system can hold.
bool usable_goal_name(std::string_view name) {
  return goals::check_goal_name(name) && name.size() + std::string_view(".md").size() <= kMaxFileNameBytes;
}

// The goal a record's goal text names in the run's goal files and graph: the name
// before its first "/" (a section of that goal after it), as in the commands; none
// when the name cannot be a goal file's name or the text hides what it shows.
std::optional<std::string_view> usable_goal_of(std::string_view goal_text) {
  const std::string_view name = goal_text.substr(0, goal_text.find('/'));
  if (!usable_goal_name(name) || text::has_name_disguising(goal_text)) return std::nullopt;
  return name;
}

// Goal files. Every goal the run names by itself (no section) has its file start
// again from the new-goal text and take its records' lines in record order; each is
// written once. A goal text the run cannot use never becomes a path: it is skipped
// with a warning. A line whose goal names a section ("goal/section") goes to the
// goal file of its first segment: held in memory when this run writes that file,
// otherwise added to the file an earlier run left (and nothing when there is none),
// each such file written once; a line it holds already is not added again, so a
// repeated run leaves it as the first run did.
Status write_goal_files(const fs::path& root, const std::vector<std::string>& goal_names, const PackedRecords& records) {
  std::map<std::string, std::string, std::less<>> texts;
  for (const auto& name : goal_names) {
    const auto goal = usable_goal_of(name);
    if (!goal) {
      warn(text::has_name_disguising(name) ? "跳过非法目标名（含有不可见的控制字符）: " + shown_name(name)
                                           : "跳过非法目标名: " + name);
      continue;
    }
    if (*goal == name) texts.emplace(name, goals::new_goal_file_text(name));
  }
  std::vector<journal::Record> for_earlier_files;
  for (const auto view : records) {
    if (!view.goal) continue;
    const auto name = usable_goal_of(*view.goal);
    if (!name) continue;
    if (auto it = texts.find(*name); it != texts.end()) {
      // The text always ends in a line break: the line simply goes at the end.
      it->second.append(goals::goal_record_line(view.record())).push_back('\n');
    } else {
      for_earlier_files.push_back(view.record());
    }
  }
  std::vector<const journal::Record*> to_earlier_files;
  for (const auto& r : for_earlier_files) to_earlier_files.push_back(&r);
  if (auto ok = goals::append_records_to_goals(root, to_earlier_files); !ok) return ok;
  for (const auto& [name, text] : texts) {
    if (auto w = storage::write_file_atomic(goals::goal_file_path(root, name), text); !w) {
      return fail(w.error().code(), "重置目标文件失败: " + w.error().text());
    }
  }
  return {};
}

// Hands memory freed by a step back to the system, so that the next step's peak
// does not stack on the last one's.
void release_free_memory() { ::malloc_trim(0); }

// Builds the graph in memory from the graph on disk: the rebuild, then the
// record–topic edges it lacks; saves it once and answers it as saved. The graph is
// held in its compact form: a large archive's edges are most of the run's memory.
Result<graph::CompactGraph> build_graph(const fs::path& root, const PackedRecords& records,
                                        const std::vector<std::string>& goal_names, const PackedTopicMap& assigned,
                                        graph::WrittenText& written) {
  // The goals are those with a goal file now: every usable goal the run names, by
  // itself or by a section of it. A goal text the run refused makes no node, and
  // its records link to no goal (not even to one its name imitates).
  std::set<std::string, std::less<>> usable;
  for (const auto& text : goal_names) {
    const auto name = usable_goal_of(text);
    if (!name || usable.contains(*name)) continue;
    const fs::path file = goals::goal_file_path(root, *name);
    if (storage::disk_at(file).exists(file)) usable.emplace(*name);
  }
  std::vector<goals::Goal> goal_list;
  for (const auto& name : usable) goal_list.push_back(goals::Goal{name, 0, "", {}});
  graph::CompactGraph g = graph::load_compact_graph(root);
  // Each record is unpacked only while the rebuild reads it.
  derived::rebuild_graph(
      g,
      [&](const std::function<void(const journal::Record&)>& use) {
        for (const auto r : records) {
          journal::Record record = r.record();
          if (record.goal && !usable_goal_of(*record.goal)) record.goal.reset();
          use(record);
        }
      },
      goal_list,
      [&](std::string_view filename, const std::function<void(std::string_view)>& take) {
        if (const auto entry = assigned.find(filename)) assigned.topics(*entry, take);
      });
  release_free_memory();
  // The edges by their ids' hashes stand in for the graph's linear lookups, so large
  // archives stay fast; an id is written out only to be compared. Topic ids are
  // kept apart, owned (a node of any kind may hold one; others never take their
  // form).
  struct EdgeIdHash {
    const graph::CompactGraph* g;
    mutable std::string text;
    std::uint64_t operator()(std::uint32_t i) const { return graph::text_hash(g->edge_id(i, text)); }
  };
  graph::FlatIndex<EdgeIdHash> edge_ids(EdgeIdHash{&g, {}});
  edge_ids.reserve(g.edges.size());
  {
    std::string text;
    for (std::uint32_t i = 0; i < g.edges.size(); ++i) edge_ids.insert(graph::text_hash(g.edge_id(i, text)), i);
  }
  const auto has_edge = [&](std::string_view id) {
    bool found = false;
    edge_ids.find(graph::text_hash(id), [&](std::uint32_t i) { return found = g.edge_id_is(i, id); });
    return found;
  };
  std::unordered_set<std::string> topic_ids, added_ids;
  for (const auto& node : g.nodes) {
    if (node.id().starts_with("t_")) topic_ids.insert(node.id());
  }
  std::vector<graph::CompactEdge> added;
  // Topic names repeat across records: each is made into an id once (the names are
  // viewed in the packed records).
  std::unordered_map<std::string_view, std::string> topic_of;
  for (const auto r : records) {
    const std::string rid = graph::record_node_id(r.date, r.time);
    for (const auto& topic : r.topics) {
      auto known = topic_of.find(topic);
      if (known == topic_of.end()) {
        std::string norm = graph::normalize_topic_name(topic);
        std::string tid = graph::topic_node_id(norm);
        if (!topic_ids.contains(tid)) {
          // No node has the id: the topic's node is added.
          const auto pos = graph::node_position(tid, g.nodes.size());
          g.nodes.push_back(graph::Node::Topic{tid, std::move(norm), pos.x, pos.y});
          topic_ids.insert(tid);
        }
        known = topic_of.emplace(topic, std::move(tid)).first;
      }
      const std::string& tid = known->second;
      std::string id = "e_" + rid + "_" + tid;
      if (has_edge(id) || added_ids.contains(id)) continue;
      added.push_back(g.make_edge(graph::Edge{id, rid, tid, 0.8f, graph::EdgeSource::Llm, false}));
      added_ids.insert(std::move(id));
    }
  }
  // Given back before the placement, buckets and all (`x = {}` would keep them).
  edge_ids = graph::FlatIndex<EdgeIdHash>(EdgeIdHash{&g, {}});
  added_ids = decltype(added_ids)();
  topic_ids = decltype(topic_ids)();
  topic_of = decltype(topic_of)();
  if (!added.empty()) {
    g.edges.reserve(g.edges.size() + added.size());
    g.edges.insert(g.edges.end(), added.begin(), added.end());
    added = decltype(added)();
  }
  graph::place_new_nodes(g);  // topics added above
  return graph::save_graph(root, std::move(g), written);
}

// The folders the run writes into, below the root. One that is a link (or lies
// below one) leading out of the workspace would make the run write there.
constexpr std::string_view kWrittenFolders[] = {
    ".system",         ".system/goals", ".system/topics", ".system/stats", ".system/stats/snapshots",
    "summary",         "summary/monthly", "summary/weekly", "summary/daily",
};

// Refuses, before anything is written, a written folder (or a folder link below the
// goals and topics folders, where goal sections and topic names make sub-folders)
// whose real path leaves the workspace.
Status check_written_folders(const storage::OpenedWorkspace& ws) {
  const fs::path& root = ws.root();
  std::error_code ec;
  if (storage::disk_at(root).real_path(root, true).empty()) {
    storage::FileInfo info;
    ec = storage::disk_at(root).stat(root, info);
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return fail(storage::error_kind(ec), "读取工作区根失败: " + ec.message());
  }
  const auto check = [&](const fs::path& folder) -> Status {
    if (auto inside = storage::check_written_folder(ws, folder); !inside) return fail(inside.error().code(), inside.error().detail);
    return {};
  };
  for (const auto folder : kWrittenFolders) {
    if (auto ok = check(root / folder); !ok) return ok;
  }
  // Folder links anywhere below (real folders are walked, links are not).
  const std::function<Status(const fs::path&)> walk = [&](const fs::path& dir) -> Status {
    for (const auto& e : storage::disk_at(dir).entries(dir)) {
      const fs::path path = dir / e.name;
      if (e.kind == storage::EntryKind::Folder) {
        if (auto ok = walk(path); !ok) return ok;
      } else if (e.kind == storage::EntryKind::Link) {
        // Whatever it leads to: one that leads out is not even looked at.
        if (auto ok = check(path); !ok) return ok;
      }
    }
    return {};
  };
  for (const auto folder : {".system/goals", ".system/topics"}) {
    if (auto ok = walk(root / folder); !ok) return ok;
  }
  return {};
}

}  // namespace

CatchupResult prepare_catchup(const CatchupOptions& options) {
  const fs::path root(options.root);
  print_line("▶ 工作区: " + options.root + (options.dry_run ? "  [DRY-RUN]" : ""));
  // The caller opened the workspace: its reads keep inside it too (records reached
  // through a link out are skipped).
  const auto ws = storage::workspace_in_scope(root);
  if (!ws) return std::unexpected(error("工作区未打开: " + options.root));
  if (auto inside = check_written_folders(*ws); !inside) return std::unexpected(error(inside.error().text()));
  return {};
}

CatchupResult build_catchup(const CatchupOptions& options) {
  // Every path the run makes starts from the opened workspace's absolute spelling,
  // so that none has to be made absolute again (against the current folder) each
  // time it is read or written.
  const auto ws = storage::workspace_in_scope(fs::path(options.root));
  const fs::path root = ws ? fs::path(ws->spelt()) : fs::path(options.root);
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return std::unexpected(error(dirs.error().text()));
  ScannedMonths months;
  EarliestRecord earliest;
  std::size_t skipped = 0;
  // Packed as they are read: a large archive's records are never held as a list.
  auto scanned = scan_workspace_packed(root, &earliest, options.dry_run ? nullptr : &months, &skipped);
  if (!scanned) return std::unexpected(error(scanned.error().text()));
  const PackedRecords packed = std::move(*scanned);
  const PackedRecords& records = packed;
  const std::size_t n = records.size();
  print_line(count_line("  · 扫描到 ", n, " 条记录"));
  if (skipped > 0) print_line(count_line("  · 跳过 ", skipped, " 个文件（原因见标准错误中的 [warn] 行）"));
  if (n == 0) {
    // A folder of notes laid out otherwise finds nothing: say what is looked for.
    CatchupError none = error("工作区无记录可补全");
    none.hint = std::string(kNoRecordsHint);
    return std::unexpected(std::move(none));
  }

  const auto goal_names = collect_goal_names(records);
  std::set<std::string, std::less<>> topic_candidates;
  std::size_t with_goal = 0, with_topics = 0;
  for (const auto r : records) {
    if (r.goal) ++with_goal;
    if (!r.topics.empty()) ++with_topics;
    for (const auto topic : r.topics) topic_candidates.emplace(topic);
  }
  {
    std::ostringstream s;
    s << "  · 推断: 目标 " << goal_names.size() << " 个（" << with_goal << "/" << n << " 记录有目标）, 主题 "
      << topic_candidates.size() << " 个候选（" << with_topics << "/" << n << " 记录有主题）";
    print_line(s.str());
  }
  if (options.dry_run) {
    print_dry_run_plan(records, goal_names.size());
    return {};
  }

  if (auto ok = write_goal_files(root, goal_names, records); !ok) return std::unexpected(error(ok.error().text()));
  print_line(count_line("  ✓ goals/ 已生成 (", goal_names.size(), " 个目标 + _index.md)"));
  const auto record_months = collect_record_months(records);
  const auto record_days = month_record_days(records);

  // Read once: the rebuild links records to their stored topics, and the records'
  // own topics are then stored into it.
  const PackedTopicMap record_topics = PackedTopicMap::read(root);
  graph::WrittenText graph_text;
  auto graph = build_graph(root, packed, goal_names, record_topics, graph_text);
  if (!graph) return std::unexpected(error(graph.error().text()));
  const NodeCounts counts = count_nodes(graph->nodes);
  {
    std::ostringstream s;
    s << "  ✓ graph.json 已重建: " << graph->nodes.size() << " 节点 (" << counts.records << " record / "
      << counts.goals << " goal / " << counts.topics << " topic), " << graph->edges.size() << " 边";
    print_line(s.str());
  }

  if (auto ok = pages::write_topics_index(root, *graph); !ok) return std::unexpected(error(ok.error().text()));
  if (auto ok = pages::write_topic_files(root, *graph); !ok) return std::unexpected(error(ok.error().text()));
  print_line(count_line("  ✓ topics/ 已派生 (", counts.topics, " 主题节点 + _index.md)"));
  // Nothing later writes graph.json: its check is made now, and the nodes let go
  // (the expected-set reads only their counts and the edges), so that the steps
  // below do not stack on the graph.
  const GraphCheck graph_check = check_saved_graph(root, packed, *graph, graph_text);
  const std::size_t node_total = graph->nodes.size();
  if (options.emit_golden_dir) {
    std::vector<graph::Node>().swap(graph->nodes);
  } else {
    graph = graph::CompactGraph();
  }
  release_free_memory();

  // Every record with topics stores its raw topic names under its file name in the
  // map read at the start of the run; other entries stay. At most one write of the
  // map, whatever the number of records, made entry by entry.
  const StoredTopics stored(record_topics, packed);
  if (auto ok = stored.write(root); !ok) return std::unexpected(error(ok.error().text()));
  print_line("  ✓ record_topics.json 已写入（保持图谱自洽）");

  if (auto ok = pages::write_goals_index(root); !ok) return std::unexpected(error(ok.error().text()));
  print_line("  ✓ goals/_index.md 已派生");

  if (auto ok = write_month_snapshots(root, record_months, goal_names); !ok) {
    return std::unexpected(error(ok.error().text()));
  }
  print_line("  ✓ stats/snapshots/ 月末快照已写入");

  // The statistics read the topic map as stored; this run's copy is what it stored.
  auto summaries = generate_summaries(root, packed, record_months, record_days, stored, &months);
  if (!summaries) return std::unexpected(error(summaries.error().text()));
  {
    std::ostringstream s;
    s << "  ✓ summary/ 已生成: 月报 " << summaries->monthly << " + 周报 " << summaries->weekly << " + 日报 "
      << summaries->daily;
    print_line(s.str());
  }

  storage::Metrics metrics = storage::load_metrics(root);
  metrics.records = n;
  if (auto ok = storage::save_metrics(root, metrics); !ok) return std::unexpected(error(ok.error().text()));
  print_line(count_line("  ✓ metrics.json: records=", n, ""));

  if (auto ok = self_check(root, packed, graph_check, earliest.own_goal); !ok) return ok;

  if (options.emit_golden_dir) {
    std::error_code ec;
    fs::path golden_dir = fs::absolute(fs::path(*options.emit_golden_dir), ec);
    if (ec) golden_dir = fs::path(*options.emit_golden_dir);
    if (auto ok = emit_golden(golden_dir, packed, goal_names, *graph, counts, node_total);
        !ok) {
      return std::unexpected(error(ok.error().text()));
    }
    print_line("  ✓ golden 期望集已导出到 " + *options.emit_golden_dir);
  }
  print_line("\n✅ 补全完成。");
  return {};
}

}  // namespace tesselog::catchup
