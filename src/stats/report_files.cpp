/*
 * Maps a report kind and period to a file under root, checking the names before every file access,
 * and reads such a file, deletes it or lists the months that have one. The markdown text of a
 * stored report is taken apart line by line: bold label items give the pattern, the suggestion and
 * the efficiency note; "### " sections under a wrapper "## " heading give the sections; and an AI
 * stamp anywhere in the text sets from_ai. The yearly summary reuses the insight parse and then
 * parses the sections again with only the yearly wrapper. The JSON functions hand the records to
 * reports::to_json.
 */
#include "stats/report_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/text.h"

namespace tesselog::stats {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kReportKinds = {"daily", "weekly", "monthly", "yearly"};

// The name check comes first; summary_cache_path can still refuse, and either refusal reads as no
// path.
std::optional<fs::path> report_path(const fs::path& root, std::string_view kind, std::string_view period) {
  if (!is_report_name(kind, period)) return std::nullopt;
  auto path = storage::summary_cache_path(root, kind, period);
  if (!path) return std::nullopt;
  return std::move(*path);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_report_name(std::string_view kind, std::string_view period) {
  return std::ranges::find(kReportKinds, kind) != kReportKinds.end() && storage::is_plain_name(period);
}

std::optional<std::string> read_summary_cache(const fs::path& root, std::string_view kind, std::string_view period) {
  const auto path = report_path(root, kind, period);
  if (!path) return std::nullopt;
  auto text = storage::read_text_if_exists(*path);
  // Both layers of the result must hold a value; an empty outer or inner layer reads as no report.
  if (!text || !*text) return std::nullopt;
  return std::move(**text);
}

Status clear_summary_cache(const fs::path& root, std::string_view kind, std::string_view period) {
  const auto path = report_path(root, kind, period);
  if (!path) return {};
  // A missing file returns success before remove_file is called.
  if (!storage::disk_at(*path).exists(*path)) return {};
  // unlink, not a general remove: a folder standing at the report's path is never taken.
  if (auto removed = storage::remove_file(*path); !removed) {
    return fail(removed.error().code(), "删除 summary 缓存失败: " + removed.error().detail);
  }
  return {};
}

std::optional<std::string> extract_bold_item(std::string_view text, std::string_view label) {
  const std::string needle = "**" + std::string(label) + "**";
  for (auto line : text::split_lines(text)) {
    // Any mix of "-" and " " is skipped, so "--  - **x**" matches. A line holding only those
    // characters becomes empty.
    const auto kept = line.find_first_not_of("- ");
    line.remove_prefix(kept == std::string_view::npos ? line.size() : kept);
    if (!line.starts_with(needle)) continue;
    line.remove_prefix(needle.size());
    // The full-width colon takes three UTF-8 bytes, so its own length is removed; only one colon
    // is dropped in either form.
    if (line.starts_with("：")) {
      line.remove_prefix(std::string_view("：").size());
    } else if (line.starts_with(":")) {
      line.remove_prefix(1);
    }
    // The first matching line wins even when its rest is empty; later lines with the same label
    // are never looked at.
    return std::string(text::trim(line));
  }
  return std::nullopt;
}

// Each "## " heading decides whether the lines after it are inside a wrapper. Inside one, a "### "
// heading opens a section, and every following line is gathered until the next heading or the end
// of the text.
std::vector<ReportSection> parse_markdown_sections(std::string_view text, bool yearly) {
  std::vector<ReportSection> out;
  bool in_wrapper = false;
  std::optional<std::string> open_title;
  std::vector<std::string_view> lines;
  auto close = [&] {
    if (!open_title) return;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += lines[i];
    }
    // A "### " heading with an empty title still ends the previous section, but its own content is
    // dropped. Content is joined with "\n" and trimmed only as a whole, so inner indentation
    // stays.
    if (!open_title->empty()) out.push_back({std::move(*open_title), std::string(text::trim(joined))});
    open_title.reset();
    lines.clear();
  };
  auto is_wrapper = [&](std::string_view title) {
    return title == "年度工作总结" || (!yearly && title == "月度工作总结");
  };
  for (auto line : text::split_lines(text)) {
    const auto t = text::trim(line);
    // "### " lines are not caught here: their third character is "#", not a blank.
    if (t.starts_with("## ")) {
      if (in_wrapper) close();
      in_wrapper = is_wrapper(text::trim(t.substr(3)));
      // Reset after close, so a section never continues across a "## " heading, whether or not
      // that heading is a wrapper.
      open_title.reset();
      lines.clear();
      continue;
    }
    if (!in_wrapper) continue;
    if (t.starts_with("### ")) {
      close();
      open_title = std::string(text::trim(t.substr(4)));
      continue;
    }
    // Lines before the first "### ", such as "###乙" without a blank, are dropped.
    if (open_title) lines.push_back(line);
  }
  // The last section is otherwise never closed, so trailing content such as a code block stays
  // with it.
  if (in_wrapper) close();
  return out;
}

std::optional<ReportInsight> parse_insight_markdown(std::string_view text) {
  auto pattern = extract_bold_item(text, "本期工作");
  if (!pattern) return std::nullopt;
  ReportInsight r;
  r.pattern = std::move(*pattern);
  // Missing items become empty texts; only 本期工作 is required.
  r.suggestion = extract_bold_item(text, "下一步推进").value_or("");
  r.efficiency_note = extract_bold_item(text, "效能附注").value_or("");
  // false accepts both the monthly and the yearly wrapper.
  r.sections = parse_markdown_sections(text, false);
  return r;
}

std::optional<YearlySummary> parse_yearly_summary_markdown(std::string_view text) {
  auto insight = parse_insight_markdown(text);
  if (!insight) return std::nullopt;
  YearlySummary s;
  s.overview = std::move(insight->pattern);
  s.suggestion = std::move(insight->suggestion);
  s.efficiency_note = std::move(insight->efficiency_note);
  // The sections are parsed again with only 年度工作总结 as wrapper, replacing the insight's wider set.
  s.sections = parse_markdown_sections(text, true);
  s.from_ai = written_by_ai(text);
  return s;
}

// The stamp counts anywhere in the text, not only on its first line.
bool written_by_ai(std::string_view text) { return text.find("> AI 回看") != std::string_view::npos; }

std::optional<StoredInsight> parse_stored_insight(std::string_view text) {
  auto insight = parse_insight_markdown(text);
  if (!insight) return std::nullopt;
  return StoredInsight{std::move(*insight), written_by_ai(text)};
}

json::Json stored_insight_to_json(const StoredInsight& s) {
  json::Json out = reports::to_json(s.insight);
  // fromAi is added after the insight's own keys.
  out["fromAi"] = s.from_ai;
  return out;
}

std::optional<ReportInsight> read_monthly_insight_file(const fs::path& root, std::string_view period) {
  auto text = read_summary_cache(root, "monthly", period);
  if (!text) return std::nullopt;
  return parse_insight_markdown(*text);
}

std::vector<std::string> list_monthly_summary_periods(const fs::path& root) {
  std::vector<std::string> out;
  // An unreadable folder lists no months.
  if (!storage::folder_readable(root, root / "summary" / "monthly")) return out;
  for (const auto& e : storage::disk_at(root / "summary" / "monthly").entries(root / "summary" / "monthly")) {
    const std::string name = text::path_to_text(fs::path(e.name));
    // Exactly ten bytes, "YYYY-MM.md", with digits in both fields. The month value is not
    // range-checked, so "2024-13.md" gives "2024-13".
    if (name.size() != 10 || !name.ends_with(".md") || name[4] != '-') continue;
    if (!std::ranges::all_of(std::string_view(name).substr(0, 4), is_digit) ||
        !std::ranges::all_of(std::string_view(name).substr(5, 2), is_digit)) {
      continue;
    }
    out.push_back(name.substr(0, 7));
  }
  // The directory order is not relied on. With fixed-width fields, byte order is also
  // chronological.
  std::ranges::sort(out);
  return out;
}

json::Json report_sections_to_json(const std::vector<ReportSection>& sections) {
  json::Json out = json::Json::array();
  for (const auto& s : sections) out.push_back(reports::to_json(s));
  return out;
}

json::Json report_insight_to_json(const ReportInsight& r) { return reports::to_json(r); }

json::Json yearly_summary_to_json(const YearlySummary& s) { return reports::to_json(s); }

std::string serialize_report_sections(const std::vector<ReportSection>& sections) {
  return json::dump_compact(report_sections_to_json(sections));
}

std::string serialize_yearly_summary(const YearlySummary& s) { return json::dump_compact(yearly_summary_to_json(s)); }

}  // namespace tesselog::stats
