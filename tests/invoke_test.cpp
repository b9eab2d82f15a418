/*
 * Runs the tesselog_invoke runner through run_invoke and checks its exit code, standard output and
 * standard error. Success gives 0 with one line of compact JSON, a bad command name or bad
 * argument text gives 1, and runner misuse gives 2 with the usage text. The list mode is checked
 * line by line against shell::command_table. The last test dispatches get_graph in-process to see
 * the raw answer, then compares the runner's printed text with graph_reply built directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iterator>
#include <sstream>

#include "graph/graph_text.h"
#include "shell_core/command_table.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

TEST(Invoke, AppInfoIgnoresArgumentsAndPrintsCompactJson) {
  // The argument object is valid JSON with a key the command ignores; in the expected text the
  // keys come out in alphabetical order.
  auto r = run_invoke({"cmd_get_app_info", R"({"x":1})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"description\":\"AI 赋能的工作完成日志与效能笔记系统\",\"name\":\"Tesselog\",\"version\":\"0.1.5\"}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Invoke, UnknownNamesAreRejectedAsSentWithAHintAtTheList) {
  // Each name misses a real command only by case, a trailing space, a trailing newline or by being
  // empty; the message echoes it byte for byte, so matching is exact.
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
  // Checking the count first keeps the loop below from indexing past the end of lines.
  ASSERT_EQ(lines.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::istringstream words(lines[i]);
    // Splitting on whitespace compares words only, so the spacing between name and keys is free
    // here; the add_todo check pins it.
    std::vector<std::string> got((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
    std::vector<std::string> want{table[i].name};
    for (const auto& k : table[i].keys) want.push_back(k);
    EXPECT_EQ(got, want) << lines[i];
  }
  const auto add_todo = std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("add_todo "); });
  ASSERT_NE(add_todo, lines.end());
  // The key title is preceded by two spaces, which the word split above cannot see.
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

// The graph's answer is written with room in front of its text; what is printed is
// the text alone, as the same answer made without room prints.
TEST(Invoke, AnswerWithRoomPrintsItsTextAlone) {
  TempDir ws;
  graph::Graph g;
  for (int i = 0; i < 3; ++i) {
    const std::string id = "t_" + std::to_string(i);
    // Fractional coordinates and non-ASCII labels must survive the round trip; the edges form a
    // ring, each topic pointing to the next modulo 3, so t_2 points to t_0.
    g.nodes.push_back(graph::Node::Topic{id, "主题" + id, 100.5f + static_cast<float>(i) * 37, -80.25f + static_cast<float>(i) * 11});
    g.edges.push_back({"e" + id, id, "t_" + std::to_string((i + 1) % 3), 0.25f, graph::EdgeSource::User, i % 2 == 0});
  }
  write_file(storage::graph_path(ws.path()), *graph::graph_text(g, true));
  const json::Json args{{"root", ws.path().string()}};
  // The answer as the command gives it (`call` expands it into a tree).
  std::promise<Result<json::Json>> given;
  auto ctx = std::make_shared<commands::Context>();
  ctx->disk = &storage::real_disk();
  ASSERT_TRUE(shell::dispatch_command(
      "get_graph", args, [&given](Result<json::Json> r) { given.set_value(std::move(r)); }, ctx));
  // Blocks until the callback has fired, whether dispatch answers inline or later.
  const auto answer = given.get_future().get();
  ASSERT_TRUE(answer);
  // If the answer lost its room, the output check below would pass without testing that the room
  // is dropped.
  ASSERT_EQ(json::raw_json_room(*answer), json::kRawJsonRoom) << "the answer no longer has room in front";
  const std::string plain = json::dump_compact(graph::graph_reply(g));
  ASSERT_EQ(json::raw_json_room(graph::graph_reply(g)), 0u);
  auto r = run_invoke({"get_graph", args.dump()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, plain + "\n");
  // Dumping the roomed answer also yields the plain text, so the room never shows in compact JSON.
  EXPECT_EQ(json::dump_compact(*answer), plain);
}

}  // namespace
}  // namespace tesselog::testing
