/*
 * Turns a record file's text into a Record by finding the first time heading, taking the last
 * non-blank line after it as the meta line when it qualifies, and keeping the lines in between as
 * content. parse_meta_line checks each rating token through parse_token and reads the goal after
 * the arrow marker. parse_time_heading checks only the shape of the heading. The title comes from
 * a leading "# " line, or else from the file name.
 */
#include "journal/parse.h"

#include <algorithm>
#include <vector>

#include "util/names.h"
#include "util/text.h"

namespace tesselog::journal {
namespace {

constexpr std::string_view kGoalMarker = "→";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field index of a two-character token "{label}{1..3}" and its value.
std::optional<std::pair<std::size_t, std::uint8_t>> parse_token(std::string_view token) {
  // Labels are compared by byte length, so a multi-byte label plus one digit byte is the whole
  // token; a longer or shorter token matches no label.
  for (std::size_t k = 0; k < kRatingLabels.size(); ++k) {
    const auto label = kRatingLabels[k];
    if (token.size() == label.size() + 1 && token.starts_with(label)) {
      const char d = token.back();
      if (d >= '1' && d <= '3') return std::pair{k, static_cast<std::uint8_t>(d - '0')};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<MetaLine> parse_meta_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t arrow = trimmed.find(kGoalMarker);
  const bool has_arrow = arrow != std::string_view::npos;
  const auto tokens = text::split_white_space(has_arrow ? trimmed.substr(0, arrow) : trimmed);
  // More than five tokens, or neither a token nor an arrow, is no meta line; a single unknown
  // token below also rejects the whole line.
  if (tokens.size() > 5 || (tokens.empty() && !has_arrow)) return std::nullopt;
  MetaLine meta;
  for (auto token : tokens) {
    auto parsed = parse_token(token);
    if (!parsed) return std::nullopt;
    set_rating(meta.ratings, parsed->first, parsed->second);
  }
  if (has_arrow) {
    const std::string_view goal = text::trim(trimmed.substr(arrow + kGoalMarker.size()));
    if (!goal.empty()) meta.goal = std::string(goal);
  }
  return meta;
}

std::optional<std::string> parse_time_heading(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  // Index 2 must be a space, which rejects both "##09:30" and "### 09:30"; the time must then be
  // exactly five bytes, digits around a colon, with no range check.
  if (trimmed.size() < 3 || !trimmed.starts_with("##") || trimmed[2] != ' ') return std::nullopt;
  const std::string_view t = text::trim(trimmed.substr(3));
  if (t.size() != 5 || !is_digit(t[0]) || !is_digit(t[1]) || t[2] != ':' || !is_digit(t[3]) || !is_digit(t[4])) {
    return std::nullopt;
  }
  return std::string(t);
}

std::string title_from_filename(std::string_view filename) { return names::title_from_file_name(filename); }

std::optional<Record> parse_record_markdown(std::string_view file_text, std::string_view date,
                                            std::string_view filename) {
  // Lines end at "\n", a "\r" before it dropped, line by line: a file whose editor
  // ended some lines with "\r\n" and others with "\n" reads as the same lines.
  const std::vector<std::string_view> lines = text::split_lines(file_text);

  std::size_t heading = 0;
  std::optional<std::string> time;
  for (; heading < lines.size(); ++heading) {
    if ((time = parse_time_heading(lines[heading]))) break;
  }
  if (!time) return std::nullopt;

  Record rec;
  rec.date = std::string(date);
  rec.time = std::move(*time);
  rec.filename = std::string(filename);

  // Only the last non-blank line can be the meta line, so ordinary content such as
  // "→ 明天继续" in the middle of the text is never mistaken for it.
  std::size_t content_end = lines.size();
  // Scans from the end down to the line after the heading. The first non-blank line found is the
  // only candidate, and the loop stops there whether or not it qualifies.
  for (std::size_t i = lines.size(); i > heading + 1; --i) {
    if (text::is_blank(lines[i - 1])) continue;
    if (auto meta = parse_meta_line(lines[i - 1])) {
      rec.ratings = meta->ratings;
      rec.goal = std::move(meta->goal);
      content_end = i - 1;
    }
    break;
  }

  std::vector<std::string_view> content;
  for (std::size_t i = heading + 1; i < content_end; ++i) {
    if (text::is_blank(lines[i])) {
      // Blank lines before the first content line are dropped, and each later one becomes an empty
      // entry, so whitespace-only lines read as empty.
      if (!content.empty()) content.push_back({});
    } else {
      content.push_back(lines[i]);
    }
  }
  while (!content.empty() && content.back().empty()) content.pop_back();
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (i) rec.content += '\n';
    rec.content += content[i];
  }

  for (auto line : lines) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    // Only the first non-blank line of the whole file can give the title; a bare "#" trims to a
    // line without "# " and falls back to the file name.
    if (trimmed.starts_with("# ")) {
      const std::string_view rest = text::trim(trimmed.substr(2));
      if (!rest.empty()) rec.title = std::string(rest);
    }
    break;
  }
  if (rec.title.empty()) rec.title = title_from_filename(filename);
  return rec;
}

}  // namespace tesselog::journal
