// The page's list of commands (ui/src/lib/commands.json) against the core: every
// command the page calls exists, and the keys the page sends cover every key the
// command requires; every shell operation it calls is granted. And the table's own
// list of each command's keys against the keys the command asks for.
//
// A command's required keys are found by asking it: called with a key missing,
// it rejects with "... missing required key {key}" before its body runs. Each
// key found is then given a harmless value of a shape the command accepts, until
// the command takes all of its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <span>
#include <utility>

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

// A private home and working folder, and no update check reaching out, while the
// probes below run commands.
class ProbeEnvironment {
 public:
  ProbeEnvironment() {
    // The update check must not reach out: send it to a closed local port.
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  }
  // Values tried for a key, in turn; texts point at a folder that does not exist,
  // so a command that gets this far stops at its workspace check.
  std::vector<Json> samples() const {
    return {Json((cwd_.path() / "no-such-workspace").string()), Json(0), Json(false), Json::array(), Json::object()};
  }

 private:
  TempHome home_;
  TempDir cwd_;
};

// What asking a command found: the keys it requires, in the order it asked for
// them; every key it looked up; whether it took all of its arguments.
struct Probe {
  std::vector<std::string> required;
  std::set<std::string> read;
  bool complete = false;
};

// Calls the command with no arguments, then gives each key it names as missing a
// harmless value of a shape it accepts, until it takes all of its arguments.
Probe probe(const commands::Command& command, const std::vector<Json>& samples) {
  commands::Context ctx;
  Probe found;
  Json args = Json::object();
  auto run = [&] {
    std::vector<std::string> keys;
    auto r = commands::run_command(command, args, ctx, &keys);
    found.read.insert(keys.begin(), keys.end());
    return r;
  };
  for (int step = 0; step < 16; ++step) {
    const std::string key = missing_key(run());
    if (key.empty()) {
      found.complete = true;  // every required key is taken
      break;
    }
    if (args.contains(key)) break;
    found.required.push_back(key);
    bool taken = false;
    for (const auto& sample : samples) {
      args[key] = sample;
      if (!shape_refused(run(), key)) {
        taken = true;
        break;
      }
    }
    // A key only a full object satisfies: the keys after it cannot be probed this way.
    if (!taken) break;
  }
  return found;
}

TEST(UiCommandsContract, EveryPageCommandExistsAndGetsItsRequiredKeys) {
  ProbeEnvironment env;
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
    for (const auto& key : probe(*command, env.samples()).required) {
      if (!sent.contains(key)) ADD_FAILURE() << name << " requires `" << key << "`, which the page does not send";
    }
  }
}

// The keys each entry of the table names (what `tesselog_invoke --list` prints) are
// the keys its command asks for: the required ones in the order it asks, and the
// optional ones among those it looks up.
TEST(CommandTable, EveryEntryNamesTheKeysItsCommandReads) {
  ProbeEnvironment env;
  for (const auto& command : shell::command_table()) {
    SCOPED_TRACE(command.name);
    const Probe found = probe(command, env.samples());
    std::set<std::string> optional;
    if (found.complete) {
      for (const auto& key : found.read) {
        if (std::find(found.required.begin(), found.required.end(), key) == found.required.end()) optional.insert(key);
      }
    }
    const std::set<std::string> named_optional(command.keys.optional.begin(), command.keys.optional.end());
    std::string should_be = "{.required = {";
    for (size_t i = 0; i < found.required.size(); ++i) should_be += (i ? ", \"" : "\"") + found.required[i] + "\"";
    should_be += "}, .optional = {";
    bool first = true;
    for (const auto& key : optional) should_be += (std::exchange(first, false) ? "\"" : ", \"") + key + "\"";
    should_be += "}}";
    if (found.complete) {
      EXPECT_EQ(command.keys.required, found.required) << command.name << " should name " << should_be;
      EXPECT_EQ(named_optional, optional) << command.name << " should name " << should_be;
    } else {
      // A key the probe cannot satisfy hides the keys after it: those it found are named.
      for (const auto& key : found.read) {
        const bool named = std::ranges::find(command.keys.required, key) != command.keys.required.end() ||
                           named_optional.contains(key);
        EXPECT_TRUE(named) << command.name << " reads `" << key << "`, which its entry does not name";
      }
      EXPECT_TRUE(std::ranges::equal(
          found.required,
          std::span(command.keys.required).first(std::min(found.required.size(), command.keys.required.size()))))
          << command.name << " should begin its required keys with " << should_be;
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
