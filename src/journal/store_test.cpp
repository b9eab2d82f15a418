// Date-sensitive suites: RecordDates RecordStoreTest
#include "journal/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/clock.h"

namespace tesselog::journal {
namespace {

// Each test gets its own empty workspace root, made fresh in the system temp directory and removed
// afterwards; the static helpers read and write raw bytes so tests can compare files exactly, CRLF
// included.
class RecordStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the template is passed as the string's own
    // writable buffer and must end in those six characters.
    std::string tmpl = (fs::temp_directory_path() / "tesselog-journal-XXXXXX").string();
    // mkdtemp answers null on failure; the assertion stops SetUp before root_ is ever set or used.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // tmpl now holds the name mkdtemp actually created, not the template.
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions are added back to the root before removal so remove_all can enter it; the
    // error_code overloads keep teardown from throwing when either step fails.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // Binary mode keeps every byte, so CRLF and trailing blanks reach the comparisons; a file that
  // cannot be opened reads as an empty string.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void put(const fs::path& p, std::string_view bytes) {
    // Parent folders are made first so a test can drop a file straight into a year/month layout
    // such as 2024/05.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // A record with the fixed time 09:30 and body 正文; with the default date it lands in
  // root/2024/05, which the expected paths below rely on.
  Record draft(std::string title, std::string date = "2024-05-01") const {
    Record r;
    r.date = std::move(date);
    r.time = "09:30";
    r.title = std::move(title);
    r.content = "正文";
    return r;
  }

  fs::path root_;
};

// parse_ymd checks only the shape: a four-character year and two-character month and day, with a
// leading plus allowed in any field and a minus in the year. So +024-+5-+1 gives {24, 5, 1} and
// 2024-13-45 passes with month 13. One-digit parts, other separators, a trailing space, a doubled
// sign or a minus in the month are refused.
TEST(RecordDates, ParseYmdTakesFieldsWithoutRangeCheck) {
  struct Case {
    const char* text;
    std::optional<Ymd> want;
  } cases[] = {
      {"2024-05-01", Ymd{2024, 5, 1}},  {"2024-13-45", Ymd{2024, 13, 45}},
      {"2024-02-30", Ymd{2024, 2, 30}}, {"+024-+5-+1", Ymd{24, 5, 1}},
      {"-001-01-01", Ymd{-1, 1, 1}},    {"0000-00-00", Ymd{0, 0, 0}},
      {"2024-1-1", std::nullopt},       {"2024-05-1 ", std::nullopt},
      {"2024/05/01", std::nullopt},     {"2024-05-0x", std::nullopt},
      {"2024--5-01", std::nullopt},     {"20240-5-01", std::nullopt},
      {"++24-05-01", std::nullopt},     {"", std::nullopt},
  };
  // Each failure is tagged with its input text so the failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(parse_ymd(c.text), c.want) << c.text;
}

// month_dir pads the year to four and the month to two characters, with the sign of a negative
// year counted in the width (-1 becomes -001), and does not cut a wider value (12345, 100).
TEST(RecordDates, MonthDirAndFileNameDates) {
  EXPECT_EQ(month_dir("/w", 2024, 5), fs::path("/w/2024/05"));
  EXPECT_EQ(month_dir("/w", 24, 12), fs::path("/w/0024/12"));
  EXPECT_EQ(month_dir("/w", -1, 1), fs::path("/w/-001/01"));
  EXPECT_EQ(month_dir("/w", 12345, 100), fs::path("/w/12345/100"));

  // record_filename_date keeps the leading date only for a .md name whose date part has the record
  // shape; the month is not range-checked, so 2024-13-01 passes.
  EXPECT_EQ(record_filename_date("2024-05-01-周报.md"), "2024-05-01");
  EXPECT_EQ(record_filename_date("2024-05-01.md"), "2024-05-01");
  EXPECT_EQ(record_filename_date("2024-13-01-x.md"), "2024-13-01");
  EXPECT_EQ(record_filename_date("2024-05-01-x.txt"), std::nullopt);
  EXPECT_EQ(record_filename_date("notes.md"), std::nullopt);
  EXPECT_EQ(record_filename_date("2024-5-1-xx.md"), std::nullopt);

  // parse_record_filename answers both the date text and its parsed Ymd; February 30 is kept as
  // given, with no calendar check.
  auto parsed = parse_record_filename("2024-02-30-x.md");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->date, "2024-02-30");
  EXPECT_EQ(parsed->ymd, (Ymd{2024, 2, 30}));
}

// title_stem drops punctuation (ASCII and full-width), characters not allowed in file names, white
// space including U+3000 and U+00A0, control characters, bidi controls, zero-width characters and
// the BOM, keeps letters, digits, CJK and emoji, and cuts to ten characters. Trace: zero plus
// width makes nine, so join adds only j, giving zerowidthj; invoice plus gpj is ten, so exe is
// cut.
TEST(RecordStems, StemTable) {
  struct Case {
    const char* title;
    const char* stem;
  } cases[] = {
      {"周报：Q3 复盘（初稿）!", "周报Q3复盘初稿"},
      {"一二三四五六七八九十十一", "一二三四五六七八九十"},  // ten characters, not bytes
      {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
      {"《书名》「引号」【括号】〔注〕“双”‘单’…—·′″、。", "书名引号括号注双单"},
      {"！（），－：；＝？", ""},
      {" \t\u3000\u00A0\x01\x7F", ""},
      {"emoji 🙂 ok", "emoji🙂ok"},
      // Invisible characters that would make a name show something else: overrides
      // and isolates, zero-width characters and the BOM (the name shows what it is).
      {"invoice\u202Egpj.exe", "invoicegpj"},
      {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},
      {"zero\u200Bwidth\u200C\u200Djoin\uFEFF", "zerowidthj"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(title_stem(c.title), c.stem) << c.title;
}

// New names are date-stem.md in root/YYYY/MM; a taken name gets -2, -3 and so on, and a title
// whose stem is empty falls back to the time without its colon.
TEST_F(RecordStoreTest, NewRecordNamesAreUniqueAndFallBackToTheTime) {
  auto first = write_record_file(root_, draft("周报：Q3 复盘（初稿）!"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->filename, "2024-05-01-周报Q3复盘初稿.md");
  EXPECT_TRUE(fs::exists(root_ / "2024" / "05" / "2024-05-01-周报Q3复盘初稿.md"));

  auto second = write_record_file(root_, draft("周报：Q3 复盘（初稿）!"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->filename, "2024-05-01-周报Q3复盘初稿-2.md");
  // A different title with the same stem collides too: uniqueness is decided on the final file
  // name, not on the title.
  auto third = write_record_file(root_, draft("周报Q3复盘初稿"));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->filename, "2024-05-01-周报Q3复盘初稿-3.md");

  auto punct = write_record_file(root_, draft("……！？"));
  ASSERT_TRUE(punct);
  EXPECT_EQ(punct->filename, "2024-05-01-0930.md");
  // The heading keeps the title as typed even though the file name could use none of it.
  EXPECT_EQ(slurp(root_ / "2024/05/2024-05-01-0930.md"), "# ……！？\n\n## 09:30\n\n正文\n");

  auto empty_title = write_record_file(root_, draft(""));
  ASSERT_TRUE(empty_title);
  // An empty title also takes the 0930 fallback and so collides with the previous file.
  EXPECT_EQ(empty_title->filename, "2024-05-01-0930-2.md");
}

// Any existing entry takes a name: a file, a directory, and a dangling symlink, which counts even
// though fs::exists answers false for it because it follows the link. A free name comes back
// unchanged.
TEST_F(RecordStoreTest, UniqueFileNameCountsEveryKindOfEntry) {
  EXPECT_EQ(unique_file_name(root_, "a.md"), "a.md");
  put(root_ / "a.md", "x");
  fs::create_directory(root_ / "a-2.md");
  fs::create_symlink(root_ / "missing", root_ / "a-3.md");  // dangling
  EXPECT_EQ(unique_file_name(root_, "a.md"), "a-4.md");
  put(root_ / "noext", "x");
  // A taken name without the .md suffix gains -2.md, so the suffix is added, not kept.
  EXPECT_EQ(unique_file_name(root_, "noext"), "noext-2.md");
  // A folder that does not exist yet has no names taken.
  EXPECT_EQ(unique_file_name(root_ / "no-such-dir", "a.md"), "a.md");
}

TEST_F(RecordStoreTest, WriteAnswersFilledRecordAndReadsBack) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // With TZ set to UTC and the clock fixed at noon on 2023-12-31, local today is 2023-12-31, which
  // fills the blank date below.
  clock::ScopedFixedClock fixed(std::chrono::sys_days{std::chrono::year(2023) / 12 / 31} + std::chrono::hours(12));
  // A date of only spaces is filled with today; the padded title is trimmed for the stem and the
  // heading but comes back untouched.
  Record r = draft("  标题  ", "  ");
  // Zero ratings are left out of the meta line; the three nonzero ones print with their own labels
  // in position order, then an arrow and the goal, as the expected file shows.
  r.ratings = {2, 0, 3, 0, 1};
  r.goal = "写作/第一章";
  // Topics come back in the answer but are not written to the file, so the read-back below has
  // none.
  r.topics = {"t1"};
  auto saved = write_record_file(root_, r);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->date, "2023-12-31");
  EXPECT_EQ(saved->filename, "2023-12-31-标题.md");
  EXPECT_EQ(saved->title, "  标题  ");  // returned as it came in
  EXPECT_EQ(saved->topics, std::vector<std::string>{"t1"});
  EXPECT_EQ(slurp(root_ / "2023/12/2023-12-31-标题.md"), "# 标题\n\n## 09:30\n\n正文\n\n动2 持3 反1 → 写作/第一章\n");

  // Reading back recovers date, time, content, ratings and goal from the file; only the trimmed
  // title and the lost topics differ from what write answered.
  auto back = read_record_by_name(root_, "2023-12-31-标题.md");
  ASSERT_TRUE(back) << back.error();
  Record want = *saved;
  want.title = "标题";
  want.topics.clear();
  EXPECT_EQ(*back, want);

  // Saving with the given name overwrites that one file.
  Record edit = *saved;
  // The edit carries the filename the first save set, so write targets that file instead of
  // picking a fresh -2 name.
  edit.content = "改过";
  auto again = write_record_file(root_, edit);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->filename, saved->filename);
  EXPECT_EQ(read_record_by_name(root_, saved->filename)->content, "改过");
  // A single entry shows the overwrite made no second record and left nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "2023/12"), fs::directory_iterator()), 1);
}

// A record opened and saved again without an edit keeps its file byte for byte,
// whatever its line ends or hand-made layout; an edit keeps the untouched lines.
TEST_F(RecordStoreTest, SavingAnUnchangedRecordLeavesItsFileAsItWas) {
  const std::string name = "2024-05-01-笔记.md";
  const fs::path file = root_ / "2024/05" / name;
  // Cases: odd spacing and blank runs, CRLF, CRLF with a meta line, a body with no title line and
  // extra spaces in the time heading, and lines after the meta line.
  const std::string bodies[] = {
      "# 笔记\n\n## 09:30\n\n  leading spaces\n\n\ttabs\t\n\n\n trailing   \n",
      "# 笔记\r\n\r\n## 09:30\r\n\r\nline1\r\nline2\r\n",
      "# 笔记\r\n\r\n## 09:30\r\n\r\nline1\r\n\r\n动2 → 写作\r\n",
      "##  09:30\n\n\n\n正文\n\n\n",             // hand-written: no title line, blank lines
      "# 笔记\n\n## 09:30\n\n正文\n\n专2\n\n附注\n",  // lines after the meta line
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    put(file, body);
    auto opened = read_record_by_name(root_, name);
    ASSERT_TRUE(opened) << opened.error();
    // The record is saved exactly as read, and the expected bytes are the original body, so an
    // unedited save must write nothing different.
    auto saved = write_record_file(root_, *opened);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->filename, name);
    EXPECT_EQ(slurp(file), body);
  }

  // An edit of one line rewrites the file; the other lines keep their blanks.
  put(file, bodies[0]);
  Record edit = *read_record_by_name(root_, name);
  // Changes one word on one line; the expected text shows the leading spaces, tab ends, blank runs
  // and trailing spaces elsewhere all kept.
  edit.content.replace(edit.content.find("tabs"), 4, "TABS");
  ASSERT_TRUE(write_record_file(root_, edit));
  EXPECT_EQ(slurp(file), "# 笔记\n\n## 09:30\n\n  leading spaces\n\n\tTABS\t\n\n\n trailing   \n");
  // A CRLF file that is edited is written with the writer's own line ends.
  put(file, bodies[1]);
  edit = *read_record_by_name(root_, name);
  // Adds a line; the expected file has every line ending in LF, the untouched ones too.
  edit.content += "\nline3";
  ASSERT_TRUE(write_record_file(root_, edit));
  EXPECT_EQ(slurp(file), "# 笔记\n\n## 09:30\n\nline1\nline2\nline3\n");
}

// Every field is checked before the disk is touched: the date must be exact YYYY-MM-DD, so a
// leading space is refused although an all-blank date is filled with today; the time must be HH:MM
// with hour below 24, minute below 60 and nothing after; each rating 0 to 3; and a given filename
// must hold no slash, backslash or NUL and not be . or ..; the error quotes the raw value.
TEST_F(RecordStoreTest, WriteRefusesWhatCouldNotBeReadBack) {
  struct Case {
    std::string date, time, filename;
    Ratings ratings;
    std::string error;
  } cases[] = {
      {"2024-5-1", "09:30", "", {}, "非法日期格式（应为 YYYY-MM-DD）: 2024-5-1"},
      {" 2024-05-01", "09:30", "", {}, "非法日期格式（应为 YYYY-MM-DD）:  2024-05-01"},
      {"2024-05-01", "9:30", "", {}, "非法时间格式（应为 HH:MM）: 9:30"},
      {"2024-05-01", "24:00", "", {}, "非法时间格式（应为 HH:MM）: 24:00"},
      {"2024-05-01", "12:60", "", {}, "非法时间格式（应为 HH:MM）: 12:60"},
      {"2024-05-01", "09:30\n", "", {}, "非法时间格式（应为 HH:MM）: 09:30\n"},
      {"2024-05-01", "09:30", "", {0, 0, 7, 0, 0}, "非法评分（应为 0-3）: 7"},
      {"2024-05-01", "09:30", "../x.md", {}, "非法日记文件名: ../x.md"},
      {"2024-05-01", "09:30", "a\\b.md", {}, "非法日记文件名: a\\b.md"},
      {"2024-05-01", "09:30", "..", {}, "非法日记文件名: .."},
      {"2024-05-01", "09:30", ".", {}, "非法日记文件名: ."},
      {"2024-05-01", "09:30", std::string("x\0.md", 5), {}, std::string("非法日记文件名: ") + std::string("x\0.md", 5)},
  };
  // The NUL case builds its strings with an explicit length so the bytes after the NUL stay part
  // of the name.
  for (const auto& c : cases) {
    Record r = draft("t", c.date);
    r.time = c.time;
    r.filename = c.filename;
    r.ratings = c.ratings;
    auto w = write_record_file(root_, r);
    ASSERT_FALSE(w) << c.error;
    // text() is the whole message, prefix plus value, compared exactly.
    EXPECT_EQ(w.error().text(), c.error);
  }
  // Nothing was created on disk by any refusal.
  EXPECT_TRUE(fs::is_empty(root_));
}

// A plain file named 2024 stands where the year folder must go, so making the month folder fails
// and is reported with the folder prefix.
TEST_F(RecordStoreTest, WriteReportsFolderAndFileFailures) {
  put(root_ / "2024", "a file where the year folder belongs");
  auto w = write_record_file(root_, draft("t"));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().message.starts_with("创建日记目录失败: ")) << w.error();

  // A folder standing where the file goes: the rename fails and the folder stays.
  fs::create_directories(root_ / "2025/01/2025-01-02-dir.md/inner");
  Record r = draft("t", "2025-01-02");
  // Naming the file forces the write onto the occupied path; without it the writer would pick a
  // free name, since unique_file_name skips directories.
  r.filename = "2025-01-02-dir.md";
  auto blocked = write_record_file(root_, r);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("写入日记文件失败: IO 错误: ")) << blocked.error();
  // The inner folder shows the blocked directory kept its contents.
  EXPECT_TRUE(fs::is_directory(root_ / "2025/01/2025-01-02-dir.md/inner"));
}

// Reading and deleting apply one name check: a record date prefix, a .md suffix, and no slash,
// backslash or NUL; the error quotes the name as given.
TEST_F(RecordStoreTest, ReadByNameRefusesAndReports) {
  // The explicit length keeps the bytes after the NUL; 17 counts the whole name.
  const std::string nul_name("2024-05-01-a\0b.md", 17);
  for (const std::string& name : {std::string("notes.md"), std::string("2024-05-01/../x.md"), nul_name,
                                  std::string("2024-05-01-x\\y.md"), std::string("2024-05-01-x.txt")}) {
    auto r = read_record_by_name(root_, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), "非法日记文件名: " + name);
    auto d = delete_record_file(root_, name);
    ASSERT_FALSE(d) << name;
    EXPECT_EQ(d.error().text(), "非法日记文件名: " + name);
  }

  // No calendar check: 2024-02-30 looks in 2024/02.
  put(root_ / "2024/02/2024-02-30-x.md", "## 08:00\n\n内容\n");
  // With no # line the title is taken from the file name after the date, here x; the folder comes
  // from the date's year and month.
  auto odd = read_record_by_name(root_, "2024-02-30-x.md");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->date, "2024-02-30");
  EXPECT_EQ(odd->title, "x");

  auto missing = read_record_by_name(root_, "2024-05-01-none.md");
  ASSERT_FALSE(missing);
  // A missing file reports the system's error text after the read prefix.
  EXPECT_EQ(missing.error().text(), "读取日记文件失败: No such file or directory");

  put(root_ / "2024/05/2024-05-01-bad.md", "\xff\xfe");
  auto bad = read_record_by_name(root_, "2024-05-01-bad.md");
  ASSERT_FALSE(bad);
  // Bytes that are not UTF-8 are refused with the position of the first bad sequence.
  EXPECT_EQ(bad.error().text(), "读取日记文件失败: 非 UTF-8 文本: invalid utf-8 sequence of 1 bytes from index 0");

  put(root_ / "2024/05/2024-05-01-plain.md", "# 只有标题\n\n没有时间\n");
  auto plain = read_record_by_name(root_, "2024-05-01-plain.md");
  ASSERT_FALSE(plain);
  // A file without a ## HH:MM heading is refused, and the message names the file.
  EXPECT_EQ(plain.error().text(), "日记文件缺少 ## HH:MM 标题: 2024-05-01-plain.md");
}

TEST_F(RecordStoreTest, DeleteRemovesOnlyExistingFiles) {
  auto saved = write_record_file(root_, draft("删"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(delete_record_file(root_, saved->filename));
  EXPECT_FALSE(fs::exists(root_ / "2024/05" / saved->filename));

  auto again = delete_record_file(root_, saved->filename);
  ASSERT_FALSE(again);
  // A second delete of the same name reports the system's missing-file text.
  EXPECT_EQ(again.error().text(), "删除日记文件失败: No such file or directory");

  fs::create_directories(root_ / "2024/05/2024-05-01-dir.md");
  // A directory under a record name is not removed, and the call fails.
  auto dir = delete_record_file(root_, "2024-05-01-dir.md");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(fs::exists(root_ / "2024/05/2024-05-01-dir.md"));
}

}  // namespace
}  // namespace tesselog::journal
