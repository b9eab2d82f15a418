/*
 * Tests of the configuration files, the resolvers and the debug-server switch, run in a scratch
 * folder that holds a workspace `demo` and a home folder. The fixture opens `demo` as a command
 * would and keeps it in this thread's scope, so the resolvers find it by its root and may create
 * its file there. Environment reads go through a map that the tests edit, with only HOME set at
 * the start. The debug tests add a log sink in front of each case, so every case compares exactly
 * the lines that case logged.
 */
#include "config/config_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "config/debug_settings.h"
#include "config/resolve.h"
#include "config/toml_format.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/env.h"
#include "util/log.h"

namespace tesselog::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Reads in binary mode, so the comparisons see the file's exact bytes, comments and newlines
// included.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes the parent folders first, then replaces any existing file; the tests also use it to put a
// file where a folder is expected.
void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A scratch folder with a workspace `demo` and a home folder, and an environment
// lookup that sees only the variables the test sets.
class ConfigFilesTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the template in place, inside tmpl's own buffer; the ASSERT
  // stops the test before any path is used if it fails.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tesselog-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    scratch_ = tmpl;
    demo_ = scratch_ / "demo";
    home_ = scratch_ / "home";
    fs::create_directories(demo_);
    fs::create_directories(home_);
    // Opened as a command opens its workspace, and in scope on this thread.
    auto opened = storage::OpenedWorkspace::open(demo_, storage::real_disk());
    ASSERT_TRUE(opened);
    // Held for the whole test: the resolvers create a missing workspace file only through a
    // workspace in scope, and one test clears this to show that nothing is then made.
    held_ = storage::WorkspaceScope(*opened);
    // USERPROFILE is left unset, so the global file is home_/.tesselog/config.toml until a test
    // changes the map.
    vars_["HOME"] = home_.string();
    // The lookup captures this and reads vars_, so TearDown must remove it before the fixture is
    // destroyed.
    env::set_lookup_for_testing([this](std::string_view name) -> std::optional<std::string> {
      auto it = vars_.find(std::string(name));
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    });
  }
  void TearDown() override {
    env::set_lookup_for_testing(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown.
    fs::remove_all(scratch_, ec);
  }

  fs::path global_file() const { return home_ / ".tesselog" / "config.toml"; }
  const std::shared_ptr<const storage::OpenedWorkspace>& demo() const { return held_.workspace(); }

  fs::path scratch_, demo_, home_;
  std::map<std::string, std::string> vars_;
  storage::WorkspaceScope held_;
};

// Traced by the loop over relative_path(): "/a/../b" gives the parts a, .., b and keeps b;
// "/tmp/.." ends on ".." and gives "workspace"; "/tmp/demo/" ends with an empty part, which is
// skipped; "" has no parts at all.
TEST(WorkspaceDefaultName, LastComponentOrWorkspace) {
  struct Case {
    const char* root;
    const char* name;
  } cases[] = {
      {"/tmp/demo", "demo"}, {"/tmp/demo/", "demo"},      {"/tmp/demo/.", "demo"},      {"demo", "demo"},
      {"/", "workspace"},    {"", "workspace"},           {".", "workspace"},           {"/tmp/..", "workspace"},
      {"/a/../b", "b"},      {"/tmp/工作 区", "工作 区"}, {"/tmp/bad\xff", "workspace"}};
  for (const auto& c : cases) EXPECT_EQ(workspace_default_name(c.root), c.name) << c.root;
}

// An empty USERPROFILE counts as unset, and a HOME that is not valid UTF-8 falls through to ".",
// the same result as no HOME at all.
TEST_F(ConfigFilesTest, GlobalConfigPathPrefersUserprofileThenHomeThenCwd) {
  EXPECT_EQ(global_config_path(), home_ / ".tesselog" / "config.toml");
  vars_["USERPROFILE"] = "/up";
  EXPECT_EQ(global_config_path(), fs::path("/up/.tesselog/config.toml"));
  vars_["USERPROFILE"] = "";
  EXPECT_EQ(global_config_path(), home_ / ".tesselog" / "config.toml");
  vars_["HOME"] = "bad\xff";
  EXPECT_EQ(global_config_path(), fs::path("./.tesselog/config.toml"));
  vars_.erase("HOME");
  EXPECT_EQ(global_config_path(), fs::path("./.tesselog/config.toml"));
}

// The unlocked overload finds no file, takes the workspace's lock and creates the defaults, named
// after the folder; OwnerOnly gives mode 0600.
TEST_F(ConfigFilesTest, LoadWorkspaceConfigCreatesFileOnceOwnerOnly) {
  auto c = load_workspace_config(demo());
  ASSERT_TRUE(c) << c.error();
  WorkspaceConfig expected;
  expected.workspace.name = "demo";
  EXPECT_EQ(*c, expected);
  for (auto sub : {"goals", "topics", "stats"}) EXPECT_TRUE(fs::is_directory(demo_ / ".system" / sub)) << sub;
  const fs::path file = storage::config_path(demo_);
  EXPECT_EQ(slurp(file), *serialize_workspace_config(expected));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An existing file is read, never replaced, also when its name differs.
  put(file, "[workspace]\nname = \"other\"\n# comment\n");
  // The name "ignored" is never used because the file exists, and the unchanged bytes, comment
  // included, show that the file was not rewritten.
  auto again = load_or_init_workspace_config(storage::lock_workspace(demo()), "ignored");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->workspace.name, "other");
  EXPECT_EQ(slurp(file), "[workspace]\nname = \"other\"\n# comment\n");
}

// A missing file and bad UTF-8 both fail in read_config_text and get the read prefix; only
// well-formed text that fails to parse gets the parse prefix, and the file is left as it was.
TEST_F(ConfigFilesTest, ReadErrors) {
  auto missing = read_config_file(demo_ / "nope.toml");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), StartsWith("读取 .system/config.toml 失败: "));

  put(storage::config_path(demo_), "[workspace]\nname = \"\xff\"\n");
  auto not_utf8 = load_workspace_config(demo());
  ASSERT_FALSE(not_utf8);
  EXPECT_THAT(not_utf8.error().text(), StartsWith("读取 .system/config.toml 失败: "));

  put(storage::config_path(demo_), "[ai\n");
  auto broken = load_workspace_config(demo());
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().text(), StartsWith("解析 .system/config.toml 失败: "));
  EXPECT_EQ(slurp(storage::config_path(demo_)), "[ai\n");
}

TEST_F(ConfigFilesTest, WriteConfigFileCreatesFoldersOwnerOnly) {
  WorkspaceConfig c;
  c.agent.api_key = "k";
  // No .tesselog folder exists yet, so this also checks that missing folders are created.
  ASSERT_TRUE(write_config_file(global_file(), c));
  EXPECT_EQ(*read_config_file(global_file()), c);
  struct stat st {};
  ASSERT_EQ(::stat(global_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A value the serializer refuses: write_config_file returns that error before any write, so the
  // file on disk is not touched.
  c.ai.max_tokens = ~0ULL;
  auto too_big = write_config_file(global_file(), c);
  ASSERT_FALSE(too_big);
  EXPECT_THAT(too_big.error().text(), StartsWith("序列化 .system/config.toml 失败: "));
}

TEST_F(ConfigFilesTest, EnsureGlobalConfigPathFailsWhenFolderCannotBeMade) {
  // A plain file where the folder should be makes make_folders fail.
  put(home_ / ".tesselog", "a file in the way");
  auto r = ensure_global_config_path();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("创建全局配置目录失败: "));
}

// ---- resolvers ----

TEST_F(ConfigFilesTest, ResolversOnBareWorkspaceGiveDefaultsAndCreateItsFile) {
  // The first call finds no workspace file, so resolve() takes its own table and creates the file
  // through the workspace in scope; later calls only read it. No table defers, so the global
  // folder is never made.
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});
  const std::string created = slurp(storage::config_path(demo_));
  WorkspaceConfig expected;
  expected.workspace.name = "demo";
  EXPECT_EQ(created, *serialize_workspace_config(expected));
  EXPECT_EQ(resolve_agent_config(demo_), AgentSection{});
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});
  EXPECT_EQ(slurp(storage::config_path(demo_)), created);
  EXPECT_FALSE(fs::exists(home_ / ".tesselog"));
}

// Without the workspace its command opened at hand, nothing opens the path again to
// make a missing file: the resolvers read a file that is there and make none, and a
// load is refused.
TEST_F(ConfigFilesTest, WithoutTheOpenedWorkspaceNoFileIsMade) {
  // With nothing in scope, load_opened_workspace_config reads the path, gets NotFound, logs a
  // warning and leaves the resolvers on the defaults.
  held_ = storage::WorkspaceScope();
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});
  EXPECT_EQ(resolve_agent_config(demo_), AgentSection{});
  EXPECT_FALSE(fs::exists(storage::config_path(demo_)));
  // A null workspace is refused before any path is touched.
  auto none = load_workspace_config(std::shared_ptr<const storage::OpenedWorkspace>());
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().text(), StartsWith("读取 .system/config.toml 失败: "));
  EXPECT_FALSE(fs::exists(storage::config_path(demo_)));

  put(storage::config_path(demo_), "[ai]\nmaxTokens = 111\n");
  EXPECT_EQ(resolve_ai_behavior(demo_).max_tokens, 111u);
}

TEST_F(ConfigFilesTest, ResolversFollowEachFlagOnItsOwn) {
  // useGlobal in [ai] calls ensure_global_config_path, which creates the folder but not the file;
  // the failed read then gives the defaults.
  put(storage::config_path(demo_), "[agent]\nmodel = \"local-model\"\n[ai]\nuseGlobal = true\nmaxTokens = 111\n");
  // Deferring without a global file: the defaults, not the workspace's 111.
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});
  EXPECT_TRUE(fs::is_directory(home_ / ".tesselog"));
  EXPECT_FALSE(fs::exists(global_file()));

  put(global_file(), "[agent]\nmodel = \"global-model\"\n[ai]\nmaxTokens = 222\nuseGlobal = true\n");
  const AiSection ai = resolve_ai_behavior(demo_);
  EXPECT_EQ(ai.max_tokens, 222u);
  // The global file is read once; its own useGlobal is not followed.
  EXPECT_TRUE(ai.use_global);  // carried along, not followed further
  EXPECT_EQ(resolve_agent_config(demo_).model, std::string("local-model"));

  // Now only [agent] defers; the workspace has no [ai] table, so its useGlobal is false and the
  // workspace's default [ai] is used.
  put(storage::config_path(demo_), "[agent]\nuse_global = true\nmodel = \"local-model\"\n");
  EXPECT_EQ(resolve_agent_config(demo_).model, std::string("global-model"));
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});

  put(global_file(), "not toml");
  EXPECT_EQ(resolve_agent_config(demo_), AgentSection{});
}

// A model set up globally reaches every workspace that never set up one of its own;
// a workspace with any agent setting of its own keeps its table.
TEST_F(ConfigFilesTest, AgentOfAWorkspaceWithoutSettingsOfItsOwnIsTheGlobalOne) {
  // "file as created" sets nothing, so the global table wins; "broken file" fails both resolve()
  // and the follow-up read, so from_workspace stays true with the defaults.
  put(global_file(), "[agent]\nmodel = \"global-model\"\napi_key = \"gk\"\n");
  struct Case {
    std::string name;
    std::optional<std::string> workspace_file;  // none: no file yet
    std::optional<std::string> model;
    bool from_workspace;
  };
  const std::vector<Case> cases = {
      {"new workspace, no file yet", std::nullopt, "global-model", false},
      {"file as created, [agent] without settings", "[workspace]\nname = \"demo\"\n[agent]\nuse_global = false\n",
       "global-model", false},
      {"own model", "[agent]\nmodel = \"local-model\"\n", "local-model", true},
      {"own provider only", "[agent]\nprovider = \"openai\"\n", std::nullopt, true},
      {"own empty model", "[agent]\nmodel = \"\"\n", "", true},
      {"broken file keeps the defaults", "[agent]\nmodel = 3\n", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, because the first case's resolve() creates the file itself.
    fs::remove(storage::config_path(demo_));
    if (c.workspace_file) put(storage::config_path(demo_), *c.workspace_file);
    const ResolvedAgent r = resolve_agent_config_with_origin(demo_);
    EXPECT_EQ(r.agent.model, c.model);
    EXPECT_EQ(r.from_workspace, c.from_workspace);
    EXPECT_EQ(resolve_agent_config(demo_).model, c.model);
  }
  // The behaviour table is not inherited this way: a new workspace's file holds all of it.
  fs::remove(storage::config_path(demo_));
  put(global_file(), "[ai]\nmaxTokens = 222\n");
  // A new workspace's file holds a full [ai] table with useGlobal false, so the global 222 is
  // never read.
  EXPECT_EQ(resolve_ai_behavior(demo_).max_tokens, 4096u);
}

TEST_F(ConfigFilesTest, ResolversFallBackOnBrokenWorkspaceFileAndLeaveIt) {
  // A type mismatch fails the parse; the resolvers fall back and do not rewrite the file.
  put(storage::config_path(demo_), "[ai]\nmaxTokens = \"x\"\n");
  EXPECT_EQ(resolve_ai_behavior(demo_), AiSection{});
  EXPECT_EQ(resolve_agent_config(demo_), AgentSection{});
  EXPECT_EQ(slurp(storage::config_path(demo_)), "[ai]\nmaxTokens = \"x\"\n");
}

// ---- debug server switch ----

class DebugServerSettingsTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    reset_log();
  }
  void TearDown() override {
    // The sink goes before the base TearDown, which clears the environment and the scratch folder.
    log::remove_sink(sink_);
    ConfigFilesTest::TearDown();
  }
  // A fresh capture of "level|target|message" lines.
  void reset_log() {
    // A new sink for each case, so lines() returns only what that case logged.
    if (sink_) log::remove_sink(sink_);
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    // Each captured line reads level|logger name|message, which is what the expected strings spell
    // out.
    sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>("%l|%n|%v", spdlog::pattern_time_type::utc, ""));
    log::add_sink(sink_);
  }
  std::vector<std::string> lines() { return sink_->last_formatted(); }

  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// The variable is lower-cased but not trimmed: "TRUE" logs as "true", " 1" is not recognized, an
// invalid byte becomes U+FFFD, and İ lowers to i plus a combining dot, so "ÀİTRUE" is not "true".
// A recognized value forces the default port even when the file sets 9000, while an unrecognized
// one falls through to the file. A file port of 0 also means the default.
TEST_F(DebugServerSettingsTest, EnvironmentTable) {
  struct Case {
    std::optional<std::string> env;
    const char* file;  // global file content, or null for none
    DebugServerSettings expected;
    const char* log;  // the one expected line, or null for none
  } cases[] = {
      {"TRUE",
       "[debug]\nport = 9000\n",
       {9881, true},
       "info|tesselog_lib::config|[debug-config] TESSELOG_DEBUG_SERVER=true; forcing debug server ON"},
      {"1",
       nullptr,
       {9881, true},
       "info|tesselog_lib::config|[debug-config] TESSELOG_DEBUG_SERVER=1; forcing debug server ON"},
      {"False",
       "[debug]\nenable = true\n",
       {9881, false},
       "info|tesselog_lib::config|[debug-config] TESSELOG_DEBUG_SERVER=false; forcing debug server OFF"},
      {"0",
       nullptr,
       {9881, false},
       "info|tesselog_lib::config|[debug-config] TESSELOG_DEBUG_SERVER=0; forcing debug server OFF"},
      {"yes",
       "[debug]\nenable = true\nport = 9000\n",
       {9000, true},
       "warning|tesselog_lib::config|[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER=yes"},
      {" 1",
       nullptr,
       {9881, false},
       "warning|tesselog_lib::config|[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER= 1"},
      {"",
       nullptr,
       {9881, false},
       "warning|tesselog_lib::config|[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER="},
      {"TRUE\xff",
       nullptr,
       {9881, false},
       "warning|tesselog_lib::config|[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER=true\xEF\xBF\xBD"},
      {"ÀİTRUE",
       nullptr,
       {9881, false},
       "warning|tesselog_lib::config|[debug-config] ignoring unrecognized TESSELOG_DEBUG_SERVER=ài\xCC\x87true"},
      {std::nullopt, "[debug]\nenable = true\nport = 0\n", {9881, true}, nullptr},
      {std::nullopt, "[debug]\nenable = true\nport = 1234\n", {1234, true}, nullptr},
      {std::nullopt, "[ai]\nmaxTokens = 1\n", {9881, false}, nullptr},
      {std::nullopt, nullptr, {9881, false}, nullptr},
  };
  for (const auto& c : cases) {
    reset_log();
    if (c.env) {
      vars_["TESSELOG_DEBUG_SERVER"] = *c.env;
    } else {
      vars_.erase("TESSELOG_DEBUG_SERVER");
    }
    std::error_code ec;
    // The error_code form, because in many cases there is no file to remove.
    fs::remove(global_file(), ec);
    if (c.file) put(global_file(), c.file);
    EXPECT_EQ(debug_server_settings(), c.expected) << c.env.value_or("(unset)") << " / " << (c.file ? c.file : "-");
    std::vector<std::string> expected_lines;
    if (c.log) expected_lines.push_back(c.log);
    EXPECT_EQ(lines(), expected_lines) << c.env.value_or("(unset)");
  }
}

TEST_F(DebugServerSettingsTest, UnreadableOrInvalidGlobalFileIsOffWithWarningThatHidesTheKey) {
  // The unclosed string makes the parse fail; the warning carries the parse error, which must not
  // contain the key's value.
  put(global_file(), "[agent]\napi_key = \"sk-SECRET42\n[debug]\nenable = true\n");
  EXPECT_EQ(debug_server_settings(), (DebugServerSettings{9881, false}));
  auto logged = lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], StartsWith("warning|tesselog_lib::config|[debug-config] failed to parse " +
                                    global_file().string() + ": 解析 .system/config.toml 失败: "));
  EXPECT_THAT(logged[0], Not(HasSubstr("SECRET")));

  // Bad UTF-8 now fails at the read, which gives a second warning; the ring buffer still holds the
  // first one, hence size 2.
  put(global_file(), "[agent]\napi_key = \"sk-SECRET42\xff\"\n");
  EXPECT_EQ(debug_server_settings(), (DebugServerSettings{9881, false}));
  logged = lines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[1], StartsWith("warning|tesselog_lib::config|[debug-config] failed to read " +
                                    global_file().string() + ": "));
  EXPECT_THAT(logged[1], Not(HasSubstr("SECRET")));

  // A folder in place of the file: not a regular file, so silently off.
  fs::remove(global_file());
  // A folder fails the is_file check before any read, so nothing new is logged.
  fs::create_directories(global_file());
  EXPECT_EQ(debug_server_settings(), (DebugServerSettings{9881, false}));
  EXPECT_EQ(lines().size(), 2u);
}

}  // namespace
}  // namespace tesselog::config
