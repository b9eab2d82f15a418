// Rule-based summaries: monthly, weekly and daily report files written without any
// AI call, in the same form as the AI reports so that the report views read them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"
#include "stats/report_files.h"
#include "topic_map/record_topic_map.h"
#include "util/result.h"

namespace tesselog::catchup {

struct SummaryCounts {
  std::size_t monthly = 0;
  std::size_t weekly = 0;
  std::size_t daily = 0;
};

// Renders the report (the AI reports' file layout; rule-based reports have no
// sections) and replaces `summary/{kind}/{period}.md` atomically:
// "创建 summary 目录失败: {e}" / "写入 summary 缓存失败: {e}".
Status write_summary_report(const std::filesystem::path& root, std::string_view kind, std::string_view period,
                            std::string_view stats_json, const stats::ReportInsight& insight);

// The daily pattern: "{date} 共 {count} 条记录", plus "，涉及目标：" and the goals
// joined with "、" when there are any.
std::string daily_pattern(std::string_view date, std::uint64_t count, const std::vector<std::string>& goals);
std::string daily_suggestion(std::uint64_t count, std::size_t topics);

// The monthly reports of every record month, the five anchor weeks and the record
// days of the daily month; the first error ends the step.
// The statistics read the topic map from `stored` (record_topics.json as stored);
// a month `months` gathered in the scan is taken from there.
class ScannedMonths;
class StoredTopics;
class PackedRecords;
// `record_months` and `record_days` are collect_record_months and month_record_days
// of the records.
Result<SummaryCounts> generate_summaries(const std::filesystem::path& root, const PackedRecords& records,
                                         const std::vector<std::string>& record_months,
                                         const std::vector<std::string>& record_days, const StoredTopics& stored,
                                         ScannedMonths* months = nullptr);

}  // namespace tesselog::catchup
