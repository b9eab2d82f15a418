// The command contract the page imports (ui/src/lib/commands.json, written from
// the table by the command_contract tool, which checks it is current) against the
// commands themselves: the keys each entry lists cover every key the command
// requires, and each command's answer to a call shows no key the entry leaves out.
// Every shell operation the page calls (ui/src/lib/plugins.json) is granted.
//
// A command's required keys are found by asking it: called with a key missing,
// it rejects with "... missing required key {key}" before its body runs. Each
// key found is then given a harmless value of a shape the command accepts, until
// the command takes all of its arguments. (A key asked for but not listed makes
// the call fail on its own: commands::Args refuses it.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "shell_core/plugin_router.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace tesselog {
namespace {

using json::Json;
using testing::TempDir;
using testing::TempHome;

Json page_file(const char* path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = json::parse(text);
  EXPECT_TRUE(doc.has_value()) << path;
  return doc ? *doc : Json::object();
}

// The key a rejection names as missing, or "" for any other answer.
std::string missing_key(const Result<Json>& r) {
  static const std::regex missing(R"(missing required key (\S+)$)");
  std::smatch m;
  if (r || !std::regex_search(r.error().message, m, missing)) return "";
  return m[1];
}

bool shape_refused(const Result<Json>& r, const std::string& key) {
  return !r && r.error().message.starts_with("invalid args `" + key + "`") && missing_key(r).empty();
}

TEST(UiCommandsContract, EveryCommandListsItsRequiredKeys) {
  TempHome home;
  TempDir cwd;
  // The update check must not reach out: send it to a closed local port.
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  const std::string nowhere = (cwd.path() / "no-such-workspace").string();
  // Values tried for a key, in turn; texts point at a folder that does not exist,
  // so a command that gets this far stops at its workspace check.
  const std::vector<Json> samples = {Json(nowhere), Json(0), Json(false), Json::array(), Json::object()};
  commands::Context ctx;

  const Json list = page_file(TESSELOG_UI_COMMANDS);
  ASSERT_TRUE(list.contains("commands"));
  ASSERT_EQ(list["commands"].size(), shell::command_table().size());
  for (const auto& [name, entry] : list["commands"].items()) {
    SCOPED_TRACE(name);
    const commands::Command* command = shell::find_command(name);
    if (!command) {
      ADD_FAILURE() << "the contract lists " << name << ", which the core does not have";
      continue;
    }
    std::set<std::string> sent;
    for (const auto& k : entry["args"]) sent.insert(k.get<std::string>());
    EXPECT_EQ(sent, std::set<std::string>(command->keys.begin(), command->keys.end()));

    Json args = Json::object();
    for (int step = 0; step < 16; ++step) {
      auto r = commands::run_command(*command, args, ctx);
      const std::string key = missing_key(r);
      if (key.empty()) break;  // every required key is taken
      if (!sent.contains(key) || args.contains(key)) {
        ADD_FAILURE() << name << " requires `" << key << "`, which the contract does not list";
        break;
      }
      bool taken = false;
      for (const auto& sample : samples) {
        args[key] = sample;
        if (!shape_refused(commands::run_command(*command, args, ctx), key)) {
          taken = true;
          break;
        }
      }
      // A key only a full object satisfies: the keys after it cannot be probed
      // this way, and the contract lists this one.
      if (!taken) break;
    }
    // Arguments taken: what is left is the command's own answer, never a key
    // the entry leaves out.
    const auto r = commands::run_command(*command, args, ctx);
    if (!r) {
      EXPECT_EQ(r.error().message.find("which its table entry does not list"), std::string::npos) << r.error().message;
    }
  }
}

TEST(UiCommandsContract, EveryShellOperationOfThePageIsGranted) {
  const Json list = page_file(TESSELOG_UI_PLUGINS);
  ASSERT_TRUE(list.contains("plugins"));
  for (const auto& [name, keys] : list["plugins"].items()) {
    EXPECT_TRUE(shell::is_granted(name)) << name;
  }
}

TEST(UiCommandsContract, ARequiredKeyThePageLeavesOutIsFound) {
  // The probe itself: open_workspace without `path` names the key.
  commands::Context ctx;
  auto r = commands::run_command(*shell::find_command("open_workspace"), Json::object(), ctx);
  EXPECT_EQ(missing_key(r), "path");
}

}  // namespace
}  // namespace tesselog
