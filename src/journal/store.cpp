#include "journal/store.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "journal/parse.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/names.h"
#include "util/text.h"

namespace tesselog::journal {
namespace {

constexpr std::string_view kBadDate = "非法日期格式（应为 YYYY-MM-DD）: ";
constexpr std::string_view kNotADay = "非法日期: ";
constexpr std::string_view kBadTime = "非法时间格式（应为 HH:MM）: ";
constexpr std::string_view kBadRating = "非法评分（应为 0-3）: ";
constexpr std::string_view kBadName = "非法日记文件名: ";
constexpr std::string_view kMkdirFailed = "创建日记目录失败: ";
constexpr std::string_view kWriteFailed = "写入日记文件失败: ";
constexpr std::string_view kReadFailed = "读取日记文件失败: ";
constexpr std::string_view kNoHeading = "日记文件缺少 ## HH:MM 标题: ";
constexpr std::string_view kDeleteFailed = "删除日记文件失败: ";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM" with 00–23 and 00–59: the only times the reader recognises and that mean a time.
bool is_valid_time(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (!is_ascii_digit(t[i])) return false;
  }
  const int hh = (t[0] - '0') * 10 + (t[1] - '0');
  const int mm = (t[3] - '0') * 10 + (t[4] - '0');
  return hh <= 23 && mm <= 59;
}

// The characters a file name stem leaves out: path-hostile ones, controls, white
// space, ASCII punctuation, the common CJK and typographic punctuation, and the
// invisible ones that would make a name show something else than it is
// (bidirectional overrides and isolates, zero-width characters, the BOM).
bool is_stem_dropped(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  if (text::is_name_disguising(c) || c == 0x200C || c == 0x200D) return true;
  if (text::is_white_space(c)) return true;
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
    return true;
  }
  static constexpr char32_t kPunctuation[] = {0x00B7, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2032,
                                              0x2033, 0x3001, 0x3002, 0x3014, 0x3015, 0xFF01, 0xFF08, 0xFF09,
                                              0xFF0C, 0xFF0D, 0xFF1A, 0xFF1B, 0xFF1D, 0xFF1F};
  if (c >= 0x3008 && c <= 0x3011) return true;  // 〈 〉 《 》 「 」 『 』 【 】
  return std::ranges::find(kPunctuation, c) != std::end(kPunctuation);
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The month folder of a record file name, or the refusal of a name from outside.
Result<fs::path> record_file_path(const fs::path& root, std::string_view filename) {
  if (auto ok = check_record_name(filename); !ok) return fail(ok.error());
  const auto parsed = parse_record_filename(filename);
  return month_dir(root, parsed->ymd.year, parsed->ymd.month) / std::string(filename);
}

// The whole file as UTF-8 text, or the reason it cannot be had.
Result<std::string> read_text_file(const fs::path& path) {
  auto r = storage::read_text_if_exists(path);
  // The cause alone (the system's message, or the UTF-8 fault): callers add their prefix.
  if (!r) return fail(r.error().code(), r.error().detail);
  if (!*r) return fail(ErrorCode::NotFound, errno_text(ENOENT));
  return std::move(**r);
}

// Whether the file at `path` already reads back as the record `text` would: then
// saving the record leaves the file as it is, byte for byte (its line ends, blank
// lines and headings as written by hand included).
bool file_holds_record(const fs::path& path, const std::string& text, const Record& rec) {
  auto existing = read_text_file(path);
  if (!existing) return false;
  const auto was = parse_record_markdown(*existing, rec.date, rec.filename);
  const auto now = parse_record_markdown(text, rec.date, rec.filename);
  return was && now && *was == *now;
}

}  // namespace

fs::path month_dir(const fs::path& root, std::int32_t year, std::uint32_t month) {
  char y[16];
  char m[16];
  std::snprintf(y, sizeof y, "%04d", static_cast<int>(year));
  std::snprintf(m, sizeof m, "%02u", static_cast<unsigned>(month));
  return root / y / m;
}

std::optional<std::string> record_filename_date(std::string_view filename) {
  if (!filename.ends_with(".md")) return std::nullopt;
  const std::string_view stem = filename.substr(0, filename.size() - 3);
  if (stem.size() < 10 || !text::is_char_boundary(stem, 10)) return std::nullopt;
  const std::string_view date = stem.substr(0, 10);
  if (!parse_ymd(date)) return std::nullopt;
  return std::string(date);
}

std::optional<RecordFileName> parse_record_filename(std::string_view filename) {
  auto date = record_filename_date(filename);
  if (!date) return std::nullopt;
  auto ymd = parse_ymd(*date);
  if (!ymd) return std::nullopt;
  return RecordFileName{std::move(*date), *ymd};
}

bool is_safe_record_name(std::string_view filename) { return names::is_safe_file_name(filename); }

std::string unique_file_name(const fs::path& dir, std::string_view name) {
  // Any entry counts as taken, a dangling link included: the write would replace it.
  const auto taken = [&](const std::string& candidate) {
    return storage::disk_at(dir / candidate).entry_exists(dir / candidate);
  };
  if (!taken(std::string(name))) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const std::string stem(dot == std::string_view::npos ? name : name.substr(0, dot));
  const std::string ext(dot == std::string_view::npos ? std::string_view("md") : name.substr(dot + 1));
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + "." + ext;
    if (!taken(candidate)) return candidate;
  }
}

std::string title_stem(std::string_view title) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < title.size() && kept < 10) {
    const std::size_t at = i;
    const auto cp = text::next_code_point(title, i);
    if (!cp || is_stem_dropped(*cp)) continue;
    out.append(title.substr(at, i - at));
    ++kept;
  }
  return out;
}

Status check_record_fields(const Record& rec) {
  const std::string date = text::is_blank(rec.date) ? clock::today() : rec.date;
  if (!parse_ymd(date)) return fail(ErrorCode::InvalidArgument, std::string(kBadDate) + json::excerpt(date));
  // A date no calendar has (2023-02-29) would be written where no list can show it.
  if (!clock::parse_date(date)) return fail(ErrorCode::InvalidArgument, std::string(kNotADay) + json::excerpt(date));
  // The reader recognises only these times and ratings; anything else would save a
  // file that can no longer be read back as it was written.
  if (!is_valid_time(rec.time))
    return fail(ErrorCode::InvalidArgument, std::string(kBadTime) + json::excerpt(rec.time));
  for (auto v : rating_values(rec.ratings)) {
    if (v > 3) return fail(ErrorCode::InvalidArgument, std::string(kBadRating) + std::to_string(v));
  }
  if (!text::is_blank(rec.filename) && !is_safe_record_name(rec.filename)) {
    return fail(ErrorCode::InvalidArgument, std::string(kBadName) + json::excerpt(rec.filename));
  }
  return {};
}

Result<Record> write_record_file(const fs::path& root, const Record& record) {
  Record rec = record;
  if (text::is_blank(rec.date)) rec.date = clock::today();
  if (auto ok = check_record_fields(rec); !ok) return fail(ok.error());
  const auto ymd = parse_ymd(rec.date);
  const bool named = !text::is_blank(rec.filename);

  const fs::path dir = month_dir(root, ymd->year, ymd->month);
  if (auto made = storage::make_folders(dir); !made)
    return fail(made.error().code(), std::string(kMkdirFailed) + made.error().detail);

  if (!named) {
    std::string stem = title_stem(rec.title);
    if (stem.empty()) {
      for (char c : rec.time) {
        if (c != ':') stem += c;
      }
    }
    rec.filename = unique_file_name(dir, rec.date + "-" + stem + ".md");
  }

  const fs::path path = dir / rec.filename;
  const std::string text = render_record_markdown(rec);
  if (named && file_holds_record(path, text, rec)) return rec;
  if (auto w = storage::write_file_atomic(path, text); !w) {
    return fail(w.error().code(), std::string(kWriteFailed) + w.error().text());
  }
  return rec;
}

Status check_record_name(std::string_view filename) {
  if (!parse_record_filename(filename) || !is_safe_record_name(filename)) {
    return fail(ErrorCode::InvalidArgument, std::string(kBadName) + json::excerpt(filename));
  }
  return {};
}

Result<Record> read_record_by_name(const fs::path& root, std::string_view filename) {
  auto path = record_file_path(root, filename);
  if (!path) return fail(path.error());
  auto body = read_text_file(*path);
  if (!body) return fail(body.error().code, std::string(kReadFailed) + body.error().message);
  auto rec = parse_record_markdown(*body, filename.substr(0, 10), filename);
  if (!rec) return fail(ErrorCode::Corrupt, std::string(kNoHeading) + json::excerpt(filename));
  return std::move(*rec);
}

Status delete_record_file(const fs::path& root, std::string_view filename) {
  auto path = record_file_path(root, filename);
  if (!path) return fail(path.error());
  // unlink, not remove: a missing file must be reported, and a folder is never removed.
  auto removed = storage::remove_file(*path);
  if (!removed) return fail(removed.error().code(), std::string(kDeleteFailed) + removed.error().detail);
  if (!*removed) return fail(ErrorCode::NotFound, std::string(kDeleteFailed) + errno_text(ENOENT));
  return {};
}

}  // namespace tesselog::journal
