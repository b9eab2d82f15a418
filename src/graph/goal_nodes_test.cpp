/*
 * Checks how goal names become node ids and how an existing node is refreshed rather than added
 * again. Also checks goal creation with a new or an existing goal file, and the two failures: a
 * graph save that fails, and a goal file that cannot be written. The failing save is set up with
 * fault injection: a run in a scratch folder counts the storage steps to find the graph file's
 * create, then the real run fails that step.
 */
#include "graph/goal_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "graph/store.h"
#include "storage/faults.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::graph {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(GoalGraphNode, EnsureGoalNode) {
  Graph g;
  g.nodes.push_back(Node::Topic{"t_x", "x", 1, 1});
  // "A&B 开发" and "A B 开发" both slug to the same id, so the second call below finds this node.
  EXPECT_EQ(ensure_goal_node(g, "A&B 开发", 30), "g_A_B_开发");
  ASSERT_EQ(g.nodes.size(), 2u);
  const auto pos = node_position("g_A_B_开发", 1);
  EXPECT_EQ(*g.nodes[1].as<Node::Goal>(), (Node::Goal{"g_A_B_开发", "A&B 开发", 30, pos.x, pos.y}));
  // Same id from a different name: only the progress is refreshed, and the name stays the first
  // one.
  EXPECT_EQ(ensure_goal_node(g, "A B 开发", 70), "g_A_B_开发");
  EXPECT_EQ(g.nodes[1].as<Node::Goal>()->progress, 70);
  EXPECT_EQ(g.nodes[1].as<Node::Goal>()->name, "A&B 开发");

  // A topic already holds the goal's id: ensure_goal_node answers the id and adds no node, so the
  // count stays 3.
  g.nodes.push_back(Node::Topic{"g_t", "t", 1, 1});
  EXPECT_EQ(ensure_goal_node(g, "t", 10), "g_t");
  EXPECT_EQ(g.nodes.size(), 3u);
}

TEST(GoalFiles, CreateWritesTheTemplateAndTheGraphNode) {
  TempDir dir;
  auto g = create_goal_with_node(dir.path(), "写作");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(*g, (goals::Goal{"写作", 0, "—", {}}));
  EXPECT_EQ(read_file(goals::goal_file_path(dir.path(), "写作")), "# 写作\n\n> 0% | —\n");
  auto graph = load_graph(dir.path());
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_EQ(graph.nodes[0].id(), "g_写作");

  // An existing file is kept; its progress (not 0) goes to the node.
  const std::string text = "# 写作\n\n> 45% | 2024-05-01\n## 章节 10%\n";
  write_file(goals::goal_file_path(dir.path(), "写作"), text);
  g = create_goal_with_node(dir.path(), "写作");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->progress, 45);
  EXPECT_EQ(g->children.size(), 1u);
  EXPECT_EQ(read_file(goals::goal_file_path(dir.path(), "写作")), text);
  graph = load_graph(dir.path());
  ASSERT_EQ(graph.nodes.size(), 1u);
  EXPECT_EQ(graph.nodes[0].as<Node::Goal>()->progress, 45);
}

TEST(GoalFiles, CreateGoesOnWhenTheGraphCannotBeSaved) {
  TempDir dir;
  // The graph's write fails where it is created: the step's number is learnt from
  // the same create in a scratch folder.
  storage::faults::Scope faults;
  {
    TempDir scratch;
    faults.open(scratch.path());
    faults->count_steps();
    ASSERT_TRUE(create_goal_with_node(scratch.path(), "G"));
    const auto steps = faults->steps_taken();
    const auto graph_file = storage::graph_path(scratch.path());
    const auto at = std::ranges::find_if(steps, [&](const storage::faults::StepTaken& s) {
      return s.step == storage::faults::Step::Create && s.target == graph_file;
    });
    ASSERT_NE(at, steps.end());
    // Steps are counted from 1, hence the found index plus one.
    faults->fail_nth_step(static_cast<std::uint64_t>(at - steps.begin()) + 1, ENOSPC);
  }
  ::testing::internal::CaptureStderr();
  // The goal is still answered and its file exists, though the graph save failed; only the warning
  // shows it.
  auto g = create_goal_with_node(dir.path(), "G");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(g) << g.error();
  EXPECT_TRUE(err.starts_with("[warn] create_goal: graph node save failed for 「G」: 写入 graph.json 失败: ")) << err;
  EXPECT_TRUE(std::filesystem::exists(goals::goal_file_path(dir.path(), "G")));
}

TEST(GoalFiles, NoNodeWhenTheTemplateCannotBeWritten) {
  TempDir dir;
  const std::string too_long(300, 'a');  // beyond the file system's name limit
  auto g = create_goal_with_node(dir.path(), too_long);
  ASSERT_FALSE(g);
  EXPECT_TRUE(g.error().message.starts_with("创建目标文件失败: IO 错误: ")) << g.error();
  // The template write failed before the graph was loaded, so no graph file was created.
  EXPECT_FALSE(std::filesystem::exists(storage::graph_path(dir.path())));
}

}  // namespace
}  // namespace tesselog::graph
