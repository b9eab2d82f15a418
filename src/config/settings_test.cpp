/*
 * Checks the JSON readers, the blank filtering of agent texts and the two JSON output forms,
 * without touching any file. Each test builds values in memory and runs them through
 * deserialize_*, agent_section_from or the *_json and serialize functions. It then compares the
 * results with expected records or with exact compact text. The reader tests pin down both
 * accepted forms, object and positional array, and the error fragments given for rejected inputs.
 */
#include "config/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace tesselog::config {
namespace {

using ::testing::HasSubstr;

// Every literal in these tests is valid JSON, so only the settings readers can fail.
json::Json parse(const char* text) { return *json::parse(text); }

TEST(AgentConfigJson, ReadForms) {
  auto full =
      deserialize_agent_config(parse(R"({"apiBase":"b","useGlobal":true,"model":"m","x":1,"use_global":false})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (AgentConfig{true, "m", std::nullopt, std::nullopt, "b"}));

  // A null reads as absent, but an empty apiKey stays an empty string, because blank filtering
  // happens only in agent_section_from.
  auto nulls = deserialize_agent_config(parse(R"({"useGlobal":false,"model":null,"apiKey":""})"));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(*nulls, (AgentConfig{false, std::nullopt, std::nullopt, "", std::nullopt}));

  auto array = deserialize_agent_config(parse(R"([true,"m",null,"k",null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (AgentConfig{true, "m", std::nullopt, "k", std::nullopt}));

  // Each of these is rejected: no useGlobal, only the snake_case spelling, a string for the flag,
  // a number for a text, a duplicated key, arrays of four or six values, and a bare string.
  for (const char* bad : {R"({"model":"m"})", R"({"use_global":true})", R"({"useGlobal":"true"})",
                          R"({"useGlobal":true,"model":5})", R"({"useGlobal":true,"useGlobal":false})",
                          R"([true,"m",null,"k"])", R"([true,"m",null,"k",null,null])", R"("x")"}) {
    EXPECT_FALSE(deserialize_agent_config(parse(bad))) << bad;
  }
}

TEST(AiBehaviorJson, ReadForms) {
  auto obj = deserialize_ai_behavior(parse(
      R"({"enableRecommend":false,"useGlobal":true,"temperatureOrganize":1,"temperatureReport":-0.5,)"
      R"("maxTokens":0,"requestTimeoutSecs":18446744073709551615,"reportTone":"","enableOrganize":true,"enableReportAi":false})"));
  ASSERT_TRUE(obj) << obj.error();
  EXPECT_EQ(*obj, (AiBehavior{true, 1.0, -0.5, 0, 18446744073709551615ULL, "", true, false, false}));

  // These nine positional values equal a default-constructed AiBehavior.
  auto nine = deserialize_ai_behavior(parse(R"([false,0.2,0.5,4096,60,"concise",true,true,true])"));
  ASSERT_TRUE(nine) << nine.error();
  EXPECT_EQ(*nine, AiBehavior{});

  auto eight = deserialize_ai_behavior(parse(R"([false,0.2,0.5,4096,60,"concise",true,true])"));
  ASSERT_FALSE(eight);
  EXPECT_THAT(eight.error().text(), HasSubstr("struct AiBehavior with 9 elements"));

  // base holds the other eight keys and ends with a comma, so each case appends one last member
  // and the closing brace.
  const char* base = R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"requestTimeoutSecs":60,)"
                     R"("reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true,)";
  struct Case {
    const char* max_tokens;
    const char* error;
  } cases[] = {
      {R"("maxTokens":4096.0})", "invalid type: floating point `4096.0`, expected u64"},
      {R"("maxTokens":4e3})", "invalid type: floating point `4000.0`, expected u64"},
      {R"("maxTokens":-1})", "invalid value: integer `-1`, expected u64"},
      {R"("maxTokens":"4096"})", "invalid type: string \"4096\", expected u64"},
      {R"("other":1})", "missing field `maxTokens`"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(base) + c.max_tokens;
    auto r = deserialize_ai_behavior(parse(text.c_str()));
    ASSERT_FALSE(r) << text;
    // The check matches by substring against the reader's own wording; 4e3 is reported as the
    // float 4000.0.
    EXPECT_THAT(r.error().text(), HasSubstr(c.error)) << text;
  }
}

TEST(AgentSectionFrom, KeepsOnlyNonBlankTextsUntrimmed) {
  // Two spaces, and U+3000 with a tab and a newline, are blank and dropped. " m " keeps its
  // spaces, and nullopt stays nullopt.
  const AgentSection s = agent_section_from({true, "  ", " m ", "\u3000\t\n", std::nullopt});
  EXPECT_EQ(s, (AgentSection{true, std::nullopt, " m ", std::nullopt, std::nullopt}));
  EXPECT_EQ(agent_config_view(s), (AgentConfig{true, std::nullopt, " m ", std::nullopt, std::nullopt}));
}

TEST(SettingsJson, ReplyFormsInFieldOrderBridgeFormsSorted) {
  const AgentConfig agent{false, "m", std::nullopt, "k", "b"};
  // The reply form keeps field order and writes the absent provider as null.
  EXPECT_EQ(json::dump_compact(agent_config_json(agent)),
            R"({"useGlobal":false,"model":"m","provider":null,"apiKey":"k","apiBase":"b"})");
  // The bridge form holds the same members, sorted by key bytes.
  EXPECT_EQ(json::dump_compact(*serialize_agent_config(agent)),
            R"({"apiBase":"b","apiKey":"k","model":"m","provider":null,"useGlobal":false})");

  AiBehavior ai;
  // An infinite temperature must become null in both forms, while the other fields keep their
  // defaults.
  ai.temperature_report = std::numeric_limits<double>::infinity();
  EXPECT_EQ(
      json::dump_compact(ai_behavior_json(ai)),
      R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":null,"maxTokens":4096,)"
      R"("requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})");
  EXPECT_EQ(
      json::dump_compact(*ai_behavior_to_json(ai)),
      R"({"enableOrganize":true,"enableRecommend":true,"enableReportAi":true,"maxTokens":4096,"reportTone":"concise",)"
      R"("requestTimeoutSecs":60,"temperatureOrganize":0.2,"temperatureReport":null,"useGlobal":false})");
  // A failed Result passes through ai_behavior_to_json with its error text unchanged, byte for
  // byte.
  auto failed = ai_behavior_to_json(Result<AiBehavior>(fail(ErrorCode::Corrupt, "读取 .system/config.toml 失败: x")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "读取 .system/config.toml 失败: x");
}

}  // namespace
}  // namespace tesselog::config
