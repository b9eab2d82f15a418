#include "commands/command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <chrono>
#include <future>
#include <thread>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"

namespace tesselog::commands {
namespace {

// A test-only command with one required text, one optional flag and one u64.
Command probe_command() {
  return {"probe_command", Mode::Async, {"root", "skipClearDraft", "maxTokens"},
          [](const Args& a, Context&) -> Result<Json> {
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
    EXPECT_EQ(r.error().text(), c.error) << c.args;
  }
}

TEST(Args, OptionalNullIsAbsentAndUnknownKeysAreIgnored) {
  Context ctx;
  auto r = run_command(probe_command(), *json::parse(R"({"root":"r","skipClearDraft":null,"maxTokens":7,"x":[1]})"), ctx);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::dump_compact(*r), R"({"root":"r","flag":null,"n":7})");
}

// A handler that asks for a key its entry leaves out is refused whatever it is
// sent, so a table that forgot a key is caught by the first call.
TEST(Args, AKeyTheEntryDoesNotListIsAFault) {
  Context ctx;
  const Command undeclared{"undeclared_command", Mode::Sync, {"root"}, [](const Args& a, Context&) -> Result<Json> {
                             (void)a.required<std::string>("root");
                             return Json(a.optional<bool>("flag").has_value());
                           }};
  for (const char* args : {R"({"root":"r"})", R"({"root":"r","flag":true})"}) {
    auto r = run_command(undeclared, *json::parse(args), ctx);
    ASSERT_FALSE(r) << args;
    EXPECT_EQ(r.error().text(), "command undeclared_command failed: takes `flag`, which its table entry does not list");
  }
}

TEST(RunCommand, StrayExceptionBecomesRejection) {
  Context ctx;
  Command boom{"boom_command", Mode::Sync, {}, [](const Args&, Context&) -> Result<Json> {
                 throw std::runtime_error("bad");
               }};
  auto r = run_command(boom, Json::object(), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "command boom_command failed: bad");
}

TEST(Dispatch, AppInfoIsSynchronousAndIgnoresArguments) {
  auto ctx = std::make_shared<Context>();
  for (const char* args : {"{}", R"({"a":1,"b":[true]})"}) {
    std::optional<Result<Json>> got;
    ASSERT_TRUE(shell::dispatch_command("cmd_get_app_info", *json::parse(args), [&](Result<Json> r) { got = r; }, ctx));
    ASSERT_TRUE(got.has_value());  // answered before dispatch returned
    EXPECT_EQ(json::dump_compact(**got),
              R"({"description":"AI 赋能的工作完成日志与效能笔记系统","name":"Tesselog","version":"0.1.5"})");
  }
}

TEST(Dispatch, UnknownNameIsNotHandledAndNotAnswered) {
  auto ctx = std::make_shared<Context>();
  bool answered = false;
  EXPECT_FALSE(shell::dispatch_command("Cmd_get_app_info", Json::object(), [&](Result<Json>) { answered = true; }, ctx));
  EXPECT_FALSE(shell::dispatch_command("plugin:window|close", Json::object(), [&](Result<Json>) { answered = true; }, ctx));
  EXPECT_FALSE(answered);
  EXPECT_EQ(not_found_text("x y"), "Command x y not found");
}

// Each answer of a test call, in the order they arrived.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> got;

  Reply reply(std::string tag) {
    return [this, tag](Result<Json> r) {
      std::lock_guard lock(mutex);
      got.push_back(tag + ":" + (r ? json::dump_compact(*r) : r.error().message));
      changed.notify_all();
    };
  }
  // Waits (bounded) until `n` answers arrived; answers them.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; });
    return got;
  }
};

std::shared_ptr<Context> context_with(Workers::Starter start, Workers::Sizes sizes = Workers::machine_sizes()) {
  auto ctx = std::make_shared<Context>();
  ctx->workers = Workers::create(std::move(start), sizes);
  return ctx;
}

void cannot_start(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A slow asynchronous call must not hold up the next one: the slow command waits
// until the fast one has answered, which only works when both run at once.
TEST(Dispatch, ASlowAsyncCommandDoesNotHoldUpAnother) {
  auto ctx = std::make_shared<Context>();
  std::promise<void> fast_answered;
  auto gate = fast_answered.get_future().share();
  Command slow{"slow_command", Mode::Async, {}, [gate](const Args&, Context&) -> Result<Json> {
                 // Bounded: with a dispatcher that runs calls one after another the
                 // gate never opens, and the order of the answers shows it.
                 if (gate.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail(ErrorCode::Internal, "gate closed");
                 return Json("slow");
               }};
  Command fast{"fast_command", Mode::Async, {}, [](const Args&, Context&) -> Result<Json> { return Json("fast"); }};
  Answers answers;
  start_command(slow, Json::object(), answers.reply("slow"), ctx);
  start_command(fast, Json::object(), [&](Result<Json> r) {
    answers.reply("fast")(std::move(r));
    fast_answered.set_value();
  }, ctx);
  EXPECT_EQ(answers.wait_for(2), (std::vector<std::string>{"fast:\"fast\"", "slow:\"slow\""}));
  EXPECT_TRUE(ctx->workers->drain(std::chrono::seconds(30)));
}

// A command that waits on a remote service runs on its own lane: with one thread
// in each lane, a remote run that waits does not keep a quick call from answering.
TEST(Dispatch, ARemoteCommandLeavesTheQuickLaneFree) {
  auto ctx = context_with(Workers::start_detached, {1, 1});
  std::promise<void> fast_answered;
  auto gate = fast_answered.get_future().share();
  Command remote{"remote_command", Mode::Remote, {}, [gate](const Args&, Context&) -> Result<Json> {
                   if (gate.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return fail(ErrorCode::Internal, "gate closed");
                   return Json("remote");
                 }};
  Command fast{"fast_command", Mode::Async, {}, [](const Args&, Context&) -> Result<Json> { return Json("fast"); }};
  Answers answers;
  start_command(remote, Json::object(), answers.reply("remote"), ctx);
  start_command(fast, Json::object(), [&](Result<Json> r) {
    answers.reply("fast")(std::move(r));
    fast_answered.set_value();
  }, ctx);
  EXPECT_EQ(answers.wait_for(2), (std::vector<std::string>{"fast:\"fast\"", "remote:\"remote\""}));
  EXPECT_TRUE(ctx->workers->drain(std::chrono::seconds(30)));
}

// A worker that cannot be started, or a program that is closing, still answers
// the call: with a rejection that says why.
TEST(Dispatch, EveryCallIsAnsweredWhenNoWorkerCanRun) {
  Answers answers;
  auto ctx = context_with(cannot_start);
  ASSERT_TRUE(shell::dispatch_command("list_todos", Json{{"root", "/nowhere"}}, answers.reply("a"), ctx));
  auto closing = std::make_shared<Context>();
  closing->workers->close();
  ASSERT_TRUE(shell::dispatch_command("list_todos", Json{{"root", "/nowhere"}}, answers.reply("b"), closing));
  // Synchronous commands need no worker.
  ASSERT_TRUE(shell::dispatch_command("cmd_get_app_info", Json::object(), answers.reply("c"), ctx));
  auto got = answers.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].starts_with("a:command list_todos failed: cannot start a worker thread: ")) << got[0];
  EXPECT_EQ(got[1], "b:command list_todos failed: the program is closing and takes no new calls");
  EXPECT_TRUE(got[2].starts_with("c:{")) << got[2];
}

TEST(AnswerOnce, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  Answers answers;
  {
    auto reply = answer_once(answers.reply("a"));
    auto copy = reply;
    copy(Json(1));
    reply(Json(2));
  }
  { auto dropped = answer_once(answers.reply("b")); }
  // A reply that throws is contained.
  answer_once([](Result<Json>) { throw std::runtime_error("gone"); })(Json(3));
  EXPECT_EQ(answers.got, (std::vector<std::string>{"a:1", "b:" + std::string(kUnansweredText)}));
}

TEST(Dispatch, TableNamesAreUniqueSnakeCase) {
  std::set<std::string> seen;
  for (const auto& c : shell::command_table()) {
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 27u) << c.name;
    EXPECT_EQ(c.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace tesselog::commands
