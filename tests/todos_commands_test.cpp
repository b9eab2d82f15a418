// Date-sensitive suites: TodosTest TodosInvoke TodoTimestamps
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <regex>

#include "journal/todos.h"
#include "storage/lock.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

// Builds a UTC time point from calendar fields plus a sub-second fraction; for example at(2024, 5,
// 1, 1, 30, 120ms) is 01:30:00.120 UTC, which the fixture's CST-8 zone renders as
// 2024-05-01T09:30:00.120+08:00.
clock::TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, nanoseconds frac = {}) {
  return sys_days{year(y) / month(m) / day(d)} + hours(hh) + minutes(mm) + frac;
}

class TodosTest : public WorkspaceTest {
 protected:
  fs::path file() const { return ws_.path() / ".system" / "todos.json"; }

  // A stored todo in the file's own layout.
  static std::string stored(const std::string& id, std::int64_t order, bool done, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","title":"t-)" + id + R"(","done":)" + (done ? "true" : "false") +
           R"(,"createdAt":"c","updatedAt":"u","completedAt":)" + (done ? "\"c\"" : "null") + R"(,"order":)" +
           std::to_string(order) + R"(,"content":null)" + extra + "}";
  }
  // `version` is raw JSON text, so a test can seed a value such as 3 and check that a save keeps
  // it.
  void seed(const std::string& todos, const std::string& version = "0") {
    write_file(file(), R"({"version":)" + version + R"(,"todos":[)" + todos + "]}");
  }
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t["id"]);
    return out;
  }

  // POSIX zone string for UTC+8, held for the whole test so every timestamp carries +08:00.
  ScopedTz tz_{"CST-8"};
};

// A fresh workspace lists empty without creating .system, and a blank title (space, ideographic
// space, tab) is refused before the file exists; an add then trims the title, stores blank content
// as null, starts order at 0 and writes two-space-indented JSON.
TEST_F(TodosTest, FreshWorkspaceAddWritesExactFile) {
  EXPECT_EQ(ok("list_todos", {}), Json::array());
  EXPECT_FALSE(fs::exists(ws_.path() / ".system"));

  EXPECT_EQ(err("add_todo", {{"title", " \u3000\t"}}), "待办内容不能为空");
  EXPECT_FALSE(fs::exists(file()));

  // 01:30:00.120 UTC becomes the 09:30:00.120+08:00 stamps asserted below.
  clock::ScopedFixedClock fixed(at(2024, 5, 1, 1, 30, milliseconds(120)));
  Json list = ok("add_todo", {{"title", " 写周报\u3000"}, {"content", "  "}});
  ASSERT_EQ(list.size(), 1u);
  const std::string id = list[0]["id"];
  // The id must have the form of a version-4 UUID: lower-case hex, a "4" opening the third group
  // and 8, 9, a or b opening the fourth.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(read_file(file()), R"({
  "version": 0,
  "todos": [
    {
      "id": ")" + id + R"(",
      "title": "写周报",
      "done": false,
      "createdAt": "2024-05-01T09:30:00.120+08:00",
      "updatedAt": "2024-05-01T09:30:00.120+08:00",
      "completedAt": null,
      "order": 0,
      "content": null
    }
  ]
})");
  // The answer is the saved list, compact through the invoker as well.
  EXPECT_EQ(list, json::parse(read_file(file())).value()["todos"]);

  Json second = ok("add_todo", {{"title", "b"}, {"content", " 备注 "}});
  ASSERT_EQ(second.size(), 2u);
  // The new order is the previous highest plus one, and the content's surrounding spaces are
  // trimmed.
  EXPECT_EQ(second[1]["order"], 1);
  EXPECT_EQ(second[1]["content"], "备注");
  EXPECT_EQ(ok("add_todo", {{"title", "c"}, {"content", nullptr}})[2]["content"], nullptr);
}

// New orders follow the highest stored one, not the count: orders 0, 1, 5 give 6, not 3. The
// rewrite keeps version 3 and drops the unknown "priority" field.
TEST_F(TodosTest, OrdersContinueAfterGapsAndVersionIsKept) {
  seed(stored("a", 0, false) + "," + stored("b", 1, false) + "," + stored("c", 5, false, R"(,"priority":9)"), "3");
  Json list = ok("add_todo", {{"title", "d"}});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]["order"], 6);
  const std::string text = read_file(file());
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 3,")) << text;
  EXPECT_EQ(text.find("priority"), std::string::npos);
}

TEST_F(TodosTest, ToggleStampsAndClears) {
  seed(stored("a", 0, false));
  // A one-nanosecond fraction forces all nine fractional digits; the later whole hour prints with
  // no fraction at all.
  clock::TimePoint t1 = at(2024, 5, 1, 2, 0, nanoseconds(1));
  {
    clock::ScopedFixedClock fixed(t1);
    Json list = ok("toggle_todo", {{"id", "a"}});
    EXPECT_EQ(list[0]["done"], true);
    EXPECT_EQ(list[0]["completedAt"], "2024-05-01T10:00:00.000000001+08:00");
    EXPECT_EQ(list[0]["updatedAt"], "2024-05-01T10:00:00.000000001+08:00");
    EXPECT_EQ(list[0]["createdAt"], "c");
  }
  {
    clock::ScopedFixedClock fixed(at(2024, 5, 1, 3, 0));
    Json list = ok("toggle_todo", {{"id", "a"}});
    EXPECT_EQ(list[0]["done"], false);
    EXPECT_EQ(list[0]["completedAt"], nullptr);
    EXPECT_EQ(list[0]["updatedAt"], "2024-05-01T11:00:00+08:00");
  }
}

// An unknown id is no error: the answer is the list as it stands, and the file is still written;
// removing .system before each command shows that the write creates it.
TEST_F(TodosTest, UnknownIdAnswersTheListAndStillWritesTheFile) {
  for (const char* name : {"toggle_todo", "remove_todo"}) {
    fs::remove_all(ws_.path() / ".system");
    EXPECT_EQ(ok(name, {{"id", "nope"}}), Json::array()) << name;
    EXPECT_EQ(read_file(file()), "{\n  \"version\": 0,\n  \"todos\": []\n}") << name;
  }
  fs::remove_all(ws_.path() / ".system");
  EXPECT_EQ(ok("update_todo", {{"id", "nope"}, {"patch", {{"title", "x"}}}}), Json::array());
  EXPECT_TRUE(fs::exists(file()));
  fs::remove_all(ws_.path() / ".system");
  EXPECT_EQ(ok("clear_completed_todos", {}), Json::array());
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(TodosTest, UpdateAppliesOnlyWhatThePatchCarries) {
  seed(stored("a", 0, false, "") + "," + stored("a", 1, false));
  // The seeded todos carry `content` null; give the first a note first.
  Json list = ok("update_todo", {{"id", "a"}, {"patch", {{"content", " 备注 "}}}});
  EXPECT_EQ(list[0]["content"], "备注");
  EXPECT_EQ(list[0]["title"], "t-a");
  EXPECT_NE(list[0]["updatedAt"], "u");
  EXPECT_EQ(list[1]["content"], nullptr);
  EXPECT_EQ(list[1]["updatedAt"], "u");

  list = ok("update_todo", {{"id", "a"}, {"patch", {{"content", nullptr}, {"title", " 新 "}}}});
  EXPECT_EQ(list[0]["content"], "备注");
  EXPECT_EQ(list[0]["title"], "新");

  list = ok("update_todo", {{"id", "a"}, {"patch", {{"content", "  "}}}});
  EXPECT_EQ(list[0]["content"], nullptr);
  EXPECT_EQ(list[0]["title"], "新");

  const std::string before = read_file(file());
  // A blank title and a patch of the wrong type are both refused, and the file stays byte for byte
  // as before.
  EXPECT_EQ(err("update_todo", {{"id", "a"}, {"patch", {{"title", "\u3000 "}}}}), "待办内容不能为空");
  EXPECT_EQ(err("update_todo", {{"id", "a"}, {"patch", "x"}}),
            "invalid args `patch` for command `update_todo`: invalid type: string \"x\", expected struct TodoPatch");
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(TodosTest, RemoveTakesEveryMatchAndClearKeepsTheRestInOrder) {
  seed(stored("d1", 0, true) + "," + stored("x", 1, false) + "," + stored("d2", 2, true) + "," + stored("x", 3, false) +
       "," + stored("y", 4, false) + "," + stored("d3", 5, true));
  EXPECT_EQ(ids(ok("remove_todo", {{"id", "x"}})), (std::vector<std::string>{"d1", "d2", "y", "d3"}));
  EXPECT_EQ(ids(ok("clear_completed_todos", {})), (std::vector<std::string>{"y"}));
  EXPECT_EQ(ids(ok("list_todos", {})), (std::vector<std::string>{"y"}));
}

// Each file fails to parse: the first lacks "order", the second has a fractional order, the third
// repeats "title", the fourth has trailing text. Every command, list included, reports the
// corrupt-file prefix and leaves the bytes unchanged.
TEST_F(TodosTest, UnreadableFileFailsEveryCommandAndStaysUntouched) {
  const std::string todo = R"({"id":"a","title":"t","done":false,"createdAt":"c","updatedAt":"u")";
  const std::string bad_files[] = {
      R"({"version":0,"todos":[)" + todo + "}]}",
      R"({"version":0,"todos":[)" + todo + R"(,"order":1.5}]})",
      R"({"version":0,"todos":[)" + todo + R"(,"order":1,"title":"again"}]})",
      R"({"version":0,"todos":[]} trailing)",
  };
  const std::pair<const char*, Json> commands[] = {
      {"list_todos", Json::object()},
      {"add_todo", {{"title", "x"}}},
      {"update_todo", {{"id", "a"}, {"patch", Json::object()}}},
      {"toggle_todo", {{"id", "a"}}},
      {"remove_todo", {{"id", "a"}}},
      {"clear_completed_todos", Json::object()},
  };
  const std::string prefix = "文件损坏（解析失败）: " + file().string() + ": JSON 解析失败: ";
  for (const auto& bytes : bad_files) {
    write_file(file(), bytes);
    for (const auto& [name, args] : commands) {
      const std::string e = err(name, args);
      EXPECT_TRUE(e.starts_with(prefix)) << name << ": " << e;
      EXPECT_EQ(read_file(file()), bytes) << name;
    }
  }
  // A lone 0xff byte is not UTF-8 and gets its own message after the same prefix.
  write_file(file(), "\xff");
  EXPECT_TRUE(
      err("add_todo", {{"title", "x"}}).starts_with("文件损坏（解析失败）: " + file().string() + ": 非 UTF-8 文本: "));
  EXPECT_EQ(read_file(file()), "\xff");
}

// The next order would be INT64_MAX + 1, so add refuses with a corrupt-file message instead of
// wrapping, and the file is not rewritten.
TEST_F(TodosTest, HandEditedMaximumOrderIsRefusedNotOverflowed) {
  seed(stored("a", std::numeric_limits<std::int64_t>::max(), false));
  const std::string before = read_file(file());
  EXPECT_EQ(err("add_todo", {{"title", "x"}}),
            "文件损坏（解析失败）: " + file().string() + ": order 已达最大值，无法再添加待办");
  EXPECT_EQ(read_file(file()), before);
}

// The root is checked before the title: a missing folder is reported even though the title is
// blank, and a missing root key fails at argument parsing.
TEST_F(TodosTest, RootErrorsComeFirst) {
  auto r = call("add_todo", {{"root", root() + "/missing"}, {"title", " "}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "路径不存在: " + root() + "/missing");
  auto m = call("list_todos", Json::object());
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "invalid args `root` for command `list_todos`: command list_todos missing required key root");
}

// The list is read without the workspace's write lock: it answers while another
// holder has the lock. (That the changing commands wait for it is checked with every
// other writing command, in tests/write_lock_table_test.cpp.)
TEST_F(TodosTest, TheListDoesNotWaitForTheWriteLock) {
  // The guard holds the write lock until the test ends, so a list that waited for it would still
  // be pending when the 120-second wait gives up.
  seed(stored("a", 0, false));
  auto guard = tesselog::testing::lock_at(ws_.path());
  auto listed = std::async(std::launch::async, [this] { return call("list_todos", {{"root", root()}}); });
  ASSERT_EQ(listed.wait_for(seconds(120)), std::future_status::ready);
  auto r = listed.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->size(), 1u);
}

// Runs the six commands through the program's command line: each success exits 0 with one JSON
// answer ending in a newline, and a refusal exits 1 with the message on the error stream.
TEST(TodosInvoke, SixCommandsOnAFreshWorkspace) {
  TempDir ws;
  const std::string root = ws.path().string();
  const auto run = [&](const std::string& name, Json args) {
    args["root"] = root;
    auto r = run_invoke({name, args.dump()});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_TRUE(r.out.ends_with("\n"));
    auto parsed = json::parse(r.out);
    EXPECT_TRUE(parsed) << r.out;
    return parsed ? *parsed : Json();
  };
  EXPECT_EQ(run("list_todos", {}), Json::array());
  Json added = run("add_todo", {{"title", "写周报"}});
  run("add_todo", {{"title", "第二件"}, {"content", "note"}});
  const std::string id = added[0]["id"];
  Json updated = run("update_todo", {{"id", id}, {"patch", {{"title", "写月报"}}}});
  EXPECT_EQ(updated[0]["title"], "写月报");
  Json toggled = run("toggle_todo", {{"id", id}});
  EXPECT_EQ(toggled[0]["done"], true);
  // The real clock is used here, so the fraction may have 0, 3, 6 or 9 digits.
  EXPECT_TRUE(std::regex_match(toggled[0]["completedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)")));
  Json cleared = run("clear_completed_todos", {});
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0]["title"], "第二件");
  EXPECT_EQ(run("remove_todo", {{"id", cleared[0]["id"]}}), Json::array());

  auto rejected = run_invoke({"add_todo", Json{{"root", root}, {"title", ""}}.dump()});
  EXPECT_EQ(rejected.exit_code, 1);
  EXPECT_EQ(rejected.err, "待办内容不能为空\n");
}

// The fraction is printed as 3, 6 or 9 digits, the shortest group that holds it exactly, so 100 ns
// gives .000000100. EST5 (UTC-5) moves the date back to April 30, and IST-5:30 gives a +05:30
// offset.
TEST(TodoTimestamps, Rfc3339Table) {
  struct Case {
    const char* tz;
    nanoseconds frac;
    const char* text;
  } cases[] = {
      {"UTC", nanoseconds(0), "2024-05-01T01:30:00+00:00"},
      {"CST-8", milliseconds(120), "2024-05-01T09:30:00.120+08:00"},
      {"CST-8", microseconds(123456), "2024-05-01T09:30:00.123456+08:00"},
      {"CST-8", nanoseconds(1), "2024-05-01T09:30:00.000000001+08:00"},
      {"CST-8", nanoseconds(100), "2024-05-01T09:30:00.000000100+08:00"},
      {"EST5", milliseconds(5), "2024-04-30T20:30:00.005-05:00"},
      {"IST-5:30", nanoseconds(0), "2024-05-01T07:00:00+05:30"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(journal::todo_timestamp(at(2024, 5, 1, 1, 30, c.frac)), c.text) << c.tz;
  }
}

}  // namespace
}  // namespace tesselog::testing
