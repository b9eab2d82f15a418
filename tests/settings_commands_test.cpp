// The eight settings commands through the command table, on temporary folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "config/config_files.h"
#include "config/toml_format.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The exact compact reply of read_agent_config for a file with no agent settings: every text is
// null, so a patch that omits or nulls all texts reads back as this string.
constexpr const char* kDefaultAgent =
    R"({"useGlobal":false,"model":null,"provider":null,"apiKey":null,"apiBase":null})";
// The defaults both AI-behaviour reads return on a fresh file; key order matters because run
// compares compact dumps byte for byte.
constexpr const char* kDefaultAi =
    R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":4096,)"
    R"("requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})";

// Dereferences the parse result without a check, so the text must be valid JSON; it is only used
// on literals.
Json args(const char* text) { return *json::parse(text); }

// The exact bytes serialize_workspace_config gives for a default config whose only set field is
// the workspace name. Tests compare files against it to show a command wrote defaults and nothing
// else: default_text("demo") for the workspace folder, default_text("") for the global file.
std::string default_text(const std::string& name) {
  config::WorkspaceConfig c;
  c.workspace.name = name;
  return *config::serialize_workspace_config(c);
}

// Permission bits of p, masked to 0777; a failed stat gives 0, so a missing file never matches the
// 0600 the tests expect.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Each test gets a fresh temporary home for the global file and a folder demo_ inside a temporary
// directory. SetUp creates demo_ but not its .system folder, so a test can tell whether a command
// made it.
class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(demo_); }

  // Per-workspace commands take the workspace under "path"; the global commands take no path at
  // all.
  Json path_args() const { return Json{{"path", demo_.string()}}; }
  Json patch_args(const Json& patch) const { return Json{{"path", demo_.string()}, {"patch", patch}}; }
  fs::path config_file() const { return demo_ / ".system" / "config.toml"; }
  fs::path global_file() const { return home_.home() / ".tesselog" / "config.toml"; }

  // Success becomes the compact dump of the reply, so tests compare it with literal strings; a
  // failure passes through as the error.
  Result<std::string> run(const std::string& name, const Json& a) {
    auto r = call(name, a);
    if (!r) return fail(r.error());
    return json::dump_compact(*r);
  }

  TempHome home_;
  TempDir dir_;
  // Initialised from dir_, so dir_ must stay declared above it: members initialise in declaration
  // order.
  fs::path demo_ = dir_.path() / "demo";
};

TEST_F(SettingsCommands, ReadAgentConfigThroughInvokeCreatesDefaultFileOnce) {
  const std::string arg = path_args().dump();
  auto first = run_invoke({"read_agent_config", arg});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, std::string(kDefaultAgent) + "\n");
  for (auto sub : {"goals", "topics", "stats"}) EXPECT_TRUE(fs::is_directory(demo_ / ".system" / sub)) << sub;
  const std::string text = read_file(config_file());
  EXPECT_EQ(text, default_text("demo"));
  EXPECT_EQ(mode_of(config_file()), 0600u);

  auto second = run_invoke({"read_agent_config", arg});
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(read_file(config_file()), text);
  EXPECT_EQ(*run("read_ai_behavior", path_args()), kDefaultAi);
  EXPECT_EQ(read_file(config_file()), text);
}

TEST_F(SettingsCommands, WriteAgentConfigKeepsNonBlankTextsUntrimmed) {
  auto stored =
      run("write_agent_config",
          patch_args(args(R"({"useGlobal":true,"model":" m ","provider":"  ","apiKey":"sk-1","apiBase":"\u3000"})")));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, R"({"useGlobal":true,"model":" m ","provider":null,"apiKey":"sk-1","apiBase":null})");
  auto file = config::read_config_file(config_file());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->agent, (config::AgentSection{true, " m ", std::nullopt, "sk-1", std::nullopt}));
  EXPECT_EQ(file->workspace.name, "demo");
  EXPECT_EQ(*run("read_agent_config", path_args()), *stored);

  // A patch that leaves out or nulls a text removes what was stored.
  auto cleared = run("write_agent_config", patch_args(args(R"({"useGlobal":false,"model":null})")));
  ASSERT_TRUE(cleared) << cleared.error();
  // Both the reply and the file equal the defaults, so nothing of the earlier patch survives.
  EXPECT_EQ(*cleared, kDefaultAgent);
  EXPECT_EQ(read_file(config_file()), default_text("demo"));
}

// Each case must fail with the given message prefix and leave demo_ without .system, so the patch
// is checked before any folder or file is made.
TEST_F(SettingsCommands, MalformedPatchesAreRejectedBeforeAnyIo) {
  struct Case {
    const char* command;
    const char* patch;
    const char* error;
  } cases[] = {
      {"write_agent_config", R"({"model":"m"})",
       "invalid args `patch` for command `write_agent_config`: missing field `useGlobal`"},
      {"write_ai_behavior",
       R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":4096.0,"requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})",
       "invalid args `patch` for command `write_ai_behavior`: invalid type: floating point `4096.0`, expected u64"},
      {"write_ai_behavior",
       R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":-5,"requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,"enableReportAi":true,"enableRecommend":true})",
       "invalid args `patch` for command `write_ai_behavior`: invalid value: integer `-5`, expected u64"},
      {"write_ai_behavior",
       R"({"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,"maxTokens":1,"requestTimeoutSecs":60,"enableOrganize":true,"enableReportAi":true,"enableRecommend":true})",
       "invalid args `patch` for command `write_ai_behavior`: missing field `reportTone`"},
      {"write_ai_behavior", R"([false,0.2,0.5,4096,60,"concise",true,true])",
       "invalid args `patch` for command `write_ai_behavior`: invalid length 8, expected struct AiBehavior with 9 "
       "elements"},
  };
  for (const auto& c : cases) {
    auto r = run(c.command, patch_args(args(c.patch)));
    ASSERT_FALSE(r) << c.patch;
    EXPECT_THAT(r.error().text(), StartsWith(c.error)) << c.patch;
    EXPECT_FALSE(fs::exists(demo_ / ".system")) << c.patch;
  }
  // A global write with no patch key fails the same way and leaves no .tesselog folder in the
  // temporary home.
  auto no_patch = run("write_global_ai_behavior", Json::object());
  ASSERT_FALSE(no_patch);
  EXPECT_EQ(no_patch.error().text(),
            "invalid args `patch` for command `write_global_ai_behavior`: command write_global_ai_behavior missing "
            "required key patch");
  EXPECT_FALSE(fs::exists(home_.home() / ".tesselog"));
}

// The file is read, patched and rewritten: parsed before and after compare equal apart from the ai
// table, while the comment and the [extra] table do not appear in the new text.
TEST_F(SettingsCommands, WriteAiBehaviorStoresValuesAsGivenAndKeepsOtherTables) {
  write_file(config_file(),
             "# a comment that goes away\n[workspace]\nname = \"Mine\"\n[agent]\nmodel = \"m\"\napi_key = \"k\"\n"
             "[diary]\ndefaultRatingsSource = \"self\"\nautoStatAfterSave = false\n[debug]\nenable = true\nport = 1\n"
             "[extra]\nx = 1\n");
  auto before = *config::read_config_file(config_file());
  // The array form gives the nine fields in order (useGlobal, temperatureOrganize,
  // temperatureReport, maxTokens, requestTimeoutSecs, reportTone, then the three enable flags);
  // values such as -1, 7.5, 0 and "" are stored as given.
  auto stored = run("write_ai_behavior", patch_args(args(R"([true,-1,7.5,0,0,"",false,true,false])")));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(
      *stored,
      R"({"useGlobal":true,"temperatureOrganize":-1.0,"temperatureReport":7.5,"maxTokens":0,"requestTimeoutSecs":0,)"
      R"("reportTone":"","enableOrganize":false,"enableReportAi":true,"enableRecommend":false})");
  auto after = *config::read_config_file(config_file());
  before.ai = {true, -1.0, 7.5, 0, 0, "", false, true, false};
  EXPECT_EQ(after, before);
  EXPECT_THAT(read_file(config_file()), ::testing::Not(HasSubstr("extra")));
  EXPECT_EQ(*run("read_ai_behavior", path_args()), *stored);
  EXPECT_EQ(mode_of(config_file()), 0600u);
}

// 9223372036854775808 is 2^63, one above the largest signed 64-bit integer that TOML allows; it
// fits the unsigned maxTokens, so the patch parses, but serializing fails and the file keeps the
// bytes the first read wrote.
TEST_F(SettingsCommands, IntegerBeyondFileRangeFailsAndLeavesFile) {
  ASSERT_TRUE(run("read_ai_behavior", path_args()));
  const std::string text = read_file(config_file());
  auto r = run("write_ai_behavior", patch_args(args(R"([false,0.2,0.5,9223372036854775808,60,"c",true,true,true])")));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("序列化 .system/config.toml 失败: "));
  EXPECT_EQ(read_file(config_file()), text);
}

// "[ai" has no closing bracket, so both files fail to parse. All eight commands must fail with the
// same prefix, must not repeat the key sk-1 from the file in their message, and must leave both
// files untouched.
TEST_F(SettingsCommands, BrokenFilesFailAllEightAndStayByteIdentical) {
  const std::string broken = "[agent]\napi_key = \"sk-1\"\n[ai\nmaxTokens = 1\n";
  write_file(config_file(), broken);
  write_file(global_file(), broken);
  const Json agent = args(R"({"useGlobal":false})");
  const Json ai = args(R"([false,0.2,0.5,4096,60,"concise",true,true,true])");
  const std::pair<const char*, Json> calls[] = {
      {"read_agent_config", path_args()},
      {"write_agent_config", patch_args(agent)},
      {"read_ai_behavior", path_args()},
      {"write_ai_behavior", patch_args(ai)},
      {"read_global_agent_config", Json::object()},
      {"write_global_agent_config", Json{{"patch", agent}}},
      {"read_global_ai_behavior", Json::object()},
      {"write_global_ai_behavior", Json{{"patch", ai}}},
  };
  for (const auto& [name, a] : calls) {
    auto r = run(name, a);
    ASSERT_FALSE(r) << name;
    EXPECT_THAT(r.error().text(), StartsWith("解析 .system/config.toml 失败: ")) << name;
    EXPECT_THAT(r.error().text(), ::testing::Not(HasSubstr("sk-1"))) << name;
  }
  EXPECT_EQ(read_file(config_file()), broken);
  EXPECT_EQ(read_file(global_file()), broken);
}

// A shared or synced workspace may bring any config file; a deeply dotted key
// must give the parse error, not bring the process down.
TEST_F(SettingsCommands, DeeplyDottedConfigFailsWithoutCrashing) {
  // 200000 dotted segments; the command must exit with code 1 and the parse-error prefix rather
  // than end the process, and leave the file as it was.
  std::string deep = "x";
  for (int i = 0; i < 200000; ++i) deep += ".a";
  deep += " = 1\n";
  write_file(config_file(), deep);
  auto r = run_invoke({"read_agent_config", path_args().dump()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, StartsWith("解析 .system/config.toml 失败: "));
  EXPECT_EQ(read_file(config_file()), deep);
}

// A missing folder gives a message naming its full path; a regular file named .system makes
// creating the folders fail.
TEST_F(SettingsCommands, WorkspacePathErrors) {
  auto missing = run("read_agent_config", Json{{"path", (dir_.path() / "nope").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "路径不存在: " + (dir_.path() / "nope").string());

  // `.system` blocked by a file: the folders cannot be made.
  write_file(demo_ / ".system", "x");
  auto blocked = run("read_ai_behavior", path_args());
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().text(), StartsWith("创建 .system 目录失败: "));
}

TEST_F(SettingsCommands, GlobalScopeCreatesItsFileAndNeverFollowsFlags) {
  // The first global read makes the global file with an empty workspace name and mode 0600.
  EXPECT_EQ(*run("read_global_ai_behavior", Json::object()), kDefaultAi);
  EXPECT_EQ(read_file(global_file()), default_text(""));
  EXPECT_EQ(mode_of(global_file()), 0600u);

  auto stored =
      run("write_global_agent_config", Json{{"patch", args(R"({"useGlobal":true,"model":"g","apiKey":"gk"})")}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, R"({"useGlobal":true,"model":"g","provider":null,"apiKey":"gk","apiBase":null})");
  EXPECT_EQ(*run("read_global_agent_config", Json::object()), *stored);

  // The workspace defers, but its own read answers its own table.
  ASSERT_TRUE(run("write_agent_config", patch_args(args(R"({"useGlobal":true,"model":"w"})"))));
  EXPECT_EQ(*run("read_agent_config", path_args()),
            R"({"useGlobal":true,"model":"w","provider":null,"apiKey":null,"apiBase":null})");
}

// With no global file, one write produces the default config with only the three patched fields
// changed, in a single serialization.
TEST_F(SettingsCommands, WriteGlobalWithoutFileWritesDefaultsAndPatchAtOnce) {
  auto stored =
      run("write_global_ai_behavior", Json{{"patch", args(R"([false,0.3,0.5,100,60,"warm",true,true,true])")}});
  ASSERT_TRUE(stored) << stored.error();
  config::WorkspaceConfig expected;
  expected.ai.temperature_organize = 0.3;
  expected.ai.max_tokens = 100;
  expected.ai.report_tone = "warm";
  EXPECT_EQ(read_file(global_file()), *config::serialize_workspace_config(expected));
}

// The page writes the [agent] and [ai] tables of one file at the same moment;
// neither change may be lost.
TEST_F(SettingsCommands, ConcurrentWritesOfTwoTablesBothLand) {
  // Each round runs both writes at once on two threads; the model name and maxTokens are unique to
  // the round, so a write lost to the other shows as a value from an earlier round or the default.
  for (int i = 0; i < 25; ++i) {
    const std::string model = "model-" + std::to_string(i);
    const Json agent = patch_args(Json{{"useGlobal", false}, {"model", model}});
    const Json ai = patch_args(Json::array({false, 0.2, 0.5, 1000 + i, 60, "concise", true, true, true}));
    // Both lambdas capture by reference, which holds because each future is waited on before the
    // round's values go out of scope.
    auto a = std::async(std::launch::async, [&] { return call("write_agent_config", agent); });
    auto b = std::async(std::launch::async, [&] { return call("write_ai_behavior", ai); });
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());
    auto file = config::read_config_file(config_file());
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->agent.model, model) << i;
    EXPECT_EQ(file->ai.max_tokens, static_cast<std::uint64_t>(1000 + i)) << i;
  }
}

}  // namespace
}  // namespace tesselog::testing
