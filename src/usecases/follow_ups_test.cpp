#include "usecases/follow_ups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "graph/store.h"
#include "storage/faults.h"
#include "storage/store.h"
#include "storage/lock.h"
#include "support/test_support.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Makes the next write of `file` (a path under `root`) fail with `error` where the
// file is created. The step's number is learnt from `run` in `scratch`, a workspace
// left in the same state as `root`. Answers whether `run` writes the file at all.
bool fail_creating(storage::faults::Scope& faults, const fs::path& root, const fs::path& scratch, const fs::path& file,
                   int error,
                   const std::function<void(const fs::path&)>& run) {
  faults->count_steps();
  run(scratch);
  const auto steps = faults->steps_taken();
  const fs::path target = scratch / file.lexically_relative(root);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == storage::faults::Step::Create && steps[i].target == target) {
      faults->fail_nth_step(i + 1, error);
      return true;
    }
  }
  return false;
}

TEST(FollowUps, UnreadableGraphEmptiesTheIndexAndKeepsOldPages) {
  TempDir dir;
  const auto root = dir.path();
  write_file(storage::topics_dir(root) / "old.md", "kept");
  write_file(storage::graph_path(root), "{ not json");
  refresh_derived_views(tesselog::testing::lock_at(root), derived::DerivedChange::TopicLinks);
  EXPECT_EQ(read_file(storage::topics_dir(root) / "_index.md"), "# 主题\n\n");
  EXPECT_EQ(read_file(storage::topics_dir(root) / "old.md"), "kept");
}

TEST(FollowUps, FailingStepIsLoggedAndLaterStepsRun) {
  TempDir dir, scratch;
  const auto root = dir.path();
  graph::Graph g;
  graph::ensure_topic_node(g, "a");
  ASSERT_TRUE(graph::save_graph(root, g));
  ASSERT_TRUE(graph::save_graph(scratch.path(), g));
  // The goal index cannot be written.
  storage::faults::Scope faults;
  const auto run = [](const fs::path& r) { refresh_derived_views(tesselog::testing::lock_at(r), derived::DerivedChange::RecordDeleted); };
  ASSERT_TRUE(fail_creating(faults, root, scratch.path(), root / ".system" / "goals" / "_index.md", EIO, run));
  testing::LogCapture logs;
  run(root);
  EXPECT_EQ(logs.count("[derived] refresh_goals_index failed (ignored): 写入 goals/_index.md 失败: IO 错误: "), 1u);
  EXPECT_TRUE(fs::exists(storage::topics_dir(root) / "_index.md"));
  EXPECT_TRUE(fs::exists(storage::topics_dir(root) / "a.md"));
}

// A goal created or deleted writes its index before the rebuild; a deleted record
// rebuilds first. Both steps fail here, so their log lines show the order.
TEST(FollowUps, StepOrderPerKind) {
  TempDir dir;
  const auto root = dir.path();
  // A graph that cannot be read is not replaced, so the rebuild fails; the goal
  // index fails where it is created.
  storage::faults::Scope faults;
  const auto unreadable_graph = [&faults](const fs::path& r) {
    ASSERT_TRUE(graph::save_graph(r, graph::Graph{}));
    faults->fail_reads_of(storage::graph_path(r), EIO);
  };
  unreadable_graph(root);
  const auto failed_steps = [&](derived::DerivedChange kind) {
    TempDir scratch;
    faults.open(scratch.path());
    unreadable_graph(scratch.path());
    (void)fail_creating(faults, root, scratch.path(), root / ".system" / "goals" / "_index.md", EIO,
                        [&](const fs::path& r) { refresh_derived_views(tesselog::testing::lock_at(r), kind); });
    testing::LogCapture logs;
    refresh_derived_views(tesselog::testing::lock_at(root), kind);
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
