// The page's list of commands (ui/src/lib/commands.json) against the core: every
// command the page calls exists, and the keys the page sends cover every key the
// command requires; every shell operation it calls is granted.
//
// A command's required keys are found by asking it: called with a key missing,
// it rejects with "... missing required key {key}" before its body runs. Each
// key found is then given a harmless value of a shape the command accepts, until
// the command takes all of its arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "shell_core/plugin_router.h"
#include "support/test_support.h"

namespace tesselog {
namespace {

using json::Json;
using testing::TempDir;
using testing::TempHome;

Json page_list() {
  std::ifstream in(TESSELOG_UI_COMMANDS);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = json::parse(text);
  EXPECT_TRUE(doc.has_value()) << TESSELOG_UI_COMMANDS;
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

TEST(UiCommandsContract, EveryPageCommandExistsAndGetsItsRequiredKeys) {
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

  const Json list = page_list();
  ASSERT_TRUE(list.contains("commands"));
  ASSERT_GT(list["commands"].size(), 0u);
  for (const auto& [name, keys] : list["commands"].items()) {
    SCOPED_TRACE(name);
    const commands::Command* command = shell::find_command(name);
    if (!command) {
      ADD_FAILURE() << "the page calls " << name << ", which the core does not have";
      continue;
    }
    std::set<std::string> sent;
    for (const auto& k : keys) sent.insert(k.get<std::string>());

    Json args = Json::object();
    for (int step = 0; step < 16; ++step) {
      auto r = commands::run_command(*command, args, ctx);
      const std::string key = missing_key(r);
      if (key.empty()) break;  // every required key is taken
      if (!sent.contains(key) || args.contains(key)) {
        ADD_FAILURE() << name << " requires `" << key << "`, which the page does not send";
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
      // this way, and the page sends this one.
      if (!taken) break;
    }
  }
}

TEST(UiCommandsContract, EveryShellOperationOfThePageIsGranted) {
  const Json list = page_list();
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
