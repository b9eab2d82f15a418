/*
 * Converts records and ratings between the struct, JSON values and the Markdown file text. The
 * JSON writers build objects key by key in field order, and the readers are the Codec
 * specializations, each of which hands Fields the full list of expected keys. The Markdown
 * renderer writes a title heading, a time heading, the content and a meta line made by
 * format_meta_line from ratings_tokens. It also guards content whose last line the parser would
 * take for a meta line.
 */
#include "journal/record.h"

#include "journal/parse.h"
#include "util/text.h"

namespace tesselog::journal {

// Index k here matches kRatingLabels[k], which is how ratings_tokens pairs each label with its
// value.
std::array<std::uint8_t, 5> rating_values(const Ratings& r) {
  return {r.initiative, r.focus, r.persistence, r.affect, r.reflection};
}

// An index of 5 or more is ignored, so the ratings stay unchanged.
void set_rating(Ratings& r, std::size_t index, std::uint8_t value) {
  std::uint8_t* fields[] = {&r.initiative, &r.focus, &r.persistence, &r.affect, &r.reflection};
  if (index < 5) *fields[index] = value;
}

json::Json ratings_to_json_value(const Ratings& r) {
  json::Json out = json::Json::object();
  out["initiative"] = r.initiative;
  out["focus"] = r.focus;
  out["persistence"] = r.persistence;
  out["affect"] = r.affect;
  out["reflection"] = r.reflection;
  return out;
}

json::Json record_to_json_value(const Record& r) {
  json::Json out = json::Json::object();
  out["date"] = r.date;
  out["time"] = r.time;
  out["title"] = r.title;
  out["content"] = r.content;
  out["ratings"] = ratings_to_json_value(r.ratings);
  out["goal"] = json::or_null(r.goal);
  out["topics"] = r.topics;
  out["filename"] = r.filename;
  return out;
}

std::string write_record_json(const Record& r) { return json::dump_compact(record_to_json_value(r)); }

Result<Ratings> ratings_from_value(const json::Json& v) { return json::decode<Ratings>(v); }

Result<Ratings> read_ratings_json(std::string_view text) { return json::decode_text<Ratings>(text); }

// Zero means unset and is skipped. {2,0,3,0,1} gives "动2 持3 反1", and all zeros give "".
std::string ratings_tokens(const Ratings& r) {
  std::string out;
  const auto values = rating_values(r);
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[k] == 0) continue;
    if (!out.empty()) out += ' ';
    out += kRatingLabels[k];
    out += std::to_string(values[k]);
  }
  return out;
}

// A present but empty goal still writes the arrow, so {} with "" gives "→ " with its trailing
// space. The space before the arrow is added only when tokens came first.
std::string format_meta_line(const Ratings& r, const std::optional<std::string>& goal) {
  std::string out = ratings_tokens(r);
  if (goal) {
    if (!out.empty()) out += ' ';
    out += "→ ";
    out += *goal;
  }
  return out;
}

namespace {

// Each CR or LF byte becomes one space, so "x\r\ny" gives "x  y". Neither byte occurs inside a
// multi-byte UTF-8 sequence, so other characters stay whole.
std::string flatten_line_breaks(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// True when the reader would take the last non-blank line of `content` as a meta line.
bool ends_like_meta_line(std::string_view content) {
  // Only the last non-blank line decides. Empty or all-blank content returns false.
  const auto lines = text::split_lines(content);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!text::is_blank(*it)) return parse_meta_line(*it).has_value();
  }
  return false;
}

}  // namespace

std::string render_record_markdown(const Record& r) {
  std::string out;
  // The title is flattened before it is trimmed, so "  周报  " becomes "# 周报". A blank title writes
  // no heading line at all.
  const std::string title = flatten_line_breaks(r.title);
  const std::string_view trimmed_title = text::trim(title);
  if (!trimmed_title.empty()) {
    out += "# ";
    out += trimmed_title;
    out += "\n\n";
  }
  out += "## ";
  out += r.time;
  out += "\n\n";

  // Only trailing '\n' bytes are cut, so the content ends with exactly one line end:
  // "a\n\nb\n\n\n" is written as "a\n\nb\n".
  std::string_view content = r.content;
  while (content.ends_with('\n')) content.remove_suffix(1);
  out += content;
  out += '\n';

  std::optional<std::string> goal;
  if (r.goal) goal = flatten_line_breaks(*r.goal);
  // A goal of "g\n动3" is written as "→ g 动3", which keeps it on the meta line after the arrow.
  std::string meta = format_meta_line(r.ratings, goal);
  // Without a meta line, content ending in a line such as "→ 明天继续" would be read
  // back as the meta line. A bare "→" (no ratings, no goal) keeps it content.
  if (meta.empty() && ends_like_meta_line(content)) meta = "→";
  // The blank line keeps the meta line apart from the content.
  if (!meta.empty()) {
    out += '\n';
    out += meta;
    out += '\n';
  }
  return out;
}

}  // namespace tesselog::journal

namespace tesselog::json {

// All five keys are required, and each value must fit a u8 (0..255). Range 0..3 is checked when a
// record is written, not here.
journal::Ratings Codec<journal::Ratings>::read(const Value& v) {
  Fields f(v, "Ratings", {"initiative", "focus", "persistence", "affect", "reflection"});
  journal::Ratings r;
  r.initiative = f.req<std::uint8_t>("initiative");
  r.focus = f.req<std::uint8_t>("focus");
  r.persistence = f.req<std::uint8_t>("persistence");
  r.affect = f.req<std::uint8_t>("affect");
  r.reflection = f.req<std::uint8_t>("reflection");
  return r;
}

// Title and topics fall back to "" and [] when absent, and goal becomes nullopt when it is absent.
// The other five keys are required.
journal::Record Codec<journal::Record>::read(const Value& v) {
  Fields f(v, "Record", {"date", "time", "title", "content", "ratings", "goal", "topics", "filename"});
  journal::Record r;
  r.date = f.req<std::string>("date");
  r.time = f.req<std::string>("time");
  r.title = f.get_or<std::string>("title", "");
  r.content = f.req<std::string>("content");
  r.ratings = f.req<journal::Ratings>("ratings");
  r.goal = f.opt<std::string>("goal");
  r.topics = f.get_or<std::vector<std::string>>("topics", {});
  r.filename = f.req<std::string>("filename");
  return r;
}

}  // namespace tesselog::json
