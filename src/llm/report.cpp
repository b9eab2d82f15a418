/*
 * Builds the texts of the period reports: the user prompts sent to the model and the Markdown
 * report file written from its reply. Both daily-to-monthly prompts share prompt_frame and
 * line_block and differ only in heading and empty placeholder. render_report_markdown picks its
 * title and section heading from the kind text, and stamps the file with the current UTC time
 * through clock::now, which the tests fix. The yearly prompt joins the month and week digests, and
 * a yearly reply is mapped onto the same insight shape. A JSON codec reads a kind argument back
 * from its identifier.
 */
#include "llm/report.h"

#include <ctime>

#include "util/clock.h"
#include "util/text.h"

namespace tesselog::llm {
namespace {

// Joins the lines as "- a\n- b", with no trailing line feed; an empty list gives the placeholder
// text instead.
std::string line_block(const std::vector<std::string>& lines, std::string_view empty) {
  if (lines.empty()) return std::string(empty);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += "- ";
    out += lines[i];
  }
  return out;
}

// The period label, a blank line, then the heading and its block, and finally the statistics JSON
// after a blank line.
std::string prompt_frame(std::string_view label, std::string_view heading, std::string_view block,
                         std::string_view stats_json) {
  std::string out = "周期：";
  out += label;
  out += "\n\n";
  out += heading;
  out += "\n";
  out += block;
  out += "\n\n统计：\n";
  out += stats_json;
  return out;
}

// Maps a kind text to its title word; any other text, such as "catchup", is titled "报告".
std::string_view title_label(std::string_view kind) {
  if (kind == "daily") return "日报";
  if (kind == "weekly") return "周报";
  if (kind == "monthly") return "月报";
  if (kind == "yearly") return "年报";
  return "报告";
}

// Only monthly and yearly reports have a sections heading; nullopt makes the renderer drop any
// sections the reply carries.
std::optional<std::string_view> section_heading(std::string_view kind) {
  if (kind == "monthly") return "月度工作总结";
  if (kind == "yearly") return "年度工作总结";
  return std::nullopt;
}

// Formats the time in UTC as "2025-03-01T08:15:00Z", which is 20 characters, so the 64-byte buffer
// is enough. If strftime returns 0, the result is empty.
std::string utc_stamp() {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock::now());
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

// Section contents go on one line each in the yearly prompt: line feeds become
// blanks (a carriage return stays).
std::string one_line(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

}  // namespace

// The switch covers all four kinds; the empty return only serves a value outside the enum.
std::string_view kind_id(ReportKind k) {
  switch (k) {
    case ReportKind::Daily:
      return "daily";
    case ReportKind::Weekly:
      return "weekly";
    case ReportKind::Monthly:
      return "monthly";
    case ReportKind::Yearly:
      return "yearly";
  }
  return "";
}

std::string build_report_prompt(std::string_view label, std::string_view stats_json,
                                const std::vector<std::string>& lines) {
  return prompt_frame(label, "本期记录标题清单（pattern 须引用其中具体词）：", line_block(lines, "（本期无记录标题）"),
                      stats_json);
}

std::string build_report_prompt_with_snippets(std::string_view label, std::string_view stats_json,
                                              const std::vector<std::string>& lines) {
  return prompt_frame(label, "本期记录正文片段清单（pattern 须引用其中具体工作内容）：",
                      line_block(lines, "（本期无记录正文）"), stats_json);
}

// Goes through the identifier so that the enum and the kind texts share one table of titles.
std::string_view kind_label(ReportKind k) { return title_label(kind_id(k)); }

std::string render_report_markdown(std::string_view kind, std::string_view period, std::string_view stats_json,
                                   const ReportInsight& insight, ReportAuthor author) {
  std::string out = "# ";
  out += title_label(kind);
  out += ' ';
  out += period;
  out += author == ReportAuthor::Ai ? "\n\n> AI 回看 · 生成于 " : "\n\n> 规则回看 · 生成于 ";
  out += utc_stamp();
  out += "\n\n## 本期工作回顾\n\n- **本期工作**：";
  out += insight.pattern;
  out += "\n- **下一步推进**：";
  out += insight.suggestion;
  if (!text::is_blank(insight.efficiency_note)) {
    out += "\n- **效能附注**：";
    out += insight.efficiency_note;
  }
  // The sections block ends with one line feed, and the details block then adds two, so a blank
  // line separates them.
  if (const auto heading = section_heading(kind); heading && !insight.sections.empty()) {
    out += "\n\n## ";
    out += *heading;
    out += "\n\n";
    for (std::size_t i = 0; i < insight.sections.size(); ++i) {
      if (i > 0) out += "\n\n";
      out += "### ";
      out += insight.sections[i].title;
      out += "\n\n";
      out += insight.sections[i].content;
    }
    out += "\n";
  }
  // The statistics sit in a collapsed block, fenced as json, at the end of every report.
  out += "\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n";
  out += stats_json;
  out += "\n```\n\n</details>\n";
  return out;
}

std::string serialize_report_insight(const ReportInsight& insight) { return json::dump_compact(to_json(insight)); }

// Month entries are separated by a blank line, and each section becomes one indented line with its
// content flattened by one_line.
std::string build_yearly_prompt(std::string_view year_label, std::string_view stats_json,
                                const std::vector<MonthDigest>& months, const std::vector<WeekDigest>& weeks) {
  std::string month_block;
  for (std::size_t i = 0; i < months.size(); ++i) {
    const auto& m = months[i];
    if (i > 0) month_block += "\n\n";
    month_block += "- " + m.label + ":\n  主线：" + m.mainline + "\n  章节：\n";
    // Keeps the 章节 heading from standing empty when a month has no sections.
    if (m.sections.empty()) month_block += "    （无结构化章节）";
    for (std::size_t j = 0; j < m.sections.size(); ++j) {
      if (j > 0) month_block += '\n';
      month_block += "    - " + m.sections[j].title + "：" + one_line(m.sections[j].content);
    }
  }
  // The loop adds nothing for an empty list, so the placeholder replaces the empty block.
  if (months.empty()) month_block = "（暂无月度总结）";

  std::string week_block;
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    if (i > 0) week_block += '\n';
    week_block += "- " + weeks[i].label + ": " + weeks[i].mainline;
  }
  if (weeks.empty()) week_block = "（暂无代表周总结）";

  std::string out = "年度：";
  out += year_label;
  out += "\n全年统计：";
  out += stats_json;
  out += "\n\n重新生成的各月工作总结：\n" + month_block + "\n\n各月代表周总结：\n" + week_block;
  out += "\n\n请基于以上月度与周度总结，生成年度工作回顾。注意：不是简单罗列每月内容，而是跨月综合、提炼全年主线。";
  return out;
}

// The overview takes the place of the pattern; the period and from_ai fields are dropped.
ReportInsight insight_from_yearly(YearlySummary reply) {
  return ReportInsight{std::move(reply.overview), std::move(reply.suggestion), std::move(reply.efficiency_note),
                       std::move(reply.sections)};
}

}  // namespace tesselog::llm

namespace tesselog::json {

// Matches the exact lower-case identifiers, so "Daily" is an unknown variant; a value that is not
// a string is reported as a type error instead.
llm::ReportKind Codec<llm::ReportKind>::read(const Value& v) {
  if (!v->is_string()) throw_invalid_type(v, "enum ReportKind");
  const auto& name = v->get_ref<const std::string&>();
  for (auto k : {llm::ReportKind::Daily, llm::ReportKind::Weekly, llm::ReportKind::Monthly, llm::ReportKind::Yearly}) {
    if (name == llm::kind_id(k)) return k;
  }
  throw_error(v, "unknown variant `" + name + "`, expected one of `daily`, `weekly`, `monthly`, `yearly`");
}

}  // namespace tesselog::json
