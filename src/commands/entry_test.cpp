#include "commands/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell_core/command_table.h"
#include "support/test_support.h"

namespace tesselog::commands {
namespace {

// What the fake use cases below were called with, in order.
std::vector<std::string>& entry_calls() {
  static std::vector<std::string> calls;
  return calls;
}

// A use case of each kind, each answering what it was given.
struct EntryFakeRead : usecases::Reading {
  Result<std::string> operator()(const usecases::Workspace& ws, const std::string& name) const {
    entry_calls().push_back("read " + ws.root.filename().string() + " " + name);
    if (name == "missing") return fail(ErrorCode::NotFound, "没有 " + name);
    return name;
  }
};
struct EntryFakeWrite : usecases::Writing {
  Status operator()(const usecases::Workspace& ws) const {
    entry_calls().push_back("write " + ws.root.filename().string());
    return {};
  }
};
struct EntryFakeComplete : usecases::Completing {
  int operator()() const { return 7; }
};
struct EntryFakeSettings : usecases::WritingSettings {
  void operator()(std::string text) const { entry_calls().push_back("settings " + text); }
};
struct EntryFakeSettingsRead : usecases::CompletingSettings {
  Json operator()() const { return Json("read"); }
};

auto fake_root_and_name(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("name")}; }
auto fake_text_only(const Args& a) { return std::tuple{a.required<std::string>("text")}; }
Json fake_text_answer(const std::string& s) { return Json(s); }
Json fake_number_answer(int n) { return Json(n); }

// What a command writes is its use case's: the contract's word comes from the type.
TEST(CommandEntry, WritesWhatItsUseCaseTypeSays) {
  const struct {
    Command command;
    std::string_view writes;
  } cases[] = {
      {entry<EntryFakeRead>("fake_read", Mode::Async, {"root", "name"}, fake_root_and_name, fake_text_answer), "none"},
      {entry<EntryFakeWrite>("fake_write", Mode::Async, {"root"}, root_only, null_answer), "workspace"},
      {entry<EntryFakeComplete>("fake_complete", Mode::Async, {}, no_args, fake_number_answer), "completes"},
      {entry<EntryFakeSettings>("fake_settings", Mode::Async, {"text"}, fake_text_only, null_answer), "settings"},
      {entry<EntryFakeSettingsRead>("fake_settings_read", Mode::Async, {}, no_args, as_is), "completes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writes_name(c.command), c.writes) << c.command.name;
    EXPECT_TRUE(c.command.from_use_case) << c.command.name;
  }
}

// The entry opens the workspace its argument names once every argument is taken,
// hands the use case the opened workspace and shapes the answer: a Result's value
// through the shaping, its error (kind and text) as the rejection, a Status as null.
TEST(CommandEntry, OpensTheWorkspaceAfterTheArgumentsAndShapesTheAnswer) {
  testing::TempDir dir;
  const auto root = dir.path() / "ws";
  std::filesystem::create_directories(root);
  const std::string nowhere = (dir.path() / "no-such-folder").string();
  const auto read = entry<EntryFakeRead>("fake_read", Mode::Async, {"root", "name"}, fake_root_and_name, fake_text_answer);
  const auto write = entry<EntryFakeWrite>("fake_write", Mode::Async, {"root"}, root_only, null_answer);
  const auto settings = entry<EntryFakeSettings>("fake_settings", Mode::Async, {"text"}, fake_text_only, null_answer);
  Context ctx;
  const struct {
    const Command* command;
    Json args;
    std::string answer;  // the answer's JSON, or "" when the call is rejected
    std::string error;   // the start of the rejection's text
    ErrorCode kind;
    std::vector<std::string> calls;
  } cases[] = {
      {&read, Json{{"root", root.string()}, {"name", "a"}}, R"("a")", "", {}, {"read ws a"}},
      {&read, Json{{"root", root.string()}, {"name", "missing"}}, "", "没有 missing", ErrorCode::NotFound,
       {"read ws missing"}},
      // Every argument is taken before the workspace is opened, and a root that opens
      // no workspace rejects the call before the use case runs.
      {&read, Json{{"root", nowhere}}, "", "invalid args `name`", ErrorCode::InvalidArgument, {}},
      {&read, Json{{"root", nowhere}, {"name", "a"}}, "", "", ErrorCode::NotFound, {}},
      {&write, Json{{"root", root.string()}}, "null", "", {}, {"write ws"}},
      {&settings, Json{{"text", "t"}}, "null", "", {}, {"settings t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command->name + " " + json::dump_compact(c.args));
    entry_calls().clear();
    auto r = run_command(*c.command, c.args, ctx);
    if (c.answer.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.kind);
      EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(json::dump_compact(*r), c.answer);
    }
    EXPECT_EQ(entry_calls(), c.calls);
  }
}

// No entry of the program's table calls something its type does not name.
TEST(CommandEntry, EveryEntryOfTheProgramIsBuiltFromItsUseCase) {
  for (const auto& c : shell::command_table()) EXPECT_TRUE(c.from_use_case) << c.name;
}

}  // namespace
}  // namespace tesselog::commands
