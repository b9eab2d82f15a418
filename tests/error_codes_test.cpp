// Each layer gives its failures their kind where they arise, and the kind travels
// with the text unchanged through the layers above to the command's answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "config/toml_format.h"
#include "journal/store.h"
#include "journal/todos.h"
#include "llm/reply.h"
#include "shell_core/bridge.h"
#include "shell_core/command_table.h"
#include "support/test_support.h"
#include "usecases/goals.h"
#include "usecases/topics.h"
#include "usecases/workspace.h"
#include "util/json.h"

namespace tesselog {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::function<Status()> run;
  ErrorCode code;
  std::string message;  // "" when only the kind is checked
};

template <class R>
Status status_of(const R& r) {
  if (r) return {};
  return fail(r.error());
}

TEST(ErrorCodes, EachLayerGivesItsFailuresTheirKind) {
  testing::TempHome home;
  testing::TempDir dir;
  const fs::path root = dir.path();
  const usecases::Workspace ws = *usecases::open_workspace(root.string());
  ASSERT_TRUE(usecases::create_goal(ws, "甲"));
  ASSERT_TRUE(usecases::create_goal(ws, "乙"));
  ASSERT_TRUE(usecases::create_topic(ws, "读书-笔记"));
  testing::write_file(journal::todos_path(root), "{ not json");
  fs::create_directories(root / "2024" / "01" / "2024-01-02-x.md");

  journal::Record bad_date;
  bad_date.date = "2024-13-01";
  journal::Record no_day;
  no_day.date = "2023-02-29";
  const std::vector<Case> cases = {
      // storage, and the layers that read through it
      {"record file missing", [&] { return status_of(journal::read_record_by_name(root, "2024-01-01-x.md")); },
       ErrorCode::NotFound, ""},
      {"todo list damaged", [&] { return status_of(journal::load_todos(root)); }, ErrorCode::Corrupt, ""},
      {"record path is a folder", [&] { return status_of(journal::read_record_by_name(root, "2024-01-02-x.md")); },
       ErrorCode::IOError, ""},
      // JSON
      {"json cut short", [] { return status_of(json::parse("{\"a\": ")); }, ErrorCode::Corrupt, ""},
      {"json number too large", [] { return status_of(json::parse("1e400")); }, ErrorCode::OutOfRange, ""},
      {"json of another shape", [] { return status_of(json::decode<std::string>(json::Json(5))); }, ErrorCode::Corrupt,
       "invalid type: integer `5`, expected a string"},
      {"model reply cut short", [] { return status_of(llm::parse_report_insight("")); }, ErrorCode::Corrupt,
       "EOF while parsing a value at line 1 column 1"},
      {"model reply with text after it",
       [] { return status_of(llm::parse_report_insight(R"({"pattern":"p","suggestion":"s"} thanks)")); },
       ErrorCode::Corrupt, "trailing characters at line 1 column 35"},
      // TOML
      {"toml not toml", [] { return status_of(config::parse_workspace_config("x = ")); }, ErrorCode::Corrupt, ""},
      {"toml of another type", [] { return status_of(config::parse_workspace_config("[debug]\nport = \"a\"")); },
       ErrorCode::Corrupt, ""},
      {"toml port out of range", [] { return status_of(config::parse_workspace_config("[debug]\nport = 70000")); },
       ErrorCode::OutOfRange,
       "解析 .system/config.toml 失败: invalid value: integer `70000`, expected u16 for key `debug.port` at line 2 "
       "column 8"},
      // argument checks
      {"record date", [&] { return journal::check_record_fields(bad_date); }, ErrorCode::InvalidArgument, ""},
      {"record day no calendar has", [&] { return journal::check_record_fields(no_day); }, ErrorCode::InvalidArgument,
       ""},
      {"command key missing",
       [] {
         commands::Context ctx;
         return status_of(commands::run_command(*shell::find_command("read_record"), json::Json::object(), ctx));
       },
       ErrorCode::InvalidArgument, ""},
      {"goal name blank", [&] { return usecases::rename_goal(ws, "甲", " "); }, ErrorCode::InvalidArgument,
       "新目标名不能为空"},
      // what is asked for is not there, or clashes with what is
      {"goal missing", [&] { return usecases::rename_goal(ws, "丙", "丁"); }, ErrorCode::NotFound, "目标「丙」不存在"},
      {"goal name taken", [&] { return usecases::rename_goal(ws, "甲", "乙"); }, ErrorCode::Conflict,
       "目标「乙」已存在"},
      {"topic missing", [&] { return status_of(usecases::rename_topic(ws, "无此主题", "新")); }, ErrorCode::NotFound,
       ""},
      {"topic id clashes", [&] { return status_of(usecases::create_topic(ws, "读书_笔记")); }, ErrorCode::Conflict, ""},
  };
  for (const auto& c : cases) {
    const Status s = c.run();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(error_code_name(s.error().code), error_code_name(c.code)) << c.name << ": " << s.error();
    if (!c.message.empty()) {
      EXPECT_EQ(s.error().message, c.message) << c.name;
    }
  }
}

// The page reads an error as {"ok":false,"error":text}: the kind adds nothing to it.
TEST(ErrorCodes, TheCommandAnswerIsTheTextAlone) {
  const std::string text = "目标「丙」不存在";
  const std::string expected = R"({"ok":false,"error":"目标「丙」不存在"})";
  EXPECT_EQ(shell::encode_bridge_reply(Result<json::Json>(fail(ErrorCode::NotFound, text))), expected);
  EXPECT_EQ(shell::encode_bridge_reply(Result<json::Json>(fail(text))), expected);

  commands::Context ctx;
  const auto r = commands::run_command(*shell::find_command("read_record"), json::Json::object(), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(shell::encode_bridge_reply(r),
            R"({"ok":false,"error":"invalid args `root` for command `read_record`: command read_record missing )"
            R"(required key root"})");
}

}  // namespace
}  // namespace tesselog
