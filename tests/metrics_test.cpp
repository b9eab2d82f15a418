/*
 * Tests the get_metrics command through both the shipped runner and the dispatcher. The command
 * reports four counters in a fixed order from the workspace's metrics file and writes nothing. It
 * treats a file inside the workspace as the workspace, and it rejects bad arguments with exit code
 * 1 and one stderr line.
 */
#include <gtest/gtest.h>

#include "storage/metrics.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

TEST(GetMetrics, AnswersTheCountersWithoutWriting) {
  TempDir dir;
  const std::string root = dir.path().string();
  auto r = run_invoke({"get_metrics", json::Json{{"root", root}}.dump()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"records\":0,\"organizeCalls\":0,\"organizeAdopted\":0,\"graphEdits\":0}\n");
  // Reading with no metrics file must not create any file or folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // The unknown key "x" is ignored, absent counters read 0, and the output keeps its own key order
  // whatever the file's order.
  write_file(storage::metrics_path(dir.path()), R"({"graphEdits": 4, "records": 5, "x": 1})");
  r = run_invoke({"get_metrics", json::Json{{"root", root}}.dump()});
  EXPECT_EQ(r.out, "{\"records\":5,\"organizeCalls\":0,\"organizeAdopted\":0,\"graphEdits\":4}\n");
  // A file in the workspace stands for the workspace.
  write_file(dir.path() / "notes.txt", "");
  r = run_invoke({"get_metrics", json::Json{{"root", root + "/notes.txt"}}.dump()});
  EXPECT_EQ(r.out, "{\"records\":5,\"organizeCalls\":0,\"organizeAdopted\":0,\"graphEdits\":4}\n");
  // The metrics file is left byte for byte, with its extra key intact.
  EXPECT_EQ(read_file(storage::metrics_path(dir.path())), R"({"graphEdits": 4, "records": 5, "x": 1})");
}

TEST(GetMetrics, Rejections) {
  TempDir dir;
  const struct {
    json::Json args;
    std::string error;
  } cases[] = {
      {json::Json::object(), "invalid args `root` for command `get_metrics`: command get_metrics missing required key root"},
      {json::Json{{"root", 5}}, "invalid args `root` for command `get_metrics`: invalid type: integer `5`, expected a string"},
      {json::Json{{"root", (dir.path() / "nope").string()}}, "路径不存在: " + (dir.path() / "nope").string()},
  };
  for (const auto& c : cases) {
    auto r = run_invoke({"get_metrics", c.args.dump()});
    EXPECT_EQ(r.exit_code, 1) << c.args.dump();
    EXPECT_EQ(r.err, c.error + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(GetMetrics, ThroughTheDispatcher) {
  TempDir dir;
  // Raises the Records counter once under a workspace lock, so the dispatcher must then read 1.
  ASSERT_TRUE(storage::raise_metric(tesselog::testing::lock_at(dir.path()), storage::Counter::Records));
  auto r = call("get_metrics", {{"root", dir.path().string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["records"], 1);
}

}  // namespace
}  // namespace tesselog::testing
