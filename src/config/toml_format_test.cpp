/*
 * Tests for the workspace TOML writer and reader. serialize_workspace_config must give a fixed
 * text for the defaults and write floats that read back as floats. It must refuse integers above
 * the signed 64-bit range and invalid UTF-8, and escape strings so that no value can add a key or
 * a table. parse_workspace_config must fill absent tables and keys with defaults and ignore
 * unknown keys. It must reject wrong types, out-of-range numbers and over-deep dotted keys with a
 * message giving the key and a line, and never quote file content. Most cases serialize, parse the
 * text back and compare the result with the starting WorkspaceConfig.
 */
#include "config/toml_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tesselog::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The exact text written for a default WorkspaceConfig named "demo": five tables in this order, a
// blank line between tables, and no agent string lines, since those are absent by default.
constexpr std::string_view kDemoText =
    "[workspace]\n"
    "name = \"demo\"\n"
    "\n"
    "[agent]\n"
    "use_global = false\n"
    "\n"
    "[ai]\n"
    "useGlobal = false\n"
    "temperatureOrganize = 0.2\n"
    "temperatureReport = 0.5\n"
    "maxTokens = 4096\n"
    "requestTimeoutSecs = 60\n"
    "reportTone = \"concise\"\n"
    "enableOrganize = true\n"
    "enableReportAi = true\n"
    "enableRecommend = true\n"
    "\n"
    "[diary]\n"
    "defaultRatingsSource = \"ai\"\n"
    "autoStatAfterSave = true\n"
    "\n"
    "[debug]\n"
    "enable = false\n"
    "port = 9881\n";

// Compares the whole output byte for byte and then round-trips it, so any change of key order,
// spacing or number form fails here.
TEST(SerializeWorkspaceConfig, DefaultsForWorkspaceNamedDemo) {
  WorkspaceConfig c;
  c.workspace.name = "demo";
  auto text = serialize_workspace_config(c);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kDemoText);
  auto back = parse_workspace_config(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
}

// Fields in order are use_global, model, provider, api_key, api_base. The nullopt provider gets no
// line, while the empty model still writes `model = ""`; the lines written follow the order model,
// api_key, api_base.
TEST(SerializeWorkspaceConfig, AgentStringsInOrderAbsentOnesLeftOutEmptyOnesKept) {
  WorkspaceConfig c;
  c.agent = {true, "", std::nullopt, "k", "http://h"};
  auto text = serialize_workspace_config(c);
  ASSERT_TRUE(text) << text.error();
  EXPECT_THAT(
      *text, HasSubstr("[agent]\nuse_global = true\nmodel = \"\"\napi_key = \"k\"\napi_base = \"http://h\"\n\n[ai]\n"));
  auto back = parse_workspace_config(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->agent, c.agent);
}

// A float must keep a fraction or an exponent so the reader does not take it as an integer: 1.0 is
// written "1.0", not "1". 0.1 + 0.2 gets 17 significant digits so it reads back as the same
// double, and infinities use TOML's inf and -inf.
TEST(SerializeWorkspaceConfig, FloatsAlwaysReadBackAsFloats) {
  struct Case {
    double value;
    const char* written;
  } cases[] = {{1.0, "1.0"},
               {7.5, "7.5"},
               {-1.0, "-1.0"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1e20, "1e+20"},
               {2.5e-7, "2.5e-07"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) {
    WorkspaceConfig cfg;
    cfg.ai.temperature_report = c.value;
    auto text = serialize_workspace_config(cfg);
    ASSERT_TRUE(text) << text.error();
    EXPECT_THAT(*text, HasSubstr("temperatureReport = " + std::string(c.written) + "\n"));
    auto back = parse_workspace_config(*text);
    ASSERT_TRUE(back) << c.written << ": " << back.error();
    EXPECT_EQ(back->ai.temperature_report, c.value);
  }
  // NaN never equals itself, so it is checked with isnan after the round trip rather than with
  // EXPECT_EQ.
  WorkspaceConfig nan;
  nan.ai.temperature_organize = std::numeric_limits<double>::quiet_NaN();
  auto back = parse_workspace_config(*serialize_workspace_config(nan));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(std::isnan(back->ai.temperature_organize));
}

// TOML integers are signed 64-bit while these fields are unsigned. 2^63 - 1 writes and reads back;
// 2^63 fails with the serialize-failure prefix and the key name.
TEST(SerializeWorkspaceConfig, IntegersBeyondTomlRangeFail) {
  WorkspaceConfig c;
  c.ai.max_tokens = 9223372036854775807ULL;
  auto ok = serialize_workspace_config(c);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(parse_workspace_config(*ok)->ai.max_tokens, 9223372036854775807ULL);

  c.ai.max_tokens = 9223372036854775808ULL;
  auto too_big = serialize_workspace_config(c);
  ASSERT_FALSE(too_big);
  EXPECT_THAT(too_big.error().text(), StartsWith("序列化 .system/config.toml 失败: "));
  EXPECT_THAT(too_big.error().text(), HasSubstr("maxTokens"));

  // max_tokens goes back to a valid value, so the failure can only come from request_timeout_secs
  // at the uint64 maximum.
  c.ai.max_tokens = 1;
  c.ai.request_timeout_secs = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(serialize_workspace_config(c));
}

// Outside text (the settings page, the debug bridge) must never add a key or a
// table: an unescaped quote would let a model name set `api_base`.
TEST(SerializeWorkspaceConfig, HostileStringsRoundTripWithoutAddingKeysOrTables) {
  // Each string tries to close the quote, start a new line, open a table header, or pass control
  // bytes, escapes or TOML's literal and multi-line quotes.
  const std::string hostile[] = {
      "gpt-4o\"\napi_base = \"http://other.host",
      "a\\\"b\\",
      "line1\nline2\r\n",
      "api_base = \"x\"",
      "[debug]",
      "x\"\n[debug]\nenable = true\n#",
      "tab\tbell\x07nul-less\x01\x1f del\x7f",
      "'''literal''' \"\"\"multi\"\"\"",
      "模型 \u3000 ok",
      "\\u0041 stays text",
  };
  for (const auto& s : hostile) {
    WorkspaceConfig c;
    c.workspace.name = s;
    c.agent.model = s;
    c.agent.provider = s;
    c.agent.api_key = s;
    c.ai.report_tone = s;
    c.diary.default_ratings_source = s;
    auto text = serialize_workspace_config(c);
    ASSERT_TRUE(text) << text.error();
    auto back = parse_workspace_config(*text);
    ASSERT_TRUE(back) << s << ": " << back.error();
    EXPECT_EQ(*back, c) << s;  // api_base still absent, [debug] still the defaults
    // Counts on the raw text: a header is a '[' at the start of a line, and each line ends in
    // '\n', so an injected key or table would raise one of the counts.
    std::size_t headers = 0, lines = 0;
    for (std::size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '\n') ++lines;
      if ((i == 0 || (*text)[i - 1] == '\n') && (*text)[i] == '[') ++headers;
    }
    // Five headers: workspace, agent, ai, diary and debug.
    EXPECT_EQ(headers, 5u) << s;
    // The default lines plus model, provider and api_key, and nothing else.
    EXPECT_EQ(lines, static_cast<std::size_t>(std::count(kDemoText.begin(), kDemoText.end(), '\n')) + 3) << s;
  }
}

TEST(TomlBasicString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(toml_basic_string(""), "\"\"");
  EXPECT_EQ(toml_basic_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(toml_basic_string("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  // Built with an explicit length of 4 so the leading NUL is part of the input instead of ending
  // the literal.
  EXPECT_EQ(toml_basic_string(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001F\\u007F\"");
  EXPECT_EQ(toml_basic_string("中文 é"), "\"中文 é\"");
}

// 0xFF never occurs in UTF-8, so a model name holding it makes the writer fail instead of writing
// the file.
TEST(SerializeWorkspaceConfig, InvalidUtf8Fails) {
  WorkspaceConfig c;
  c.agent.model = std::string("bad\xff");
  auto r = serialize_workspace_config(c);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("序列化 .system/config.toml 失败: "));
}

// Empty text, a comment only, empty tables, an unknown table and an unknown key in a known table
// all give exactly the defaults. The single key afterwards changes only its own field.
TEST(ParseWorkspaceConfig, MissingTablesAndKeysTakeDefaults) {
  const WorkspaceConfig defaults;
  for (const char* text : {"", "\n# only a comment\n", "[ai]\n[agent]\n", "[other]\nx = 1\n[ai]\nfoo = \"bar\"\n"}) {
    auto c = parse_workspace_config(text);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, defaults) << text;
  }
  auto only = parse_workspace_config("[ai]\nmaxTokens = 1000\n");
  ASSERT_TRUE(only);
  WorkspaceConfig expected;
  expected.ai.max_tokens = 1000;
  EXPECT_EQ(*only, expected);
}

// Values at the edges of what is taken: an integer for a float field, a negative temperature, zero
// tokens, a timeout of 2^63 - 1, port 65535, and any tone or ratings source. A key spelled as in
// another table is ignored, not refused.
TEST(ParseWorkspaceConfig, AcceptedValues) {
  auto c = parse_workspace_config(
      "[workspace]\nname = \"\"\n"
      "[agent]\nuse_global = true\nmodel = \"\"\nuseGlobal = false\n"
      "[ai]\nuse_global = true\ntemperatureOrganize = 1\ntemperatureReport = -2.5\nmaxTokens = 0\n"
      "requestTimeoutSecs = 9223372036854775807\nreportTone = \"anything\"\nenableRecommend = false\n"
      "[diary]\ndefaultRatingsSource = \"self\"\n"
      "[debug]\nenable = true\nport = 65535\n");
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->agent.use_global);            // `useGlobal` is unknown in [agent]
  EXPECT_EQ(c->agent.model, std::string(""));  // present and empty, not absent
  EXPECT_FALSE(c->agent.provider);
  EXPECT_FALSE(c->ai.use_global);  // `use_global` is unknown in [ai]
  EXPECT_EQ(c->ai.temperature_organize, 1.0);
  EXPECT_EQ(c->ai.temperature_report, -2.5);
  EXPECT_EQ(c->ai.max_tokens, 0u);
  EXPECT_EQ(c->ai.request_timeout_secs, 9223372036854775807ULL);
  EXPECT_EQ(c->ai.report_tone, "anything");
  EXPECT_FALSE(c->ai.enable_recommend);
  EXPECT_TRUE(c->ai.enable_organize);
  EXPECT_EQ(c->diary.default_ratings_source, "self");
  EXPECT_EQ(c->debug, (DebugSection{true, 65535}));

  // A top-level inline table and a dotted key reach the same fields as table headers do.
  auto inline_table = parse_workspace_config("agent = { model = \"m\" }\nai.maxTokens = 5\n");
  ASSERT_TRUE(inline_table) << inline_table.error();
  EXPECT_EQ(inline_table->agent.model, std::string("m"));
  EXPECT_EQ(inline_table->ai.max_tokens, 5u);
}

// Each input must fail with the parse-failure prefix and a line, and must name the dotted key
// path. A table name holding a non-table names its section struct instead, and a duplicate names
// the key or table repeated.
TEST(ParseWorkspaceConfig, Errors) {
  struct Case {
    const char* text;
    const char* names;  // what the message must mention
  } cases[] = {
      {"[ai]\nmaxTokens = -1\n", "ai.maxTokens"},
      {"[ai]\nmaxTokens = 1.5\n", "ai.maxTokens"},
      {"[ai]\nrequestTimeoutSecs = \"60\"\n", "ai.requestTimeoutSecs"},
      {"[ai]\ntemperatureReport = \"0.5\"\n", "ai.temperatureReport"},
      {"[ai]\nenableOrganize = \"yes\"\n", "ai.enableOrganize"},
      {"[debug]\nport = 70000\n", "debug.port"},
      {"[debug]\nport = -1\n", "debug.port"},
      {"[agent]\nmodel = 5\n", "agent.model"},
      {"[agent]\nuse_global = 1\n", "agent.use_global"},
      {"[workspace]\nname = [\"a\"]\n", "workspace.name"},
      {"[diary]\nautoStatAfterSave = 1979-05-27\n", "diary.autoStatAfterSave"},
      {"workspace = 5\n", "struct WorkspaceSection"},
      {"agent = \"x\"\n", "struct AgentSection"},
      {"ai = [1]\n", "struct AiSection"},
      {"[[diary]]\n", "struct DiarySection"},
      {"debug = true\n", "struct DebugSection"},
      {"[agent]\nmodel = \"a\"\nmodel = \"b\"\n", "model"},
      {"[ai]\n[ai]\n", "ai"},
      {"[agent\n", "line 1"},
      {"[ai]\nmaxTokens = 99999999999999999999\n", "line 2"},
  };
  for (const auto& c : cases) {
    auto r = parse_workspace_config(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_THAT(r.error().text(), StartsWith("解析 .system/config.toml 失败: ")) << c.text;
    EXPECT_THAT(r.error().text(), HasSubstr(c.names)) << c.text;
    EXPECT_THAT(r.error().text(), HasSubstr("line ")) << c.text;
  }
}

// Concatenates `part` n times; the reserve avoids repeated regrowth for the 200000-fold keys
// below.
std::string repeat(std::string_view part, std::size_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(part);
  return out;
}

// A config file is outside input (a workspace may come from anywhere): keys
// dotted deeply enough to overflow the stack in the TOML reader are refused.
TEST(ParseWorkspaceConfig, DeeplyDottedKeysAreRefusedNotACrash) {
  // The first four put 200001 parts into a key, a table header, an array-of-tables header and an
  // inline table. The last has a 601-part header and a 402-part key, 1003 in all, against 501 +
  // 501 = 1002 in the accepted case below.
  const std::string deep[] = {
      "x" + repeat(".a", 200000) + " = 1\n",
      "[x" + repeat(".a", 200000) + "]\n",
      "[[x" + repeat(".a", 200000) + "]]\n",
      "y = { " + repeat("a.", 200000) + "b = 1 }\n",
      "[ai]\nmaxTokens = 1\n[t" + repeat(".a", 600) + "]\nk" + repeat(".b", 401) + " = 1\n",
  };
  for (const auto& text : deep) {
    auto r = parse_workspace_config(text);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text(), StartsWith("解析 .system/config.toml 失败: "));
    EXPECT_THAT(r.error().text(), HasSubstr("line "));
  }

  // At the limit, with arrays nested as deep as the reader allows: still read.
  const std::string at_limit = "[t" + repeat(".a", 500) + "]\nk" + repeat(".b", 500) + " = 1\nn = " +
                               repeat("[", 250) + repeat("]", 250) + "\n[ai]\nmaxTokens = 7\n";
  auto ok = parse_workspace_config(at_limit);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->ai.max_tokens, 7u);

  // Dots inside strings and comments are no keys: any text round-trips.
  WorkspaceConfig c;
  // Dots, quotes and apostrophes inside values, and a comment of 5000 dots, must not count as key
  // parts.
  c.ai.report_tone = repeat(".", 5000);
  c.agent.model = repeat("a.'\"b", 3000);
  auto text = serialize_workspace_config(c);
  ASSERT_TRUE(text) << text.error();
  auto back = parse_workspace_config(*text + "# " + repeat(".", 5000) + "\n");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, c);
  // The newline right after ''' is dropped, and a literal multi-line string may end with two extra
  // apostrophes kept in the value, so ''''' yields the dots then "\n''". In the basic multi-line
  // string each \" becomes a plain quote.
  auto raw = parse_workspace_config("[ai]\nreportTone = '''\n" + repeat(".", 3000) + "\n'''''\n" +
                                    "[diary]\ndefaultRatingsSource = \"\"\"" + repeat(".\\\"", 3000) + "\"\"\"\n");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->ai.report_tone, repeat(".", 3000) + "\n''");
  EXPECT_EQ(raw->diary.default_ratings_source, repeat(".\"", 3000));
}

// Parse errors reach the log; they must not carry a value of the file.
TEST(ParseWorkspaceConfig, ErrorsDoNotQuoteFileContent) {
  // Each input puts the marker text or a digit run in a value or key, broken in a different way:
  // bare, unterminated, bad escape, trailing text, wrong type, too large, bad hex, array, inline
  // table, duplicate value and duplicate key.
  const char* cases[] = {
      "[agent]\napi_key = sk-SECRET42\n",
      "[agent]\napi_key = \"sk-SECRET42\n",
      "[agent]\napi_key = \"sk-SECRET42\\q\"\n",
      "[agent]\napi_key = \"sk-SECRET42\" SECRET42\n",
      "[agent]\napi_key = 'sk-SECRET42\n",
      "[agent]\napi_key = \"\"\"sk-SECRET42",
      "[agent]\napi_key = 4242424242424242\n",
      "[agent]\napi_key = 42424242424242424242424242\n",
      "[agent]\napi_key = 0xSECRET42\n",
      "[agent]\napi_key = [\"sk-SECRET42\"]\n",
      "[agent]\napi_key = { v = \"sk-SECRET42\" }\n",
      "[agent]\napi_key = \"sk-SECRET42\"\napi_key = \"sk-SECRET42\"\n",
      "[agent]\nsk-SECRET42 = 1\nsk-SECRET42 = 2\n",
  };
  for (const char* text : cases) {
    auto r = parse_workspace_config(text);
    ASSERT_FALSE(r) << text;
    EXPECT_THAT(r.error().text(), Not(HasSubstr("SECRET"))) << r.error();
    EXPECT_THAT(r.error().text(), Not(HasSubstr("4242"))) << r.error();
  }
}

}  // namespace
}  // namespace tesselog::config
