#include "commands/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "commands/dispatch.h"

namespace tesselog::commands {
namespace {

// A test-only command with one required text, one optional flag and one u64.
Command probe_command() {
  return {"probe_command", Mode::Async, [](const Args& a, Context&) -> Result<Json> {
            auto root = a.required<std::string>("root");
            auto flag = a.optional<bool>("skipClearDraft");
            auto n = a.required<std::uint64_t>("maxTokens");
            return Json{{"root", root}, {"flag", flag ? Json(*flag) : Json()}, {"n", n}};
          }};
}

TEST(Args, RejectionTexts) {
  Context ctx;
  const auto cmd = probe_command();
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({})", "invalid args `root` for command `probe_command`: command probe_command missing required key root"},
      {R"([])", "invalid args `root` for command `probe_command`: command probe_command missing required key root"},
      {R"(null)", "invalid args `root` for command `probe_command`: command probe_command missing required key root"},
      {R"({"root":5,"maxTokens":1})",
       "invalid args `root` for command `probe_command`: invalid type: integer `5`, expected a string"},
      {R"({"root":"r","skipClearDraft":"yes","maxTokens":1})",
       "invalid args `skipClearDraft` for command `probe_command`: invalid type: string \"yes\", expected a boolean"},
      {R"({"root":"r","maxTokens":4096.0})",
       "invalid args `maxTokens` for command `probe_command`: invalid type: floating point `4096.0`, expected u64"},
      {R"({"root":"r","maxTokens":-1})",
       "invalid args `maxTokens` for command `probe_command`: invalid value: integer `-1`, expected u64"},
      {R"({"root":"r"})",
       "invalid args `maxTokens` for command `probe_command`: command probe_command missing required key maxTokens"},
  };
  for (const auto& c : cases) {
    auto r = run_command(cmd, *json::parse(c.args), ctx);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.error) << c.args;
  }
}

TEST(Args, OptionalNullIsAbsentAndUnknownKeysAreIgnored) {
  Context ctx;
  auto r = run_command(probe_command(), *json::parse(R"({"root":"r","skipClearDraft":null,"maxTokens":7,"x":[1]})"), ctx);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump_compact(*r), R"({"root":"r","flag":null,"n":7})");
}

TEST(RunCommand, StrayExceptionBecomesRejection) {
  Context ctx;
  Command boom{"boom_command", Mode::Sync, [](const Args&, Context&) -> Result<Json> {
                 throw std::runtime_error("bad");
               }};
  auto r = run_command(boom, Json::object(), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "command boom_command failed: bad");
}

TEST(Dispatch, AppInfoIsSynchronousAndIgnoresArguments) {
  auto ctx = std::make_shared<Context>();
  for (const char* args : {"{}", R"({"a":1,"b":[true]})"}) {
    std::optional<Result<Json>> got;
    ASSERT_TRUE(dispatch_command("cmd_get_app_info", *json::parse(args), [&](Result<Json> r) { got = r; }, ctx));
    ASSERT_TRUE(got.has_value());  // answered before dispatch returned
    EXPECT_EQ(json::dump_compact(**got),
              R"({"description":"AI 赋能的工作完成日志与效能笔记系统","name":"Tesselog","version":"0.1.5"})");
  }
}

TEST(Dispatch, UnknownNameIsNotHandledAndNotAnswered) {
  auto ctx = std::make_shared<Context>();
  bool answered = false;
  EXPECT_FALSE(dispatch_command("Cmd_get_app_info", Json::object(), [&](Result<Json>) { answered = true; }, ctx));
  EXPECT_FALSE(dispatch_command("plugin:window|close", Json::object(), [&](Result<Json>) { answered = true; }, ctx));
  EXPECT_FALSE(answered);
  EXPECT_EQ(not_found_text("x y"), "Command x y not found");
}

TEST(Dispatch, TableNamesAreUniqueSnakeCase) {
  std::set<std::string> seen;
  for (const auto& c : command_table()) {
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 27u) << c.name;
    EXPECT_EQ(c.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace tesselog::commands
