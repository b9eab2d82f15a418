/*
 * Tests for reading model replies into task records and writing records back out as JSON.
 * strip_code_fences runs first, and the parse_* functions then read its result as JSON. The tests
 * cover which fence forms are removed, which key spellings and array forms each record accepts,
 * and the exact error texts with their line and column. They also pin the key order that to_json
 * writes.
 */
#include "llm/reply.h"

#include <gtest/gtest.h>

namespace tesselog::llm {
namespace {

// Only an outer fence is removed: a trailing fence goes even without an opening one, while text
// before an opening fence keeps that fence in place. Unicode white space such as U+3000 is
// trimmed, and tilde fences are left untouched.
TEST(StripCodeFences, Forms) {
  EXPECT_EQ(strip_code_fences("```json\n{\"a\":1}\n```"), "{\"a\":1}");
  EXPECT_EQ(strip_code_fences("  ```{\"a\":1}```  "), "{\"a\":1}");
  EXPECT_EQ(strip_code_fences("{\"a\":1}```"), "{\"a\":1}");
  EXPECT_EQ(strip_code_fences("```"), "");
  EXPECT_EQ(strip_code_fences("Here:\n```json\n{}\n```"), "Here:\n```json\n{}");
  EXPECT_EQ(strip_code_fences("\u3000{}\u3000"), "{}");
  EXPECT_EQ(strip_code_fences("~~~\n{}\n~~~"), "~~~\n{}\n~~~");
}

// A fenced reply parses, with the omitted note and sections left empty. Sections also come as
// two-element arrays such as ["t","c"].
TEST(ParseLlmJson, ReportInsightAndYearlySummary) {
  auto fenced = parse_report_insight("```json\n{\"pattern\":\"p\",\"suggestion\":\"s\"}\n```");
  ASSERT_TRUE(fenced.has_value()) << fenced.error();
  EXPECT_EQ(*fenced, (ReportInsight{"p", "s", "", {}}));
  auto one_line = parse_report_insight("```{\"pattern\":\"p\",\"suggestion\":\"s\",\"sections\":[[\"t\",\"c\"]]}```");
  ASSERT_TRUE(one_line.has_value()) << one_line.error();
  EXPECT_EQ(one_line->sections, (std::vector<ReportSection>{{"t", "c"}}));

  // Array form, read by position: period, overview, sections, suggestion. The trailing fields that
  // are left out keep their defaults, so from_ai stays false.
  auto yearly = parse_yearly_summary(R"(["2025","o",[],"s"])");
  ASSERT_TRUE(yearly.has_value()) << yearly.error();
  EXPECT_EQ(yearly->period, "2025");
  EXPECT_FALSE(yearly->from_ai);
}

// Each reply must fail with exactly this text, position included, so a change in the JSON reader's
// messages shows up here.
TEST(ParseLlmJson, ErrorTexts) {
  struct Case {
    std::string reply;
    std::string error;
  };
  using P = Result<ReportInsight> (*)(std::string_view);
  const std::vector<std::pair<P, Case>> insight = {
      {parse_report_insight, {"Sure! Here it is:\n```json\n{}\n```", "expected value at line 1 column 1"}},
      {parse_report_insight, {"", "EOF while parsing a value at line 1 column 1"}},
      {parse_report_insight, {"{\"pattern\":\"p\",\"suggestion\":\"s\"} thanks", "trailing characters at line 1 column 35"}},
      {parse_report_insight, {"{\"pattern\":\"a\",\"pattern\":\"b\",\"suggestion\":\"s\"}", "duplicate field `pattern` at line 1 column 28"}},
      {parse_report_insight, {"{\"pattern\":\"a\"}", "missing field `suggestion` at line 1 column 15"}},
      {parse_report_insight, {"{\"pattern\":1,\"suggestion\":\"s\"}", "invalid type: integer `1`, expected a string at line 1 column 13"}},
      {parse_report_insight, {"null", "invalid type: null, expected struct ReportInsight at line 1 column 4"}},
  };
  for (const auto& [parse, c] : insight) {
    auto r = parse(c.reply);
    ASSERT_FALSE(r.has_value()) << c.reply;
    EXPECT_EQ(r.error().text(), c.error) << c.reply;
  }
  auto yearly = parse_yearly_summary(R"(["2025","o"])");
  ASSERT_FALSE(yearly.has_value());
  EXPECT_EQ(yearly.error().text(), "invalid length 3, expected struct YearlySummary with 6 elements at line 1 column 12");
  // The array form of ReportInsight takes four elements; a fifth reads as trailing characters.
  auto too_long = parse_report_insight(R"(["p","s","",[],"extra"])");
  ASSERT_FALSE(too_long.has_value());
  EXPECT_TRUE(too_long.error().message.starts_with("trailing characters")) << too_long.error();
  // Topic candidates must be a bare array, not an object that wraps one.
  auto wrapped = parse_topic_candidates(R"({"topics":[{"name":"n","reason":"r"}]})");
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_TRUE(wrapped.error().message.starts_with("invalid type: map, expected a sequence")) << wrapped.error();
  // A nesting depth of 200 brackets is refused before any record is built.
  auto deep = parse_extraction(std::string(200, '[') + std::string(200, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_TRUE(deep.error().message.starts_with("recursion limit exceeded")) << deep.error();
}

TEST(ParseLlmJson, OrganizeResultAndRatings) {
  // A null goal becomes nullopt, and an absent ratings object leaves every rating empty.
  auto example = parse_organize_result(
      R"({"title":"t","content":"c","goal":null,"suggestedGoal":"g","topics":["a","b"]})");
  ASSERT_TRUE(example.has_value()) << example.error();
  EXPECT_EQ(*example, (OrganizeResult{"t", "c", {}, std::nullopt, "g", {"a", "b"}}));

  // A rating may be null or absent; either way it stays empty.
  auto rated = parse_organize_result(R"({"title":"t","content":"c","ratings":{"focus":3,"affect":null}})");
  ASSERT_TRUE(rated.has_value()) << rated.error();
  EXPECT_EQ(rated->ratings.focus, 3);
  EXPECT_FALSE(rated->ratings.affect);
  EXPECT_FALSE(rated->ratings.initiative);

  // Ratings must be integers from 0 to 255: a fraction, 300 and -1 are all rejected, and so is a
  // null ratings object, unlike a null goal.
  for (auto [ratings, error] : {std::pair{"{\"focus\":3.5}", "invalid type: floating point `3.5`, expected u8"},
                                std::pair{"{\"focus\":300}", "invalid value: integer `300`, expected u8"},
                                std::pair{"{\"focus\":-1}", "invalid value: integer `-1`, expected u8"},
                                std::pair{"null", "invalid type: null, expected struct OrganizeRatings"}}) {
    auto r = parse_organize_result(std::string(R"({"title":"t","content":"c","ratings":)") + ratings + "}");
    ASSERT_FALSE(r.has_value()) << ratings;
    EXPECT_TRUE(r.error().message.starts_with(error)) << r.error();
  }
}

TEST(ParseLlmJson, ListRecordsTakeExactKeys) {
  // The snake_case key "topic_name" is not the record's key, so it is ignored and the topic stays
  // empty. The confidence 0.8 is read as a float.
  auto classify = parse_classify_suggestions(R"([{"filename":"f.md","topic_name":"x","confidence":0.8}])");
  ASSERT_TRUE(classify.has_value()) << classify.error();
  EXPECT_EQ(classify->at(0), (ClassifySuggestion{"f.md", "", 0.8f, ""}));

  // Here the same snake_case key leaves the required topicName missing, and the parse fails.
  auto goal = parse_topic_goal_suggestions(R"([{"topic_name":"x"}])");
  ASSERT_FALSE(goal.has_value());
  EXPECT_TRUE(goal.error().message.starts_with("missing field `topicName`")) << goal.error();

  // A null date and an absent date both leave it empty.
  auto drafts = parse_record_drafts(R"([{"title":"t","content":"c","date":null},{"title":"t","content":"c"}])");
  ASSERT_TRUE(drafts.has_value()) << drafts.error();
  EXPECT_FALSE(drafts->at(0).date);
  // A confidence written as a string is refused rather than converted.
  auto bad_confidence = parse_record_drafts(R"([{"title":"t","content":"c","confidence":"0.5"}])");
  ASSERT_FALSE(bad_confidence.has_value());
  EXPECT_TRUE(bad_confidence.error().message.starts_with("invalid type: string \"0.5\", expected f32"))
      << bad_confidence.error();

  // A topic candidate needs its reason, while a name candidate ignores unknown keys such as
  // "extra" and leaves its reason empty.
  EXPECT_FALSE(parse_topic_candidates(R"([{"name":"n"}])").has_value());
  auto named = parse_topic_name_candidates(R"([{"name":"n","extra":{"anything":[1,2]}}])");
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(named->at(0), (TopicNameCandidate{"n", ""}));
  auto empty = parse_goal_candidates("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // Entities accept both the array form ["A"] and the object form; a missing type becomes empty.
  auto extraction = parse_extraction(R"({"entities":[["A"],{"name":"B","type":"t"}],"relationships":[["A","B","r"]]})");
  ASSERT_TRUE(extraction.has_value()) << extraction.error();
  EXPECT_EQ(extraction->entities, (std::vector<RawEntity>{{"A", ""}, {"B", "t"}}));
  EXPECT_EQ(extraction->relationships.at(0).relation, "r");
}

TEST(ReplyRecords, WriteTheirKeysInOrder) {
  // Keys are written in camelCase in a fixed order, and 0.8f is written back as 0.8.
  EXPECT_EQ(json::dump_compact(to_json(ClassifySuggestion{"f", "t", 0.8f, "r"})),
            R"({"filename":"f","topicName":"t","confidence":0.8,"reason":"r"})");
  // All five rating keys are always written, with null for unset ones, and the ratings come before
  // goal.
  EXPECT_EQ(json::dump_compact(to_json(OrganizeResult{"t", "c", {.focus = 3}, std::nullopt, "g", {"a"}})),
            R"({"title":"t","content":"c","ratings":{"initiative":null,"focus":3,"persistence":null,"affect":null,"reflection":null},"goal":null,"suggestedGoal":"g","topics":["a"]})");
}

}  // namespace
}  // namespace tesselog::llm
