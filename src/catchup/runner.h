// The catch-up runner: builds a workspace's derived data in one pass from a folder
// of work documents (record files in year and month folders), infers a goal and
// topics for every record from its "分类：" and "相对路径：" lines, writes rule-based
// summaries, checks its own result and can export a golden expected-set.
//
// Standard output carries exactly the progress lines of the pipeline; errors and
// warnings go to standard error. The run is the use case usecases::catch_up, which
// holds the workspace write lock around its writes; the program's main
// (bin/catchup_runner.cpp) reads the arguments and calls it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "catchup/packed_records.h"
#include "graph/model.h"
#include "journal/record.h"
#include "util/result.h"

namespace tesselog::catchup {

namespace fs = std::filesystem;

struct CatchupOptions {
  std::string root;
  bool dry_run = false;
  std::optional<std::string> emit_golden_dir;
};

// What the command line asks for: a run, the usage line, or an argument error (the
// message without the "参数错误: " prefix).
struct ShowUsage {};
using ParsedArgs = std::variant<CatchupOptions, ShowUsage, std::string>;

inline constexpr std::string_view kUsageLine = "用法: catchup-runner --root <workspace> [--dry-run] [--emit-golden <dir>]";

// Reads the arguments after the program name, in order; the first problem ends the
// reading. Checks the root afterwards (missing, or not an existing folder).
ParsedArgs parse_args(const std::vector<std::string>& args);

// A failed run: `assertion` marks a failed self-check (exit 101), whose message is
// already framed for standard error; otherwise the message goes behind "补全失败: ".
// `hint`, when not empty, says what to do about it, on a "[hint] " line after it.
struct CatchupError {
  std::string message;
  bool assertion = false;
  std::string hint;
};

// What a folder must hold for the run to find records, said when it found none.
inline constexpr std::string_view kNoRecordsHint =
    "只读取 {YYYY}/{MM}/{date}-{title}.md 形式的记录文件（如 2025/03/2025-03-14-合同审查.md），"
    "文件中需有一行 \"## HH:MM\" 时间标题；详见 README 的 \"Building a workspace from a folder of documents\" 一节";
using CatchupResult = std::expected<void, CatchupError>;

// The run's first steps, which write nothing: the header line and the refusal of
// written folders that lead out of the workspace, which the caller has opened
// (storage::open_workspace_root) and keeps in scope for the whole run.
CatchupResult prepare_catchup(const CatchupOptions& options);

// The rest of the run: the plan on a dry run (which makes only the empty system
// folders), else every write and the self-check. The caller holds the workspace's
// write lock unless it is a dry run.
CatchupResult build_catchup(const CatchupOptions& options);

// ---- scan and inference ----

// The records of the workspace's year/month folders (entries read in name order),
// each completed by the inference; unsorted. Folders in a month folder are passed
// over silently. Every other entry that becomes no record is skipped with a line on
// standard error: a record whose name is no calendar date or lies outside its
// date's month folder with "[warn] 跳过非法日记文件名: {path}", any other entry
// (another name, a file the data-file reader refuses, a text without a time
// heading) with "[warn] 跳过文件 {path}: {reason}". `skipped`, when given, counts
// them. Fails only when the root cannot be listed ("读取工作区根失败: {e}").
// `earliest`, when given, learns the record the stable sort puts first and whether
// its goal was written in its file (rather than inferred).
struct EarliestRecord {
  std::string date;
  std::string time;
  bool own_goal = false;
  bool found = false;
};
// `months`, when given, gathers the monthly statistics of the month folders (see
// ScannedMonths).
class ScannedMonths;
Result<std::vector<journal::Record>> scan_workspace(const fs::path& root, EarliestRecord* earliest = nullptr,
                                                    ScannedMonths* months = nullptr, std::size_t* skipped = nullptr);

// Completes a parsed record from its file text: the first non-empty "分类：" value
// becomes the goal unless the record has one; the second segment of every
// "相对路径：" value (split at "\" and "/") is added as a topic.
void infer_goal_and_topics(journal::Record& record, std::string_view text);

// The same, packed as they are read, and sorted as sort_records sorts them.
class PackedRecords;
Result<PackedRecords> scan_workspace_packed(const fs::path& root, EarliestRecord* earliest = nullptr,
                                            ScannedMonths* months = nullptr, std::size_t* skipped = nullptr);

// Stable, by (date, time) compared byte-wise.
void sort_records(std::vector<journal::Record>& records);

// ---- periods ----

// The distinct first 7 bytes of every date that has a character boundary there,
// ascending by bytes.
std::vector<std::string> collect_record_months(const std::vector<journal::Record>& records);
std::vector<std::string> collect_record_months(const PackedRecords& records);

// "YYYY-MM": exactly 7 bytes with "-" at byte 4; the year a signed decimal (four
// digits, or a sign and three), the month an unsigned decimal (two digits, or "+"
// and one). No range check.
std::optional<std::pair<std::int32_t, std::uint32_t>> parse_year_month(std::string_view text);

// The month of the daily summaries.
inline constexpr std::string_view kDailyMonth = "2026-07";

// The distinct record dates that begin with the daily month, ascending.
std::vector<std::string> month_record_days(const std::vector<journal::Record>& records);
std::vector<std::string> month_record_days(const PackedRecords& records);

// One date in each ISO week of July 2026.
std::vector<std::string> weekly_anchor_dates();

// The month-end snapshot of every record month, every goal at progress 0. Write
// failures are ignored; fails only with "非法月份: {month}".
Status write_month_snapshots(const fs::path& root, const std::vector<journal::Record>& records,
                             const std::vector<std::string>& goal_names);
// The same for the record months given (collect_record_months).
Status write_month_snapshots(const fs::path& root, const std::vector<std::string>& record_months,
                             const std::vector<std::string>& goal_names);

// Every topic entry of every record, record by record.
std::vector<std::string> iter_record_topics(const std::vector<journal::Record>& records);

// The distinct goals of the records, ascending by bytes.
std::vector<std::string> collect_goal_names(const std::vector<journal::Record>& records);
std::vector<std::string> collect_goal_names(const PackedRecords& records);

// The graph's node counts by kind.
struct NodeCounts {
  std::size_t records = 0;
  std::size_t goals = 0;
  std::size_t topics = 0;
};
NodeCounts count_nodes(const std::vector<graph::Node>& nodes);

}  // namespace tesselog::catchup
