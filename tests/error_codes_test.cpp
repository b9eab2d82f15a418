// Each layer gives its failures their kind where they arise, and the kind travels
// with the text unchanged through the layers above to the command's answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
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
#include "storage/disk.h"
#include "storage/faults.h"
#include "storage/inside.h"
#include "storage/memory_disk.h"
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

// Each case fails with its kind (and its text, where one is given).
void expect_kinds(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Status s = c.run();
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(error_code_name(s.error().code), error_code_name(c.code)) << c.name << ": " << s.error();
    if (!c.message.empty()) {
      EXPECT_EQ(s.error().message, c.message) << c.name;
    }
  }
}

template <class R>
Status status_of(const R& r) {
  if (r) return {};
  return fail(r.error());
}

TEST(ErrorCodes, EachLayerGivesItsFailuresTheirKind) {
  testing::TempHome home;
  testing::TempDir dir;
  const fs::path root = dir.path();
  const usecases::Workspace ws = *usecases::open_workspace(root.string(), storage::real_disk());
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
      // A value out of its key's range is the same file problem as a value of another type.
      {"toml port out of range", [] { return status_of(config::parse_workspace_config("[debug]\nport = 70000")); },
       ErrorCode::Corrupt,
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
  expect_kinds(cases);
}

// Every failure of the storage layer has the kind its cause calls for, on the
// in-memory disk with a fault injected in front of it: a system error by its errno,
// a place that leads out of the workspace, a damaged file, a value the writer refuses.
TEST(ErrorCodes, EachStorageFailureHasItsKind) {
  const fs::path root = "/kinds";
  const fs::path file = root / ".system" / "todos.json";
  struct Errno {
    int error;
    ErrorCode code;
  };
  const std::vector<Errno> by_errno = {
      {ENOENT, ErrorCode::NotFound},  {EEXIST, ErrorCode::Conflict},          {ENOTEMPTY, ErrorCode::Conflict},
      {EBUSY, ErrorCode::Busy},       {EAGAIN, ErrorCode::Busy},              {ETXTBSY, ErrorCode::Busy},
      {ECANCELED, ErrorCode::Cancelled}, {EFBIG, ErrorCode::OutOfRange},     {ENAMETOOLONG, ErrorCode::OutOfRange},
      {EACCES, ErrorCode::IOError},   {EPERM, ErrorCode::IOError},            {ENOSPC, ErrorCode::IOError},
      {EIO, ErrorCode::IOError},      {EROFS, ErrorCode::IOError},            {EXDEV, ErrorCode::IOError},
  };
  for (const auto& [error, code] : by_errno) {
    const std::string name = std::strerror(error);
    storage::MemoryDisk mem;
    mem.put(file, "[]");
    storage::faults::FaultDisk faults(mem);
    storage::DiskScope use(faults);
    // A write stopped at each of its steps, and a read.
    for (std::uint64_t step = 1; step <= 5; ++step) {
      faults.fail_nth_step(step, error);
      const auto w = storage::write_file_atomic(file, "[1]");
      faults.clear();
      ASSERT_FALSE(w) << name << " at step " << step;
      EXPECT_EQ(error_code_name(Error(w.error()).code), error_code_name(code)) << name << " at step " << step;
    }
    faults.fail_reads_of(file, error);
    const auto r = storage::read_text_if_exists(file);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(error_code_name(Error(r.error()).code), error_code_name(code)) << name << " reading";
    // The text is the system's message behind the storage layer's prefix, whatever the kind.
    EXPECT_EQ(Error(r.error()).message, "IO 错误: " + name);
  }

  const fs::path ws = "/kinds-out";
  storage::MemoryDisk mem;
  mem.put(ws / "2024" / "01" / "2024-01-02-x.md", "x");
  mem.put("/elsewhere/todos.json", "[]");
  mem.put_link(ws / ".system", "/elsewhere");
  mem.put(ws / "bad.json", "\xff\xfe");
  mem.put(ws / "folder" / "inner.json", "{}");
  storage::DiskScope use(mem);
  const storage::WorkspaceScope opened(*storage::OpenedWorkspace::open(ws, mem));
  const std::vector<Case> cases = {
      {"a write into a place that leads out", [&] { return status_of(storage::write_file_atomic(ws / ".system" / "todos.json", "[]")); },
       ErrorCode::IOError, ""},
      {"a read through a place that leads out", [&] { return status_of(storage::read_file_if_exists(ws / ".system" / "todos.json")); },
       ErrorCode::IOError, ""},
      {"the system folders refused", [&] { return storage::ensure_system_dirs(ws); }, ErrorCode::IOError, ""},
      {"a file that is not UTF-8", [&] { return status_of(storage::read_text_if_exists(ws / "bad.json")); },
       ErrorCode::Corrupt, ""},
      {"a folder where a file is read", [&] { return status_of(storage::read_file_if_exists(ws / "folder")); },
       ErrorCode::IOError, ""},
      {"nothing to move aside", [&] { return status_of(storage::set_aside(ws / "none.json", "bad")); },
       ErrorCode::NotFound, ""},
      {"a file that is missing", [] { return status_of(Result<int>(fail(storage::StorageError::not_found("/x")))); },
       ErrorCode::NotFound, "文件不存在: /x"},
      {"a value the writer refuses", [] { return status_of(Result<int>(fail(storage::StorageError::serialize("nan")))); },
       ErrorCode::InvalidArgument, "序列化失败: nan"},
      {"a workspace that is not there", [&] { return status_of(storage::resolve_workspace_root("/kinds-none", mem)); },
       ErrorCode::NotFound, "路径不存在: /kinds-none"},
  };
  expect_kinds(cases);
}

// The page reads a rejection as {"ok":false,"error":text,"kind":name,"steps":[…]}: the
// text is the command's own, byte for byte, and the kind and the steps stand beside it.
TEST(ErrorCodes, TheCommandAnswerIsTheTextWithItsKindAndStepsBeside) {
  const std::string text = "目标「丙」不存在";
  EXPECT_EQ(shell::encode_bridge_reply(Result<json::Json>(fail(ErrorCode::NotFound, text))),
            R"({"ok":false,"error":"目标「丙」不存在","kind":"not_found","steps":["目标「丙」不存在"]})");
  EXPECT_EQ(shell::encode_bridge_reply(Result<json::Json>(fail(ErrorCode::Busy, text))),
            R"({"ok":false,"error":"目标「丙」不存在","kind":"busy","steps":["目标「丙」不存在"]})");
  // A step that ran another puts its words in front of the text and its step in front of the steps.
  const Error inner(ErrorCode::Unavailable, "HTTP 500 Internal Server Error: {\"error\":\"x\"}",
                    {"HTTP 500 Internal Server Error"});
  EXPECT_EQ(shell::encode_bridge_reply(Result<json::Json>(fail(inner.within("AI 调用失败").within("AI 整理失败")))),
            R"({"ok":false,"error":"AI 整理失败: AI 调用失败: HTTP 500 Internal Server Error: {\"error\":\"x\"}",)"
            R"("kind":"unavailable","steps":["AI 整理失败","AI 调用失败","HTTP 500 Internal Server Error"]})");

  commands::Context ctx;
  const auto r = commands::run_command(*shell::find_command("read_record"), json::Json::object(), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(shell::encode_bridge_reply(r),
            R"({"ok":false,"error":"invalid args `root` for command `read_record`: command read_record missing )"
            R"(required key root","kind":"invalid_argument","steps":["invalid args `root` for command `read_record`: )"
            R"(command read_record missing required key root"]})");
}

}  // namespace
}  // namespace tesselog
