#include "goals/store.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/store.h"
#include "support/test_support.h"
#include "util/number.h"
#include "util/text.h"

namespace tesselog::goals {
namespace {

using journal::Ratings;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

Ratings ratings(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint8_t e) {
  return Ratings{a, b, c, d, e};
}

TEST(GoalReader, NewFileTemplate) {
  EXPECT_EQ(new_goal_file_text("写作"), "# 写作\n\n> 0% | —\n");
  EXPECT_EQ(parse_goal_markdown("写作", new_goal_file_text("写作")), (Goal{"写作", 0, "—", {}}));
  EXPECT_EQ(parse_goal_markdown("x", ""), (Goal{"x", 0, "", {}}));
}

TEST(GoalReader, ProgressLines) {
  struct Case {
    std::string text;
    std::uint8_t progress;
    std::string updated;
  } cases[] = {
      {"> 45% | 2024-05-01", 45, "2024-05-01"},
      {"  >45%%|  2024-05-01  ", 45, "2024-05-01"},
      {"> 45 % | d", 0, "d"},  // the space stays after the "%" is removed
      {"> 256% | d", 0, "d"},
      {"> +7% | d", 7, "d"},
      {"> 7% | a | b", 7, "a | b"},              // everything after the first bar
      {"> 45%", 0, ""},                          // no bar: nothing changes
      {"> 10% | a\n> 20% | b\n> 30%", 20, "b"},  // every line applies, the last wins
      {"\xEF\xBB\xBF> 45% | d", 45, "d"},        // a byte-order mark before the first line
  };
  for (const auto& c : cases) {
    auto g = parse_goal_markdown("g", c.text);
    EXPECT_EQ(g.progress, c.progress) << c.text;
    EXPECT_EQ(g.updated_at, c.updated) << c.text;
  }
}

TEST(GoalReader, SectionsAndRecordLines) {
  const std::string text =
      "# G\r\n"
      "- 2024-01-01 before any section 动1 专1 持1 情1 反1\r\n"
      "## 调研 方向 30%\r\n"
      "- 2024-01-02 写报告 动1 专2 持3 情1 反2 extra\r\n"
      "- 2024-01-03 部分 评分 动2 持3\r\n"
      "- 2024-01-04 无评分 \n"
      "- 2024-01-05 动0 动4 专+2 持02\n"
      "- 2024-01-06 a 动1 专1 持1 b 情1\n"
      "- 2024-01-07 重复 动1 动2 专1 持1 情1\n"
      "-2024-01-08 not a record line\n"
      "- 2024-01-09\n"
      "### free text\n"
      "## 调研 方向\n"
      "## 调研 方向 256%\n"
      "- 2024-01-10  动3\n";
  auto g = parse_goal_markdown("G", text);
  ASSERT_EQ(g.children.size(), 3u);
  EXPECT_EQ(g.children[0].name, "调研 方向");
  EXPECT_EQ(g.children[0].progress, 30);
  EXPECT_EQ(g.children[1].name, "调研 方向");
  EXPECT_EQ(g.children[1].progress, 0);
  EXPECT_EQ(g.children[2].name, "调研 方向 256%");
  EXPECT_EQ(g.children[2].progress, 0);

  const std::vector<GoalRecordLine> expected = {
      {"2024-01-02", "", "写报告", ratings(1, 2, 3, 1, 2)},
      {"2024-01-03", "", "部分 评分", ratings(2, 0, 3, 0, 0)},  // a partly rated line, as the writer leaves it
      {"2024-01-04", "", "无评分", {}},
      {"2024-01-05", "", "动0 动4", ratings(0, 2, 2, 0, 0)},
      {"2024-01-06", "", "a 动1 专1 持1 b", ratings(0, 0, 0, 1, 0)},
      {"2024-01-07", "", "重复", ratings(2, 1, 1, 1, 0)},  // a repeated label takes the later value
  };
  EXPECT_EQ(g.children[0].records, expected);
  EXPECT_TRUE(g.children[1].records.empty());
  EXPECT_EQ(g.children[2].records, (std::vector<GoalRecordLine>{{"2024-01-10", "", "", ratings(3, 0, 0, 0, 0)}}));
}

TEST(GoalJson, FieldOrderAndOddText) {
  Goal g{"G", 5, "—", {{"S", 1, {{"2024-01-02", "", "t", ratings(1, 0, 0, 0, 0)}}}}};
  // Odd text: quotes, a line break, a control character and a byte that is no UTF-8.
  Goal odd{"G\"\n", 100, "", {{"S", 1, {{"2024-01-02", "f.md", "t\x01\xff", ratings(1, 0, 3, 0, 2)}}}, {"E", 0, {}}}};
  const struct {
    Goal goal;
    std::string text;
  } cases[] = {
      {g, R"({"name":"G","progress":5,"updatedAt":"—","children":[{"name":"S","progress":1,"records":)"
          R"([{"date":"2024-01-02","filename":"","title":"t","ratings":{"initiative":1,"focus":0,)"
          R"("persistence":0,"affect":0,"reflection":0}}]}]})"},
      {odd, R"({"name":"G\"\n","progress":100,"updatedAt":"","children":[{"name":"S","progress":1,"records":)"
            R"([{"date":"2024-01-02","filename":"f.md","title":"t\u0001)" "\uFFFD" R"(","ratings":{"initiative":1,"focus":0,)"
            R"("persistence":3,"affect":0,"reflection":2}}]},{"name":"E","progress":0,"records":[]}]})"},
      {Goal{}, R"({"name":"","progress":0,"updatedAt":"","children":[]})"},
  };
  for (const auto& c : cases) {
    std::string text;
    append_goal_json(text, c.goal);
    EXPECT_EQ(text, c.text);
    // The value is the same answer, keys in the same order.
    EXPECT_EQ(json::dump_compact(goal_to_json(c.goal)), c.text);
  }
}

// The record-line rules word by word, as plainly as they are stated: a rating word
// is a label and a number (an optional "+", ASCII digits) of value 1..3; five in a
// row anywhere are the ratings, else the run at the end; the title is the words
// before them joined by single spaces.
GoalRecordLine reference_record(std::string_view date, std::string_view remainder) {
  const auto words = text::split_white_space(remainder);
  const auto rating = [](std::string_view w) -> std::optional<std::pair<std::size_t, std::uint8_t>> {
    for (std::size_t k = 0; k < journal::kRatingLabels.size(); ++k) {
      if (!w.starts_with(journal::kRatingLabels[k])) continue;
      auto n = number::parse_at_most<std::uint32_t>(w.substr(journal::kRatingLabels[k].size()), 255,
                                                    {.allow_plus = true});
      if (n && *n >= 1 && *n <= 3) return std::pair{k, static_cast<std::uint8_t>(*n)};
      return std::nullopt;
    }
    return std::nullopt;
  };
  std::size_t begin = words.size(), end = words.size();
  for (std::size_t i = 0, run = 0; i < words.size(); ++i) {
    run = rating(words[i]) ? run + 1 : 0;
    if (run == 5) {
      begin = i - 4;
      end = i + 1;
      break;
    }
  }
  if (end == words.size() && begin == words.size()) {
    while (begin > 0 && rating(words[begin - 1])) --begin;
  }
  GoalRecordLine line{std::string(date), "", "", {}};
  for (std::size_t i = 0; i < begin; ++i) line.title += (i ? " " : "") + std::string(words[i]);
  for (std::size_t i = begin; i < end; ++i) {
    auto [k, v] = *rating(words[i]);
    journal::set_rating(line.ratings, k, v);
  }
  return line;
}

// Record lines put together from odd words and separators (White_Space beyond
// ASCII, full-width characters, numbers the shortcut does not take, bytes that are
// no UTF-8, CRLF ends) read as the word rules say.
TEST(GoalReader, RecordLinesFollowTheWordRules) {
  const std::vector<std::string> words = {
      "动1", "专2", "持3", "情1", "反2", "动0", "动4", "专+2", "持02", "情１", "反3x", "动", "1", "反33",
      "标题", "title", "Ｘ", "é", "\xff", "\xe5\x8a", "动1\xff", "\xe5\x8a\xa8" "2", "\xe2\x80", "\u200b动1",
  };
  const std::vector<std::string> gaps = {" ", " ", " ", "  ", "\t", "\u3000", "\u00a0", " \u2003 ", "\u0085"};
  const std::vector<std::string> ends = {"\n", "\r\n", " \n", "\u3000\n"};
  std::mt19937 random(20240102);
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int n = 0; n < 4000; ++n) {
    std::string remainder;
    const auto count = random() % 9;
    for (std::size_t w = 0; w < count; ++w) remainder += (w ? pick(gaps) : "") + pick(words);
    const std::string text = "## S\n- 2024-01-02 " + remainder + pick(ends);
    const auto goal = parse_goal_markdown("g", text);
    ASSERT_EQ(goal.children.size(), 1u);
    if (text::trim(remainder).empty()) {
      // "- {date}" and blanks only: no record line.
      EXPECT_TRUE(goal.children[0].records.empty()) << ::testing::PrintToString(text);
      continue;
    }
    ASSERT_EQ(goal.children[0].records.size(), 1u) << ::testing::PrintToString(text);
    EXPECT_EQ(goal.children[0].records[0], reference_record("2024-01-02", remainder)) << ::testing::PrintToString(text);
  }
}

// A goal's answer as the tree writer writes it, built member by member.
json::Json goal_tree(const Goal& g) {
  json::Json children = json::Json::array();
  for (const auto& c : g.children) {
    json::Json records = json::Json::array();
    for (const auto& r : c.records) {
      const auto v = journal::rating_values(r.ratings);
      records.push_back({{"date", r.date},
                         {"filename", r.filename},
                         {"title", r.title},
                         {"ratings",
                          {{"initiative", v[0]}, {"focus", v[1]}, {"persistence", v[2]}, {"affect", v[3]},
                           {"reflection", v[4]}}}});
    }
    children.push_back({{"name", c.name}, {"progress", c.progress}, {"records", std::move(records)}});
  }
  return {{"name", g.name}, {"progress", g.progress}, {"updatedAt", g.updated_at}, {"children", std::move(children)}};
}

// Records whose strings go in one piece and those that need escapes, are no UTF-8
// or are too long for it, in every place of a record, are written as the tree writer
// writes them.
TEST(GoalJson, EveryRecordWrittenAsTheTreeWriterDoes) {
  const std::vector<std::string> texts = {
      "", "t", "写报告", "2024-01-02", "a\"b", "a\\b", "\x01", "a\x1f", "\x7f", "\n", "\u2028", "😀",
      "\xff", "写\xe5\x86", "\xed\xa0\x80", std::string(400, 'x'), std::string(380, 'y') + "写",
      [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "写";
        return s;
      }(),
  };
  Goal goal{"目标 \"一\"", 100, "2024-05-01", {}};
  GoalChild child{"阶段\\一", 255, {}};
  std::uint8_t k = 0;
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      child.records.push_back({a, b, texts[k % texts.size()], ratings(k % 4, 3, 0, (k / 4) % 4, 255)});
      child.records.push_back({"2024-01-02", "", a + b, ratings(1, 2, 3, 1, 2)});
      ++k;
    }
  }
  goal.children = {child, GoalChild{"\xff", 0, {}}, child};
  std::string text;
  append_goal_json(text, goal);
  EXPECT_EQ(text, json::dump_compact(goal_tree(goal)));
  // The room taken before writing holds a goal that needs no escape.
  const Goal plain{"目标", 100, "2024-05-01",
                   {{"阶段", 255, {{"2024-01-02", "a.md", "写报告", ratings(255, 255, 255, 255, 255)}, {"", "", "", {}}}},
                    {"", 0, {}}}};
  EXPECT_GE(goal_json_size(plain), json::dump_compact(goal_tree(plain)).size());
}

// A goal file's JSON written straight from its text is what the reader and the
// writer make of it: for every kind of line, in every place, with every spacing the
// word rules allow, lines of either form (the usual one and any other), and the
// progress line wherever it stands.
TEST(GoalJson, WrittenFromTheTextAsTheReaderReadsIt) {
  const std::vector<std::string> records = {
      "- 2024-01-02 写报告 动1 专2 持3 情1 反2",
      "- 2024-01-02 写报告 动1 专2 持3 情1 反2 extra words",
      "- 2024-01-02 a 动1 专2 b 动3 专1 持2 情3 反1 c",
      "- 2024-01-02 E000001wri 动1 专3 情1",
      "- 2024-01-02 title only",
      "- 2024-01-02 动1 专2",
      "- 2024-01-02  double  spaced   words 动2",
      "- 2024-01-02 tab\tinside 动1",
      "- 2024-01-02 ideographic\u3000space 动1",
      "- 2024-01-02 no-break\u00a0space 持2",
      "- 2024-01-02 「括号」 情3",
      "- 2024-01-02 \"quoted\" \\back 反1",
      "- 2024-01-02 ctrl\x01byte 动1",
      "- 2024-01-02 动+2 专02 持0 情4 反",
      "- 2024-01-02 动1专2 持3",
      "-  2024-01-02 leading blank",
      "- 2024\"01 odd date 动1",
      "- onlydate",
      "- ",
      "-",
      "-x 2024-01-02 not a record",
      "   - 2024-01-02 indented 动3",
      "\u3000- 2024-01-02 indented by U+3000 动1",
      "- 2024-01-02 " + std::string(40, 'x') + " 动1",
      "- 2024-01-02 " + std::string(50, 'y') + " 专2",
      "- 2024-01-02 " + std::string(51, 'z'),
      "- 2024-01-02 " + std::string(52, 'w'),
      "- 2024-01-02 " + std::string(49, 'v') + " 动",
      "- 2024-01-02 写写写写写写写写写写写写写写写写写写写写写写 动1 专1 持1 情1 反1",
      "- 2024-01-02 trailing blanks 动1   ",
      "- 1-2 a 动1",
      "- d x",
      "- d\t 动2",
  };
  const std::vector<std::string> others = {
      "# 目标", "> 40% | 2024-05-01", "  > 7% | later", "> no bar", "> 300% | big", "> 5 % | spaced",
      "x > 9% | not at the start", "## 阶段 一 30%", "## 阶段二", "##", "## 256%", "### third level", "", "free text",
      "\u3000> 12% | U+3000 before", "## \"引号\" 5%",
  };
  std::vector<std::string> texts = {"", "\n", "\r\n", "> 1% | only",
                                    "\xEF\xBB\xBF> 1% | bom\r\n## S 5%\n- 2024-01-02 a 动1"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& other = others[i % others.size()];
    // A record before any section, in a section, after a progress line, at the end
    // without a line end, with "\r\n" line ends.
    texts.push_back(records[i] + "\n## S 1%\n" + records[i] + "\n" + other + "\n" + records[i]);
    texts.push_back("## S\r\n" + records[i] + "\r\n" + records[(i + 1) % records.size()] + "\r\n" + other + "\r\n");
    texts.push_back("# G\n\n" + other + "\n## A 10%\n" + records[i] + "\n\n## B\n" + records[(i + 7) % records.size()] +
                    "\n" + others[(i + 1) % others.size()] + "\r");
  }
  std::string all = "# 全部\n";
  for (const auto& o : others) all += o + "\n";
  for (const auto& r : records) all += r + "\n";
  texts.push_back(all);
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    std::string written;
    append_goal_text_json(written, "目标 \"一\"", text);
    std::string expected;
    append_goal_json(expected, parse_goal_markdown("目标 \"一\"", text));
    EXPECT_EQ(written, expected);
  }
}

TEST(GoalNames, RefusedBeforeAnyFileAccess) {
  const std::string refused[] = {"",       " ",     "\u3000", ".",  "..",        "_index",
                                 "a/b",    "a\\b",  "a\nb",   "a\r", std::string("a\0b", 3), "\x01",
                                 "a\x7f",  "a\u0085"};
  for (const auto& name : refused) {
    TempDir dir;
    EXPECT_EQ(check_goal_name(name).error().text(), "非法目标名: " + name);
    EXPECT_EQ(create_goal_file(dir.path(), name).error().text(), "非法目标名: " + name);
    EXPECT_EQ(read_goal_file(dir.path(), name).error().text(), "非法目标名: " + name);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written for " << name;
  }
  for (std::string ok : {"a", "a.b", "_index2", "目标 一", "...", " a "}) EXPECT_TRUE(check_goal_name(ok)) << ok;
}

TEST(GoalNames, RecordGoalsAreCheckedToo) {
  TempDir dir;
  ASSERT_TRUE(storage::ensure_system_dirs(dir.path()));
  journal::Record r{"2024-01-02", "09:00", "t", "", {}, std::string("../secret"), {}, ""};
  EXPECT_EQ(append_record_to_goal(dir.path(), r).error().text(), "非法目标名: ..");
  r.goal = "_index/x";
  EXPECT_EQ(append_record_to_goal(dir.path(), r).error().text(), "非法目标名: _index");
  EXPECT_TRUE(std::filesystem::is_empty(goals_dir(dir.path())));
}

TEST(GoalFiles, ReadFailureText) {
  TempDir dir;
  EXPECT_EQ(read_goal_file(dir.path(), "missing").error().text(), "读取目标文件失败: No such file or directory");
}

TEST(GoalFiles, ListingSkipsNonGoalsAndSortsByBytes) {
  TempDir dir;
  EXPECT_TRUE(list_goal_files(dir.path()).empty());
  for (auto name : {"ab.md", "a.md", "B.md", "_index.md", "c.txt", "D.MD", "中.md"}) {
    write_file(goals_dir(dir.path()) / name, "> 5% | d\n");
  }
  std::filesystem::create_directories(goals_dir(dir.path()) / "folder.md");
  write_file(goals_dir(dir.path()) / "bad.md", "\xff");
  std::vector<std::string> names;
  for (const auto& g : list_goal_files(dir.path())) {
    names.push_back(g.name);
    EXPECT_EQ(g.progress, 5);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "中"}));
}

journal::Record record(std::string goal, std::string filename = "2024-01-02-周报.md", Ratings r = ratings(1, 0, 2, 0, 3)) {
  return journal::Record{"2024-01-02", "09:00", "标题", "", r, std::move(goal), {}, std::move(filename)};
}

TEST(GoalFiles, RecordLines) {
  EXPECT_EQ(goal_record_line(record("G")), "- 2024-01-02 周报 动1 持2 反3");
  EXPECT_EQ(goal_record_line(record("G", "short.md", {})), "- 2024-01-02 标题 ");
  auto multi = record("G", "", {});
  multi.title = "a\n## b\r\n";
  EXPECT_EQ(goal_record_line(multi), "- 2024-01-02 a ## b   ");
}

TEST(GoalFiles, AppendPlacesTheLineInItsSection) {
  const std::string line = "- 2024-01-02 周报 动1 持2 反3\n";
  struct Case {
    const char* name;
    std::string goal, before, after;
  } cases[] = {
      {"before the next heading, after the section's blank lines", "G/ B ",
       "# G\n## B 10%\n- 2024-01-01 a \n\n## C\n- x y\n", "# G\n## B 10%\n- 2024-01-01 a \n\n" + line + "## C\n- x y\n"},
      {"last section without a final newline", "G/B", "# G\n## A\n## B", "# G\n## A\n## B\n" + line},
      {"last section with a final newline", "G/B", "## B\r\n", "## B\r\n" + line},
      {"no such section: end of file", "G/Z", "## B\n- x", "## B\n- x\n" + line},
      {"no section named: end of file", "G", "## B\n## C\n", "## B\n## C\n" + line},
      {"empty file", "G/B", "", "\n" + line},
      {"first of two equal sections", "G/B", "## B\n## C\n## B\n", "## B\n" + line + "## C\n## B\n"},
      {"any u32 percentage is a number here", "G/B", "## B 4294967295%\n## C\n", "## B 4294967295%\n" + line + "## C\n"},
      {"beyond u32 it is part of the name", "G/B", "## B 4294967296%\n", "## B 4294967296%\n" + line},
      {"headings set in by blanks; a record line holding '#'", "G/B",
       "\u3000 ## B\n- 2024-01-01 #1 \n  ## C\n", "\u3000 ## B\n- 2024-01-01 #1 \n" + line + "  ## C\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(goal_file_path(dir.path(), "G"), c.before);
    ASSERT_TRUE(append_record_to_goal(dir.path(), record(c.goal))) << c.name;
    EXPECT_EQ(read_file(goal_file_path(dir.path(), "G")), c.after) << c.name;
  }
}

TEST(GoalFiles, AppendWithoutGoalOrFileDoesNothing) {
  TempDir dir;
  EXPECT_TRUE(append_record_to_goal(dir.path(), record("missing/B")));
  auto no_goal = record("");
  no_goal.goal.reset();
  EXPECT_TRUE(append_record_to_goal(dir.path(), no_goal));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The goal name is taken untrimmed.
  write_file(goal_file_path(dir.path(), "G"), "");
  EXPECT_TRUE(append_record_to_goal(dir.path(), record(" G/B")));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "G")), "");
}

TEST(GoalFiles, AppendedLinesReadBack) {
  TempDir dir;
  ASSERT_TRUE(create_goal_file(dir.path(), "G"));
  write_file(goal_file_path(dir.path(), "G"), read_file(goal_file_path(dir.path(), "G")) + "## B 20%\n");
  ASSERT_TRUE(append_record_to_goal(dir.path(), record("G/B")));
  ASSERT_TRUE(append_record_to_goal(dir.path(), record("G/B", "x.md", {})));
  auto g = read_goal_file(dir.path(), "G");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->children.size(), 1u);
  EXPECT_EQ(g->children[0].records,
            (std::vector<GoalRecordLine>{{"2024-01-02", "", "周报", ratings(1, 0, 2, 0, 3)},
                                         {"2024-01-02", "", "标题", {}}}));
}

TEST(GoalFiles, RemovingARecordTakesOneOwnLineAndKeepsEveryOtherByte) {
  TempDir dir;
  const auto rec = record("A/S");
  // The first line of its key goes (with any ratings); lines of other records or of
  // the user's own stay, CRLF line ends and a missing final newline included.
  const std::string head = "# A\r\n\r\n> 10% | d\r\n## S\r\n";
  const std::string rest =
      "- 2024-01-02 周报2 动1\n"
      "- 2024-01-02 周报 笔记\n"
      "- 2024-01-02 周报 → A\r\n"
      "- 2024-01-03 周报 动1\n"
      "- 2024-01-02 周报 动1";
  write_file(goal_file_path(dir.path(), "A"), head + "- 2024-01-02 周报 动1 持2 反3\r\n" + rest);
  const std::string untouched = "# B\r\n## S\r\n- 2024-01-02 周报 动1";
  write_file(goal_file_path(dir.path(), "B"), untouched);

  auto removed = remove_record_from_goals(dir.path(), {rec, true});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "A")), head + rest);
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "B")), untouched) << "another goal's file is not rewritten";

  // The next removal takes the next line of the key: the last one, without a newline.
  ASSERT_TRUE(*remove_record_from_goals(dir.path(), {rec, true}));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "A")), head + rest.substr(0, rest.rfind('\n') + 1));
  EXPECT_FALSE(*remove_record_from_goals(dir.path(), {rec, true}));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "B")), untouched);

  // A record that named no goal had no line: nothing goes, though B holds its key.
  auto no_goal = rec;
  no_goal.goal.reset();
  EXPECT_FALSE(*remove_record_from_goals(dir.path(), {no_goal, true}));
  // When its goal is unknown, the first goal file holding its key gives up one line.
  EXPECT_TRUE(*remove_record_from_goals(dir.path(), {no_goal, false}));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "B")), "# B\r\n## S\r\n");
}

TEST(GoalFiles, PlacingKeepsOneLineInTheCurrentGoal) {
  TempDir dir;
  write_file(goal_file_path(dir.path(), "A"), "# A\n## S\n## T\n");
  write_file(goal_file_path(dir.path(), "B"), "# B\n## U\n");
  auto rec = record("A/S");
  ASSERT_TRUE(place_record_in_goal(dir.path(), std::nullopt, rec));
  auto before = rec;
  rec.ratings = ratings(3, 3, 0, 0, 0);
  ASSERT_TRUE(place_record_in_goal(dir.path(), EarlierRecord{before, true}, rec));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "A")), "# A\n## S\n- 2024-01-02 周报 动3 专3\n## T\n");

  before = rec;
  rec.goal = "B/U";
  ASSERT_TRUE(place_record_in_goal(dir.path(), EarlierRecord{before, true}, rec));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "A")), "# A\n## S\n## T\n");
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "B")), "# B\n## U\n- 2024-01-02 周报 动3 专3\n");

  // Without a goal the record keeps no line at all.
  before = rec;
  rec.goal.reset();
  ASSERT_TRUE(place_record_in_goal(dir.path(), EarlierRecord{before, true}, rec));
  EXPECT_EQ(read_file(goal_file_path(dir.path(), "B")), "# B\n## U\n");
}

}  // namespace
}  // namespace tesselog::goals
