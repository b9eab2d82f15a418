#include "goals/store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <unordered_set>

#include "journal/parse.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/json.h"
#include "util/text.h"
#include "util/names.h"
#include "util/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tesselog::goals {
namespace {

// An unsigned decimal of ASCII digits after an optional "+", at most `max`; nothing
// else may be in the text.
std::optional<std::uint32_t> parse_percent(std::string_view s, std::uint32_t max) {
  return number::parse_at_most<std::uint32_t>(s, max, {.allow_plus = true});
}

std::string_view strip_trailing_percent(std::string_view s) {
  while (s.ends_with('%')) s.remove_suffix(1);
  return s;
}

// A section heading after its "## ": the name and the number after the last space
// when that reads as a percentage up to `max`, else the whole text and 0.
std::pair<std::string_view, std::uint32_t> parse_heading(std::string_view rest, std::uint32_t max) {
  if (const auto space = rest.rfind(' '); space != std::string_view::npos) {
    if (auto n = parse_percent(strip_trailing_percent(text::trim(rest.substr(space + 1))), max)) {
      return {text::trim(rest.substr(0, space)), *n};
    }
  }
  return {text::trim(rest), 0};
}

bool is_heading(std::string_view trimmed) {
  return trimmed.size() > 2 && trimmed[0] == '#' && trimmed[1] == '#' && trimmed[2] == ' ';
}

// A rating word: one of the five labels followed by a number whose value is 1..3.
std::optional<std::pair<std::size_t, std::uint8_t>> rating_word(std::string_view word) {
  // A label and at least one more byte; most words begin with no label's first byte.
  static constexpr std::array<bool, 256> kLabelStart = [] {
    std::array<bool, 256> t{};
    for (const auto label : journal::kRatingLabels) t[static_cast<unsigned char>(label[0])] = true;
    return t;
  }();
  if (word.size() < 2 || !kLabelStart[static_cast<unsigned char>(word[0])]) return std::nullopt;
  // The form the writer leaves, a label and one digit, is taken without a number parse.
  if (word.size() == 4 && word[3] >= '1' && word[3] <= '3') {
    // Each label's three bytes as one number, compared at once.
    const auto bytes3 = [](std::string_view w) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(w[0])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(w[1])) << 8 | static_cast<unsigned char>(w[2]);
    };
    static const std::array<std::uint32_t, 5> kLabels3 = [&] {
      std::array<std::uint32_t, 5> keys{};
      for (std::size_t k = 0; k < keys.size(); ++k) {
        keys[k] = journal::kRatingLabels[k].size() == 3 ? bytes3(journal::kRatingLabels[k]) : 0;
      }
      return keys;
    }();
    const std::uint32_t key = bytes3(word);
    for (std::size_t k = 0; k < kLabels3.size(); ++k) {
      if (kLabels3[k] == key) return std::pair{k, static_cast<std::uint8_t>(word[3] - '0')};
    }
  }
  for (std::size_t k = 0; k < journal::kRatingLabels.size(); ++k) {
    const auto label = journal::kRatingLabels[k];
    if (!word.starts_with(label)) continue;
    auto n = parse_percent(word.substr(label.size()), 255);
    if (n && *n >= 1 && *n <= 3) return std::pair{k, static_cast<std::uint8_t>(*n)};
    return std::nullopt;
  }
  return std::nullopt;
}

// The first `count` words joined by single spaces: the stretch of the line they
// cover when single spaces already part them there, else the words joined in `joined`.
std::string_view join(const std::vector<std::string_view>& words, std::size_t count, std::string& joined) {
  if (count == 0) return {};
  const char* first = words[0].data();
  const char* last = words[count - 1].data() + words[count - 1].size();
  bool one_space = true;
  for (std::size_t i = 0; i + 1 < count && one_space; ++i) {
    const char* after = words[i].data() + words[i].size();
    one_space = *after == ' ' && after + 1 == words[i + 1].data();
  }
  if (one_space) return std::string_view(first, static_cast<std::size_t>(last - first));
  joined.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (i) joined += ' ';
    joined += words[i];
  }
  return joined;
}

// What one goal file's record lines share: the buffers every line reuses.
struct RecordScratch {
  std::vector<std::string_view> words;
  std::vector<std::optional<std::pair<std::size_t, std::uint8_t>>> ratings;
  std::string joined;
};

// The line of a goal file's text from `at`, as text::split_lines cuts it (up to the
// next "\n", without a "\r" before it); `at` moves past it.
std::string_view next_line(std::string_view text, std::size_t& at) {
  const auto nl = text.find('\n', at);
  auto raw = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
  if (nl != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
  at = nl == std::string_view::npos ? text.size() : nl + 1;
  return raw;
}

// The words of a record line that are its ratings, [begin, end): five rating words
// in a row anywhere (the first such run; what follows them is dropped), otherwise the
// run of rating words at the end. The ratings those words set.
struct RatedWords {
  std::size_t begin = 0;
  std::size_t end = 0;
  journal::Ratings ratings{};
};
RatedWords rated_words(const RecordScratch& scratch) {
  const auto& rated = scratch.ratings;
  RatedWords out{rated.size(), rated.size(), {}};
  bool five = false;
  for (std::size_t i = 0, run = 0; i < rated.size() && !five; ++i) {
    run = rated[i] ? run + 1 : 0;
    if (run == 5) {
      five = true;
      out.begin = i - 4;
      out.end = i + 1;
    }
  }
  if (!five) {
    while (out.begin > 0 && rated[out.begin - 1]) --out.begin;
  }
  for (std::size_t i = out.begin; i < out.end; ++i) {
    auto [k, v] = *rated[i];
    journal::set_rating(out.ratings, k, v);
  }
  return out;
}

// Bytes that mark a line out of the usual form (see usual_words): one that
// needs an escape, ASCII white space but the blank, and the lead bytes of every other
// White_Space character (U+0085, U+00A0, U+1680, U+2000..U+205F, U+3000).
constexpr std::array<bool, 256> kUnusual = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = true;
  t['"'] = t['\\'] = t[0xC2] = t[0xE1] = t[0xE2] = t[0xE3] = true;
  return t;
}();

// The bits of the blanks in `s` (bit i for byte i, at most 64 bytes), or none when a
// byte of it is unusual.
std::optional<std::uint64_t> blanks_of(std::string_view s) {
  std::uint64_t blanks = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i blank16 = _mm_set1_epi8(' ');
  const __m128i below16 = _mm_set1_epi8(0x1F);
  const __m128i quote16 = _mm_set1_epi8('"');
  const __m128i backslash16 = _mm_set1_epi8('\\');
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i e1 = _mm_set1_epi8(static_cast<char>(0xE1));
  const __m128i e3 = _mm_set1_epi8(static_cast<char>(0xE3));
  // The unusual bytes and the blanks among sixteen bytes, as bits.
  const auto masks = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    // Below 0x20: the unsigned minimum with 0x1F is the byte; E1..E3 likewise between.
    const __m128i in_e1_e3 = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(x, e1), x), _mm_cmpeq_epi8(_mm_min_epu8(x, e3), x));
    const __m128i odd = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, below16), x), in_e1_e3),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote16), _mm_cmpeq_epi8(x, backslash16)), _mm_cmpeq_epi8(x, c2)));
    return std::pair{static_cast<unsigned>(_mm_movemask_epi8(odd)),
                     static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, blank16)))};
  };
  for (; i + 16 <= s.size(); i += 16) {
    const auto [odd, blank] = masks(i);
    if (odd) return std::nullopt;
    blanks |= static_cast<std::uint64_t>(blank) << i;
  }
  if (i < s.size() && s.size() >= 16) {
    // The last sixteen bytes, of which those before `i` were seen already.
    const std::size_t base = s.size() - 16;
    const auto seen = static_cast<unsigned>(i - base);
    const auto [odd, blank] = masks(base);
    if (odd >> seen) return std::nullopt;
    blanks |= static_cast<std::uint64_t>(blank >> seen) << i;
    i = s.size();
  }
#endif
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (kUnusual[b]) return std::nullopt;
    if (b == ' ') blanks |= std::uint64_t{1} << i;
  }
  return blanks;
}

// The words of a record line in the usual form, split on its blanks: the date, a
// blank and the rest together at most 64 bytes, with no unusual byte (so its words
// are the runs between blanks). False, with `words` left as it was, for any other
// line. The fast path of the reader for the record lines that nearly every goal file
// holds (tesselog_bench: list_goals).
bool usual_words(std::string_view date, std::string_view remainder, std::vector<std::string_view>& words) {
  // The date, a blank and the rest stand together in the line: read at once.
  if (date.size() + 1 + remainder.size() > 64 || date.data() + date.size() + 1 != remainder.data()) return false;
  const auto line_blanks = blanks_of(std::string_view(date.data(), date.size() + 1 + remainder.size()));
  if (!line_blanks) return false;
  const std::uint64_t blanks = *line_blanks >> (date.size() + 1);
  words.clear();
  // Words start where a byte follows a blank (or the start) and end at the next blank.
  const std::uint64_t all = (std::uint64_t{1} << remainder.size()) - 1;
  const std::uint64_t filled = ~blanks & all;
  std::uint64_t starts = filled & ((~filled << 1) | 1);
  while (starts) {
    const auto begin = static_cast<std::size_t>(std::countr_zero(starts));
    starts &= starts - 1;
    const std::uint64_t after = blanks >> begin;
    const std::size_t end = after ? begin + static_cast<std::size_t>(std::countr_zero(after)) : remainder.size();
    words.push_back(remainder.substr(begin, end - begin));
  }
  return true;
}

// The title and ratings of a record line. Five rating words in a row anywhere are the
// ratings (what follows them is dropped); otherwise a run of rating words at the end
// is, as the writer leaves out zero ratings. The title is a view of the line or of
// `scratch`, valid until the next line; `plain` when the line is in the usual form
// (its date and title need no escape in JSON).
struct RecordWords {
  std::string_view title;
  journal::Ratings ratings{};
  bool plain = false;
};
RecordWords read_record_words(std::string_view date, std::string_view remainder, RecordScratch& scratch) {
  auto& words = scratch.words;
  auto& rated = scratch.ratings;
  const bool plain = usual_words(date, remainder, words);
  if (!plain) text::split_white_space(remainder, words);
  rated.clear();
  for (const auto word : words) rated.push_back(rating_word(word));
  const RatedWords r = rated_words(scratch);
  return {join(words, r.begin, scratch.joined), r.ratings, plain};
}

// The progress line of a goal file's text as parse_goal_markdown reads it: the last
// line that begins with ">" once trimmed. Found from the ">" bytes, which few lines
// hold, each taken when only white space stands before it on its line.
void read_progress(std::string_view text, std::uint8_t& progress, std::string_view& updated_at) {
  for (std::size_t gt = text.find('>'); gt != std::string_view::npos; gt = text.find('>', gt + 1)) {
    const std::size_t nl = text.rfind('\n', gt);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    if (!text::trim_start(text.substr(begin, gt - begin)).empty()) continue;
    const std::size_t end = std::min(text.find('\n', gt), text.size());
    auto line = text.substr(gt, end - gt);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    const auto rest = text::trim(text::trim_end(line).substr(1));
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) continue;
    progress = static_cast<std::uint8_t>(
        parse_percent(strip_trailing_percent(text::trim(rest.substr(0, bar))), 255).value_or(0));
    updated_at = text::trim(rest.substr(bar + 1));
  }
}

// The one reader of a goal file's text: each line that means something is handed to
// `sink`: first sink.progress(progress, updatedAt) of the file's last progress line
// (0 and "" without one), then as they come sink.section(name, progress) for a
// section heading and, with GoalDetail::Full, sink.record(date, title, ratings, plain)
// for a record line inside a section (`plain`: date and title need no escape in
// JSON). The views are of the text, or of the reader's own buffer (valid until the
// next line).
template <class Sink>
void read_goal_lines(std::string_view text, GoalDetail detail, Sink& sink) {
  text = text::without_bom(text);
  std::uint8_t goal_progress = 0;
  std::string_view updated_at;
  read_progress(text, goal_progress, updated_at);
  sink.progress(goal_progress, updated_at);
  RecordScratch scratch;
  bool open = false;
  for (std::size_t at = 0; at < text.size();) {
    // Only lines starting "#" or "- " are left to read: skip the rest (and the record
    // lines when they are not wanted) before trimming their ends.
    const auto start = text::trim_start(next_line(text, at));
    if (start.empty()) continue;
    if (start[0] != '#' && !(start[0] == '-' && detail == GoalDetail::Full)) continue;
    const auto line = text::trim_end(start);
    if (is_heading(line)) {
      const auto [section, progress] = parse_heading(line.substr(3), 255);
      sink.section(section, static_cast<std::uint8_t>(progress));
      open = true;
    } else if (open && detail == GoalDetail::Full && line.size() > 1 && line[0] == '-' && line[1] == ' ') {
      const auto rest = line.substr(2);
      const auto space = rest.find(' ');
      if (space == std::string_view::npos) continue;
      const auto date = rest.substr(0, space);
      const auto words = read_record_words(date, rest.substr(space + 1), scratch);
      sink.record(date, words.title, words.ratings, words.plain);
    }
  }
}

// Copies `text` with `line` placed at the end of the section named `section` (before
// the next heading); absent when no heading names that section.
std::optional<std::string> insert_into_section(std::string_view text, std::string_view section,
                                               std::string_view line) {
  std::string out;
  out.reserve(text.size() + line.size() + 2);
  bool matched = false, in_wanted = false, placed = false;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    const auto end = nl == std::string_view::npos ? text.size() : nl + 1;
    const auto raw = text.substr(start, end - start);
    // Only a line holding "#" can be a heading: the others are not trimmed.
    const auto trimmed = raw.find('#') == std::string_view::npos ? std::string_view() : text::trim(raw);
    if (is_heading(trimmed)) {
      if (in_wanted && !placed) {
        out.append(line).push_back('\n');
        placed = true;
      }
      in_wanted = parse_heading(trimmed.substr(3), UINT32_MAX).first == section;
      matched = matched || in_wanted;
    }
    out.append(raw);
    start = end;
  }
  if (!matched) return std::nullopt;
  if (in_wanted && !placed) {
    if (!out.ends_with('\n')) out.push_back('\n');
    out.append(line).push_back('\n');
  }
  return out;
}

char* put_number(char* at, std::uint8_t n) { return std::to_chars(at, at + 3, n).ptr; }

void append_number(std::string& out, std::uint8_t n) {
  char buf[3];
  out.append(buf, put_number(buf, n));
}

char* put_text(char* at, std::string_view s) { return std::copy(s.begin(), s.end(), at); }

// A record's ratings and the end of the record: `,"ratings":{"initiative":1,...}}`.
char* put_ratings(char* at, const journal::Ratings& ratings) {
  static constexpr std::string_view kKeys[] = {R"(,"ratings":{"initiative":)", R"(,"focus":)",
                                               R"(,"persistence":)", R"(,"affect":)", R"(,"reflection":)"};
  const auto values = journal::rating_values(ratings);
  if (std::ranges::all_of(values, [](std::uint8_t v) { return v <= 9; })) {
    // One digit each, as every rating a record can hold: the text at once, the
    // digits put in their places.
    static constexpr std::string_view kDigits =
        R"(,"ratings":{"initiative":0,"focus":0,"persistence":0,"affect":0,"reflection":0}})";
    static constexpr std::array<std::size_t, 5> kAt = [] {
      std::array<std::size_t, 5> places{};
      std::size_t end = 0;
      for (std::size_t k = 0; k < places.size(); ++k) end = places[k] = end + kKeys[k].size() + (k ? 1 : 0);
      return places;
    }();
    static_assert(kDigits[kAt[0]] == '0' && kDigits[kAt[4]] == '0' && kDigits[kAt[4] + 1] == '}');
    char* end = put_text(at, kDigits);
    for (std::size_t k = 0; k < values.size(); ++k) at[kAt[k]] = static_cast<char>('0' + values[k]);
    return end;
  }
  for (std::size_t k = 0; k < values.size(); ++k) at = put_number(put_text(at, kKeys[k]), values[k]);
  return put_text(at, "}}");
}

// The longest strings of a record the one-piece writer takes (its buffer holds them
// and the record's fixed text).
constexpr std::size_t kPieceTextMax = 384;

// A record (after a comma unless it is the first) written in one piece when none of
// its strings needs an escape and they are UTF-8, as json::append_quoted would write
// them; false, with nothing written, otherwise.
bool append_plain_record(std::string& out, std::string_view date, std::string_view filename, std::string_view title,
                         const journal::Ratings& ratings, bool comma, bool known_plain) {
  if (date.size() + filename.size() + title.size() > kPieceTextMax) return false;
  bool high = false;
  for (const auto s : {date, filename, title}) {
    if (known_plain) break;
    const auto form = json::quoted_form(s);
    if (form == json::QuotedForm::Escaped) return false;
    high |= form == json::QuotedForm::AsItStandsIfUtf8;
  }
  char buf[kPieceTextMax + 160];
  char* at = buf;
  if (comma) *at++ = ',';
  at = put_text(at, R"({"date":")");
  at = put_text(at, date);
  at = put_text(at, R"(","filename":")");
  at = put_text(at, filename);
  at = put_text(at, R"(","title":")");
  at = put_text(at, title);
  *at++ = '"';
  at = put_ratings(at, ratings);
  // The fixed text between the strings is ASCII, so the piece is UTF-8 exactly when
  // each string is: checked once, whole.
  if (high && !text::is_valid_utf8(std::string_view(buf, at))) return false;
  out.append(buf, at);
  return true;
}

// `{"name":...,"progress":N` of a goal or a section.
void append_head(std::string& out, std::string_view name, std::uint8_t progress) {
  out.append(R"({"name":)");
  json::append_quoted(out, name, false);
  out.append(R"(,"progress":)");
  append_number(out, progress);
}

// A record line's object, after a comma unless it is the first.
// `plain`: the strings are known to need no escape and to be UTF-8.
void append_record_json(std::string& out, std::string_view date, std::string_view filename, std::string_view title,
                        const journal::Ratings& ratings, bool comma, bool plain = false) {
  if (append_plain_record(out, date, filename, title, ratings, comma, plain)) return;
  if (comma) out.push_back(',');
  out.append(R"({"date":)");
  json::append_quoted(out, date, false);
  out.append(R"(,"filename":)");
  json::append_quoted(out, filename, false);
  out.append(R"(,"title":)");
  json::append_quoted(out, title, false);
  char buf[128];
  out.append(buf, put_ratings(buf, ratings));
}

// The one writer of a goal's JSON, fed as the reader feeds its sink (or from a Goal):
// {name, progress, updatedAt, children: [{name, progress, records: [{date, filename,
// title, ratings}]}]}, keys in that order, compact. The head first, then each
// section and record as it comes.
class GoalJson {
 public:
  GoalJson(std::string& out, std::string_view name) : out_(out), name_(name) {}

  void progress(std::uint8_t progress, std::string_view updated_at) {
    append_head(out_, name_, progress);
    out_.append(R"(,"updatedAt":)");
    json::append_quoted(out_, updated_at, false);
    out_.append(R"(,"children":[)");
  }
  void section(std::string_view name, std::uint8_t progress) {
    if (open_) out_.append("]},");
    append_head(out_, name, progress);
    out_.append(R"(,"records":[)");
    open_ = true;
    first_record_ = true;
  }
  void record(std::string_view date, std::string_view title, const journal::Ratings& ratings, bool plain) {
    append_record_json(out_, date, {}, title, ratings, !first_record_, plain);
    first_record_ = false;
  }
  void record(std::string_view date, std::string_view filename, std::string_view title,
              const journal::Ratings& ratings) {
    append_record_json(out_, date, filename, title, ratings, !first_record_);
    first_record_ = false;
  }
  void finish() {
    if (open_) out_.append("]}");
    out_.append("]}");
  }

 private:
  std::string& out_;
  std::string_view name_;
  bool open_ = false;
  bool first_record_ = true;
};

}  // namespace

void append_goal_json(std::string& out, const Goal& g) {
  GoalJson json(out, g.name);
  json.progress(g.progress, g.updated_at);
  for (const auto& child : g.children) {
    json.section(child.name, child.progress);
    for (const auto& r : child.records) json.record(r.date, r.filename, r.title, r.ratings);
  }
  json.finish();
}

Result<std::string> read_goal_text(const fs::path& path) {
  auto text = storage::read_text_if_exists(path);
  if (!text) {
    const auto& e = text.error();
    return fail(e.code(), "读取目标文件失败: " + (e.kind == storage::StorageError::Kind::Io ? e.detail : e.text()));
  }
  if (!text->has_value())
    return fail(ErrorCode::NotFound, "读取目标文件失败: " + std::generic_category().message(ENOENT));
  return std::move(**text);
}

std::size_t goal_json_size(const Goal& g) {
  // The fixed text of each part and the longest numbers; strings as they are.
  std::size_t n = 64 + g.name.size() + g.updated_at.size();
  for (const auto& c : g.children) {
    n += 40 + c.name.size();
    for (const auto& r : c.records) n += 128 + r.date.size() + r.filename.size() + r.title.size();
  }
  return n;
}

json::Json goal_to_json(const Goal& g) {
  std::string text;
  append_goal_json(text, g);
  // The writer's own output: valid JSON of a fixed, shallow shape.
  return *json::parse(text);
}

fs::path goals_dir(const fs::path& root) { return storage::system_dir(root) / "goals"; }

fs::path goal_file_path(const fs::path& root, std::string_view name) {
  return goals_dir(root) / (std::string(name) + ".md");
}

Status check_goal_name(std::string_view name) {
  bool ok = !text::is_blank(name) && name != "." && name != ".." && name != "_index";
  for (std::size_t i = 0; ok && i < name.size();) {
    const auto c = text::next_code_point(name, i);
    ok = c && *c != '/' && *c != '\\' && !(*c < 0x20 || (*c >= 0x7F && *c <= 0x9F));
  }
  if (!ok) return fail(ErrorCode::InvalidArgument, "非法目标名: " + json::excerpt(name));
  return {};
}

namespace {
constexpr std::string_view kDisguisedGoalName = "目标名含有不可见的控制字符（如文字方向控制符、零宽字符）: ";
}  // namespace

Status check_new_goal_name(std::string_view name) {
  if (auto ok = check_goal_name(name); !ok) return ok;
  if (text::has_name_disguising(name)) return fail(ErrorCode::InvalidArgument, std::string(kDisguisedGoalName) + json::excerpt(name));
  return {};
}

std::string new_goal_file_text(std::string_view name) { return "# " + std::string(name) + "\n\n> 0% | —\n"; }

Goal parse_goal_markdown(std::string_view name, std::string_view text) {
  return parse_goal_markdown(name, text, GoalDetail::Full);
}

Goal parse_goal_markdown(std::string_view name, std::string_view text, GoalDetail detail) {
  struct Builder {
    Goal goal;
    void progress(std::uint8_t progress, std::string_view updated_at) {
      goal.progress = progress;
      goal.updated_at = updated_at;
    }
    void section(std::string_view section, std::uint8_t progress) {
      goal.children.push_back(GoalChild{std::string(section), progress, {}});
    }
    void record(std::string_view date, std::string_view title, const journal::Ratings& ratings, bool) {
      goal.children.back().records.push_back(GoalRecordLine{std::string(date), "", std::string(title), ratings});
    }
  } builder{Goal{std::string(name), 0, "", {}}};
  read_goal_lines(text, detail, builder);
  return std::move(builder.goal);
}

void append_goal_text_json(std::string& out, std::string_view name, std::string_view text) {
  out.reserve(out.size() + text.size() * 4);
  GoalJson json(out, name);
  read_goal_lines(text, GoalDetail::Full, json);
  json.finish();
}

std::string append_line(std::string_view text, std::string_view line) {
  std::string out(text);
  if (!out.ends_with('\n')) out.push_back('\n');
  out.append(line).push_back('\n');
  return out;
}

std::string goal_record_key(const journal::Record& record) {
  std::string title = names::record_slug(record.filename).value_or(record.title);
  // A line break in the title would add lines (even a section) to the goal file.
  std::replace_if(title.begin(), title.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return "- " + record.date + " " + title;
}

std::string goal_record_line(const journal::Record& record) {
  return goal_record_key(record) + " " + journal::ratings_tokens(record.ratings);
}

Result<Goal> read_goal_file(const fs::path& root, std::string_view name) {
  if (auto ok = check_goal_name(name); !ok) return fail(ok.error());
  auto text = read_goal_text(goal_file_path(root, name));
  if (!text) return fail(text.error());
  return parse_goal_markdown(name, *text);
}

void for_each_goal_text(const fs::path& root, const std::function<void(const std::string&, std::string_view)>& visit,
                        const GoalTexts* known) {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& e : storage::disk_at(goals_dir(root)).entries(goals_dir(root))) {
    const std::string& file = e.name;
    if (!file.ends_with(".md") || file == "_index.md") continue;
    files.emplace_back(text::lossy_utf8(file.substr(0, file.size() - 3)), goals_dir(root) / file);
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, path] : files) {
    if (known) {
      if (auto it = known->find(path); it != known->end()) {
        visit(name, it->second);
        continue;
      }
    }
    auto text = storage::read_text_if_exists(path);
    if (!text || !text->has_value()) continue;  // also folders named "*.md"
    visit(name, **text);
  }
}

void for_each_goal_file(const fs::path& root, GoalDetail detail, const std::function<void(Goal&&)>& visit,
                        const GoalTexts* known) {
  for_each_goal_text(
      root, [&](const std::string& name, std::string_view text) { visit(parse_goal_markdown(name, text, detail)); },
      known);
}

std::vector<Goal> list_goal_files(const fs::path& root, GoalDetail detail, const GoalTexts* known) {
  std::vector<Goal> goals;
  for_each_goal_file(root, detail, [&](Goal&& g) { goals.push_back(std::move(g)); }, known);
  return goals;
}

Status ensure_goal_file(const fs::path& root, std::string_view name) {
  if (auto ok = check_goal_name(name); !ok) return ok;
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return dirs;
  const fs::path path = goal_file_path(root, name);
  if (!storage::disk_at(path).exists(path)) {
    if (auto w = storage::write_file_atomic(path, new_goal_file_text(name)); !w) {
      return fail(w.error().code(), "创建目标文件失败: " + w.error().text());
    }
  }
  return {};
}

Result<Goal> create_goal_file(const fs::path& root, std::string_view name) {
  if (auto made = ensure_goal_file(root, name); !made) return fail(made.error());
  return read_goal_file(root, name);
}

namespace {

// The goal named by a record's goal text (before its first "/", untrimmed) and the
// section after it (trimmed), if any.
struct GoalTarget {
  std::string_view name;
  std::optional<std::string_view> section;
};
GoalTarget goal_target(std::string_view goal_text) {
  const auto slash = goal_text.find('/');
  if (slash == std::string_view::npos) return {goal_text, std::nullopt};
  return {goal_text.substr(0, slash), text::trim(goal_text.substr(slash + 1))};
}

bool file_exists(const fs::path& p) { return storage::disk_at(p).exists(p); }

}  // namespace

Status check_record_goal_names(const fs::path&, std::string_view goal_text) {
  // The name as given, the section after "/" included, before it is matched to any
  // goal: a disguised name would otherwise be taken for the goal it imitates.
  if (!text::has_name_disguising(goal_text)) return {};
  return fail(ErrorCode::InvalidArgument, std::string(kDisguisedGoalName) + json::excerpt(goal_text));
}

namespace {

// True when the line is one the record's key starts: the key itself, or the key, a
// blank and nothing but rating tokens.
bool is_line_of(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return false;
  std::string_view rest = line.substr(key.size());
  if (text::is_blank(rest)) return true;
  if (!rest.starts_with(' ')) return false;
  rest = text::trim(rest);
  return rest.find("→") == std::string_view::npos && journal::parse_meta_line(rest).has_value();
}

// Takes the first line the test accepts out of the text, with its line end; every
// other byte stays. False when no line matches.
bool erase_first_line_where(std::string& text, const std::function<bool(std::string_view)>& matches) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    const auto end = nl == std::string::npos ? text.size() : nl + 1;
    std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (matches(line)) {
      text.erase(start, end - start);
      return true;
    }
    start = end;
  }
  return false;
}

// The text with the line placed under its section, or at the end.
std::string with_line(std::string_view text, std::optional<std::string_view> section, std::string_view line) {
  std::optional<std::string> placed;
  if (section && !text.empty()) placed = insert_into_section(text, *section, line);
  return placed ? std::move(*placed) : append_line(text, line);
}

// The goal files one change reads and rewrites: each read once, written once at the end.
class GoalFileEdits {
 public:
  // The text of an existing goal file, read on first use; null when it is missing or
  // cannot be read (the error is kept).
  std::string* text(const fs::path& path) {
    if (auto it = files_.find(path); it != files_.end()) return it->second ? &it->second->text : nullptr;
    auto read = read_goal_text(path);
    if (!read) {
      if (!error_) error_ = read.error();
      files_.emplace(path, std::nullopt);
      return nullptr;
    }
    return &files_.emplace(path, File{std::move(*read)}).first->second->text;
  }
  void changed(const fs::path& path) { files_.at(path)->dirty = true; }
  void forget_read_error() { error_.reset(); }

  // Writes every changed file; the first failure is answered, the other files are
  // written all the same.
  Status write() {
    for (auto& [path, file] : files_) {
      if (!file || !file->dirty) continue;
      if (auto w = storage::write_file_atomic(path, file->text); !w) {
        if (!error_) error_ = Error(w.error().code(), "写入目标文件失败: " + w.error().text());
        file->on_disk = false;
      }
      file->dirty = false;
    }
    if (error_) return fail(*error_);
    return {};
  }

  // The texts the files now hold on disk, for readers that come next.
  void take_texts(GoalTexts* out) {
    if (!out) return;
    for (auto& [path, file] : files_) {
      if (file && file->on_disk) out->insert_or_assign(path, std::move(file->text));
    }
  }

 private:
  struct File {
    std::string text;
    bool dirty = false;
    bool on_disk = true;
  };
  std::map<fs::path, std::optional<File>> files_;
  std::optional<Error> error_;
};

// Every goal file of the workspace, by file name.
std::vector<fs::path> goal_file_paths(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : storage::disk_at(goals_dir(root)).entries(goals_dir(root))) {
    if (e.name.ends_with(".md") && e.name != "_index.md") out.push_back(goals_dir(root) / e.name);
  }
  std::ranges::sort(out);
  return out;
}

bool remove_own_line(const fs::path& root, GoalFileEdits& edits, const EarlierRecord& earlier) {
  std::vector<fs::path> candidates;
  if (earlier.goal_known) {
    if (!earlier.record.goal) return false;
    const auto name = goal_target(*earlier.record.goal).name;
    if (!check_goal_name(name)) return false;
    const fs::path path = goal_file_path(root, name);
    candidates = file_exists(path) ? std::vector<fs::path>{path} : goal_file_paths(root);
  } else {
    candidates = goal_file_paths(root);
  }
  const std::string key = goal_record_key(earlier.record);
  const auto erase_first = [&](const std::function<bool(std::string_view)>& matches) {
    for (const auto& path : candidates) {
      std::string* text = edits.text(path);
      if (text && erase_first_line_where(*text, matches)) {
        edits.changed(path);
        return true;
      }
    }
    return false;
  };
  // Records of one date and title share a key: the line the file itself stood for
  // (its ratings as stored) goes first, so another record's line is never taken.
  if (earlier.goal_known) {
    const std::string own_line = goal_record_line(earlier.record);
    const std::string_view own = text::trim_end(own_line);
    // Only a line that starts with the line can equal it once trimmed: the others
    // are passed over without decoding their ends.
    const auto is_own = [&](std::string_view line) { return line.starts_with(own) && text::trim_end(line) == own; };
    if (erase_first(is_own)) return true;
  }
  return erase_first([&](std::string_view line) { return is_line_of(line, key); });
}

Status append_to_goal(const fs::path& root, GoalFileEdits& edits, const journal::Record& record) {
  if (!record.goal) return {};
  const auto target = goal_target(*record.goal);
  if (auto ok = check_goal_name(target.name); !ok) return ok;
  const fs::path path = goal_file_path(root, target.name);
  if (!file_exists(path)) return {};
  std::string* text = edits.text(path);
  if (!text) return edits.write();  // answers the read error
  *text = with_line(*text, target.section, goal_record_line(record));
  edits.changed(path);
  return {};
}

}  // namespace

Status append_record_to_goal(const fs::path& root, const journal::Record& record) {
  GoalFileEdits edits;
  if (auto a = append_to_goal(root, edits, record); !a) return a;
  return edits.write();
}

Status append_records_to_goals(const fs::path& root, std::span<const journal::Record* const> records) {
  GoalFileEdits edits;
  // Per goal file, the lines it held when first read, each to be matched once; none
  // for a file that is not there (looked up once).
  std::map<fs::path, std::optional<std::unordered_multiset<std::string>>> held;
  for (const journal::Record* record : records) {
    if (!record->goal) continue;
    const auto target = goal_target(*record->goal);
    if (auto ok = check_goal_name(target.name); !ok) return ok;
    const fs::path path = goal_file_path(root, target.name);
    auto lines = held.find(path);
    if (lines == held.end()) {
      lines = held.emplace(path, std::nullopt).first;
      if (!file_exists(path)) continue;
      const std::string* text = edits.text(path);
      if (!text) return edits.write();  // answers the read error
      auto& found = lines->second.emplace();
      for (std::size_t at = 0; at < text->size();) {
        const std::string_view line = next_line(*text, at);
        if (line.starts_with("- ")) found.emplace(text::trim_end(line));
      }
    }
    if (!lines->second) continue;
    const std::string line = goal_record_line(*record);
    if (auto seen = lines->second->find(std::string(text::trim_end(line))); seen != lines->second->end()) {
      lines->second->erase(seen);
      continue;
    }
    std::string* text = edits.text(path);
    *text = with_line(*text, target.section, line);
    edits.changed(path);
  }
  return edits.write();
}

Result<bool> remove_record_from_goals(const fs::path& root, const EarlierRecord& earlier, GoalTexts* texts) {
  GoalFileEdits edits;
  const bool removed = remove_own_line(root, edits, earlier);
  edits.forget_read_error();  // a goal file that cannot be read holds no line to remove
  auto written = edits.write();
  edits.take_texts(texts);
  if (!written) return fail(written.error());
  return removed;
}

Status place_record_in_goal(const fs::path& root, const std::optional<EarlierRecord>& earlier,
                            const journal::Record& record, GoalTexts* texts) {
  GoalFileEdits edits;
  if (earlier) remove_own_line(root, edits, *earlier);
  edits.forget_read_error();
  // A goal file that cannot be rewritten must not keep the record out of its own goal:
  // every changed file is written even when another one fails.
  auto appended = append_to_goal(root, edits, record);
  auto written = edits.write();
  edits.take_texts(texts);
  if (!appended) return appended;
  return written;
}

}  // namespace tesselog::goals
