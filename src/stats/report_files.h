// Stored reports: `summary/{kind}/{period}.md` read back as raw text, as a report
// insight, or as the yearly summary; the months that have a monthly report; and
// deleting one report so that it can be written anew.
//
// kind and period come from the page and from the debug bridge, so the functions
// that touch a file check them first: kind is one of daily, weekly, monthly, yearly;
// period is one plain file-name part. Refused names read as no report and clear
// nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/report_records.h"
#include "util/result.h"

namespace tesselog::stats {

// The report records are the AI reply records: a stored report is read back into
// the same types the model's reply was parsed into (util/report_records.h).
using reports::ReportInsight;
using reports::ReportSection;
using reports::YearlySummary;

// True when kind is a report kind and period a plain file-name part.
bool is_report_name(std::string_view kind, std::string_view period);

// The report's text; none when the names are refused or the file is missing,
// unreadable or not UTF-8.
std::optional<std::string> read_summary_cache(const std::filesystem::path& root, std::string_view kind,
                                              std::string_view period);

// Deletes the report file. Refused names and a missing file succeed without
// touching anything; a failed deletion is "删除 summary 缓存失败: {error}".
Status clear_summary_cache(const std::filesystem::path& root, std::string_view kind, std::string_view period);

// The rest of the first line that, after leading "-" and " " characters, starts
// with "**{label}**": one colon ("：" or ":") dropped, then trimmed.
std::optional<std::string> extract_bold_item(std::string_view text, std::string_view label);

// The "### " sections under a "## 月度工作总结" or "## 年度工作总结" wrapper (only the
// latter when `yearly`).
std::vector<ReportSection> parse_markdown_sections(std::string_view text, bool yearly);

// None without a "本期工作" item.
std::optional<ReportInsight> parse_insight_markdown(std::string_view text);
// The period is left empty for the caller.
std::optional<YearlySummary> parse_yearly_summary_markdown(std::string_view text);

// Whether the AI wrote a stored report: its text carries the AI's stamp line
// ("> AI 回看"). A report written by rules carries "> 规则回看" instead, and one
// saved from the yearly editor carries neither.
bool written_by_ai(std::string_view text);

// A stored report read back: its insight, and whether the AI wrote it.
struct StoredInsight {
  ReportInsight insight;
  bool from_ai = false;
};
// None without a "本期工作" item.
std::optional<StoredInsight> parse_stored_insight(std::string_view text);
// As the read commands answer it: the insight's keys, then "fromAi".
json::Json stored_insight_to_json(const StoredInsight& s);

std::optional<ReportInsight> read_monthly_insight_file(const std::filesystem::path& root, std::string_view period);

// "YYYY-MM" of every "YYYY-MM.md" in `summary/monthly`, ascending.
std::vector<std::string> list_monthly_summary_periods(const std::filesystem::path& root);

json::Json report_sections_to_json(const std::vector<ReportSection>& sections);
json::Json report_insight_to_json(const ReportInsight& r);
json::Json yearly_summary_to_json(const YearlySummary& s);
std::string serialize_report_sections(const std::vector<ReportSection>& sections);
std::string serialize_yearly_summary(const YearlySummary& s);

}  // namespace tesselog::stats
