// Date-sensitive suites: RecordMarkdown
#include "journal/record.h"

#include <gtest/gtest.h>

#include "journal/parse.h"

namespace tesselog::journal {
namespace {

// The fixed date and filename are the ones the round trip hands to parse_record_markdown, and
// every case expects the time "09:30" back.
Record make(std::string title, std::string content, Ratings ratings, std::optional<std::string> goal) {
  Record r;
  r.date = "2024-05-01";
  r.time = "09:30";
  r.title = std::move(title);
  r.content = std::move(content);
  r.ratings = ratings;
  r.goal = std::move(goal);
  r.filename = "2024-05-01-x.md";
  return r;
}

// Each record is written to exactly this text and read back as `back`.
TEST(RecordMarkdown, RoundTripTable) {
  // text is the exact rendered file, and the back_ fields are what the parser returns. In the
  // guarded case, content ending "→ 明天继续" with no ratings or goal gets a bare "→" line, which
  // reads back as no goal and leaves the content intact. In the last case, the real meta line "动2"
  // is the last line, so the earlier arrow line stays content.
  struct Case {
    const char* name;
    Record in;
    std::string text;
    std::string back_content;
    Ratings back_ratings;
    std::optional<std::string> back_goal;
  } cases[] = {
      {"ratings and goal",
       make("周报", "写完第一章", {2, 0, 3, 0, 1}, "写作/第一章"),
       "# 周报\n\n## 09:30\n\n写完第一章\n\n动2 持3 反1 → 写作/第一章\n",
       "写完第一章",
       {2, 0, 3, 0, 1},
       "写作/第一章"},
      {"goal only", make("周报", "a", {}, "写作"), "# 周报\n\n## 09:30\n\na\n\n→ 写作\n", "a", {}, "写作"},
      {"ratings only",
       make("", "a", {1, 2, 3, 1, 2}, std::nullopt),
       "## 09:30\n\na\n\n动1 专2 持3 情1 反2\n",
       "a",
       {1, 2, 3, 1, 2},
       std::nullopt},
      {"neither ends after the content line",
       make("  周报  ", "a", {}, std::nullopt),
       "# 周报\n\n## 09:30\n\na\n",
       "a",
       {},
       std::nullopt},
      {"trailing line ends collapse",
       make("t", "a\n\nb\n\n\n", {}, std::nullopt),
       "# t\n\n## 09:30\n\na\n\nb\n",
       "a\n\nb",
       {},
       std::nullopt},
      {"line breaks in title and goal are flattened",
       make("x\n## 23:59", "c", {}, "g\n动3"),
       "# x ## 23:59\n\n## 09:30\n\nc\n\n→ g 动3\n",
       "c",
       {},
       "g 动3"},
      {"content ending like a meta line is guarded",
       make("t", "计划：\n→ 明天继续", {}, std::nullopt),
       "# t\n\n## 09:30\n\n计划：\n→ 明天继续\n\n→\n",
       "计划：\n→ 明天继续",
       {},
       std::nullopt},
      {"content line with arrow before the real meta line",
       make("t", "计划：\n→ 明天继续\n结束", {2, 0, 0, 0, 0}, std::nullopt),
       "# t\n\n## 09:30\n\n计划：\n→ 明天继续\n结束\n\n动2\n",
       "计划：\n→ 明天继续\n结束",
       {2, 0, 0, 0, 0},
       std::nullopt},
  };
  // The title is not compared after parsing. Only the time, content, ratings and goal are.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = render_record_markdown(c.in);
    EXPECT_EQ(text, c.text);
    auto back = parse_record_markdown(text, c.in.date, c.in.filename);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, "09:30");
    EXPECT_EQ(back->content, c.back_content);
    EXPECT_EQ(back->ratings, c.back_ratings);
    EXPECT_EQ(back->goal, c.back_goal);
  }
}

// An empty result means render_record_markdown writes no meta line, unless the content needs the
// bare "→" guard.
TEST(RecordMarkdown, MetaLineForms) {
  EXPECT_EQ(format_meta_line({2, 3, 1, 0, 0}, std::nullopt), "动2 专3 持1");
  EXPECT_EQ(format_meta_line({2, 0, 0, 0, 0}, "写作"), "动2 → 写作");
  EXPECT_EQ(format_meta_line({}, "写作"), "→ 写作");
  EXPECT_EQ(format_meta_line({}, ""), "→ ");
  EXPECT_EQ(format_meta_line({}, std::nullopt), "");
  EXPECT_EQ(ratings_tokens({0, 0, 0, 0, 3}), "反3");
}

// The expected text fixes the key order, writes the zero ratings as well, and writes null for a
// missing goal.
TEST(RecordJson, WritesKeysInFieldOrder) {
  Record r = make("t", "c", {1, 0, 2, 0, 3}, std::nullopt);
  r.topics = {"a", "b"};
  EXPECT_EQ(
      write_record_json(r),
      R"({"date":"2024-05-01","time":"09:30","title":"t","content":"c","ratings":{"initiative":1,"focus":0,)"
      R"("persistence":2,"affect":0,"reflection":3},"goal":null,"topics":["a","b"],"filename":"2024-05-01-x.md"})");
  r.goal = "g";
  // A set goal is written as a plain string, not as an object.
  EXPECT_EQ(record_to_json_value(r)["goal"], "g");
}

// The object form accepts keys in any order and ignores the unknown "extra". Its ratings may be
// the five-element array form, and blank date and filename are accepted by the reader.
TEST(RecordJson, ReadsObjectAndArrayForms) {
  auto obj = json::decode_text<Record>(
      R"({"filename":"","ratings":[1,2,3,0,0],"content":"c","time":"09:30","date":"","extra":1})");
  ASSERT_TRUE(obj) << obj.error();
  EXPECT_EQ(obj->title, "");
  EXPECT_EQ(obj->goal, std::nullopt);
  EXPECT_TRUE(obj->topics.empty());
  EXPECT_EQ(obj->ratings, (Ratings{1, 2, 3, 0, 0}));

  // The array form takes the eight values in field order, and 255 is the largest rating the u8
  // reader allows.
  auto arr = json::decode_text<Record>(
      R"(["2024-05-01","09:30","t","c",{"initiative":0,"focus":0,"persistence":0,"affect":0,"reflection":255},"g",["x"],"f.md"])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->goal, "g");
  EXPECT_EQ(arr->ratings.reflection, 255);
  EXPECT_EQ(arr->topics, std::vector<std::string>{"x"});
}

// Errors are matched by substring: a seven-element array, a missing filename, a repeated key and a
// goal that is not a string.
TEST(RecordJson, RefusesMalformedInput) {
  struct Case {
    const char* text;
    const char* error_part;
  } records[] = {
      {R"(["2024-05-01","09:30","t","c",[0,0,0,0,0],null,[]])", "expected struct Record with 8 elements"},
      {R"({"date":"","time":"","content":"","ratings":[0,0,0,0,0]})", "missing field `filename`"},
      {R"({"date":"","date":"","time":"","content":"","ratings":[0,0,0,0,0],"filename":""})", "duplicate field `date`"},
      {R"({"date":"","time":"","content":"","ratings":[0,0,0,0,0],"filename":"","goal":5})", "expected a string"},
  };
  for (const auto& c : records) {
    auto r = json::decode_text<Record>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error();
  }

  struct RatingCase {
    const char* text;
    const char* error_part;
  } ratings[] = {
      {"[1,2,3,4]", "expected struct Ratings with 5 elements"},
      {"[0,0,0,0,256]", "expected u8"},
      {"[0,0,0,0,-1]", "expected u8"},
      {"[0,0,0,0,1.5]", "expected u8"},
      {R"({"initiative":0,"focus":0,"persistence":0,"affect":0})", "missing field `reflection`"},
      {R"({"initiative":0,"initiative":0,"focus":0,"persistence":0,"affect":0,"reflection":0})",
       "duplicate field `initiative`"},
      {"null", "expected struct Ratings"},
      {"\"x\"", "expected struct Ratings"},
  };
  // Each text is also parsed to a value and fed to ratings_from_value, so the text and value paths
  // must refuse the same inputs.
  for (const auto& c : ratings) {
    auto r = read_ratings_json(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error();
    // The text must parse as JSON, so the refusal comes from decoding and not from the parser.
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(ratings_from_value(*parsed));
  }
  // A value built in code decodes the same way, and 255 passes because only the u8 range is
  // checked here.
  EXPECT_EQ(*ratings_from_value(json::Json::array({3, 2, 1, 0, 255})), (Ratings{3, 2, 1, 0, 255}));
}

}  // namespace
}  // namespace tesselog::journal
