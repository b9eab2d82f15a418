#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "shell_core/command_table.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

TEST(Invoke, AppInfoIgnoresArgumentsAndPrintsCompactJson) {
  auto r = run_invoke({"cmd_get_app_info", R"({"x":1})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"description\":\"AI 赋能的工作完成日志与效能笔记系统\",\"name\":\"Tesselog\",\"version\":\"0.1.5\"}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Invoke, UnknownNamesAreRejectedAsSentWithAHintAtTheList) {
  for (std::string name : {"Save_record", "save_record ", "", "cmd_get_app_info\n"}) {
    auto r = run_invoke({name, "{}"});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.err, "Command " + name +
                         " not found\n"
                         "tesselog_invoke --list prints the commands and their argument keys\n");
    EXPECT_EQ(r.out, "");
  }
}

// Every command of the table on a line of its own, in table order, with the keys
// its entry names.
TEST(Invoke, ListPrintsEveryCommandWithItsArgumentKeys) {
  auto r = run_invoke({"--list"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto table = shell::command_table();
  ASSERT_EQ(lines.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::istringstream words(lines[i]);
    std::vector<std::string> got((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
    std::vector<std::string> want{table[i].name};
    for (const auto& k : table[i].keys) want.push_back(k);
    EXPECT_EQ(got, want) << lines[i];
  }
  const auto add_todo = std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("add_todo "); });
  ASSERT_NE(add_todo, lines.end());
  EXPECT_NE(add_todo->find("  title"), std::string::npos) << *add_todo;
}

TEST(Invoke, ListTakesNoCommand) {
  auto r = run_invoke({"--list", "cmd_get_app_info"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("usage: tesselog_invoke"), std::string::npos);
}

TEST(Invoke, MalformedArgumentTextIsRejected) {
  auto r = run_invoke({"cmd_get_app_info", "{"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("invalid JSON arguments"), std::string::npos);
}

}  // namespace
}  // namespace tesselog::testing
