#include "usecases/follow_ups.h"

#include <gtest/gtest.h>

#include "graph/store.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(FollowUps, UnreadableGraphEmptiesTheIndexAndKeepsOldPages) {
  TempDir dir;
  const auto root = dir.path();
  write_file(storage::topics_dir(root) / "old.md", "kept");
  write_file(storage::graph_path(root), "{ not json");
  refresh_derived_views(root, derived::DerivedChange::TopicLinks);
  EXPECT_EQ(read_file(storage::topics_dir(root) / "_index.md"), "# 主题\n\n");
  EXPECT_EQ(read_file(storage::topics_dir(root) / "old.md"), "kept");
}

TEST(FollowUps, FailingStepIsLoggedAndLaterStepsRun) {
  TempDir dir;
  testing::LogCapture logs;
  const auto root = dir.path();
  graph::Graph g;
  graph::ensure_topic_node(g, "a");
  ASSERT_TRUE(graph::save_graph(root, g));
  fs::create_directories(root / ".system" / "goals" / "_index.md" / "x");  // the goal index cannot be written
  refresh_derived_views(root, derived::DerivedChange::RecordDeleted);
  EXPECT_EQ(logs.count("[derived] refresh_goals_index failed (ignored): 写入 goals/_index.md 失败: IO 错误: "), 1u);
  EXPECT_TRUE(fs::exists(storage::topics_dir(root) / "_index.md"));
  EXPECT_TRUE(fs::exists(storage::topics_dir(root) / "a.md"));
}

// A goal created or deleted writes its index before the rebuild; a deleted record
// rebuilds first. Both steps fail here, so their log lines show the order.
TEST(FollowUps, StepOrderPerKind) {
  TempDir dir;
  const auto root = dir.path();
  fs::create_directories(storage::graph_path(root) / "x");
  fs::create_directories(root / ".system" / "goals" / "_index.md" / "x");
  const auto failed_steps = [&](derived::DerivedChange kind) {
    testing::LogCapture logs;
    refresh_derived_views(root, kind);
    std::vector<std::string> steps;
    for (const auto& line : logs.lines()) {
      for (const char* step : {"rebuild_graph", "refresh_goals_index"}) {
        if (line.find(std::string("[derived] ") + step + " failed") != std::string::npos) steps.emplace_back(step);
      }
    }
    return steps;
  };
  using Steps = std::vector<std::string>;
  EXPECT_EQ(failed_steps(derived::DerivedChange::GoalCreated), (Steps{"refresh_goals_index", "rebuild_graph"}));
  EXPECT_EQ(failed_steps(derived::DerivedChange::GoalDeleted), (Steps{"refresh_goals_index", "rebuild_graph"}));
  EXPECT_EQ(failed_steps(derived::DerivedChange::RecordDeleted), (Steps{"rebuild_graph", "refresh_goals_index"}));
  EXPECT_EQ(failed_steps(derived::DerivedChange::GoalRenamed), (Steps{"refresh_goals_index"}));
  EXPECT_EQ(failed_steps(derived::DerivedChange::TopicLinks), Steps{});
}

}  // namespace
}  // namespace tesselog::usecases
