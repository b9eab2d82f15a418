#include "graph/history.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "graph/store.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/memory_disk.h"
#include "storage/metrics.h"
#include "storage/store.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::graph {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kTime = "2025-01-05T06:00:00+00:00";

class GraphHistoryTest : public ::testing::Test {
 protected:
  fs::path root() const { return ws_.path(); }
  // The write lock an edit's command holds on the workspace at root().
  storage::WriteLock locked() const { return testing::lock_at(root()); }
  fs::path graph_file() const { return storage::graph_path(root()); }
  fs::path log_file() const { return storage::graph_log_path(root()); }
  std::string log_text() const { return read_file(log_file()); }
  std::uint64_t graph_edits() const { return storage::load_metrics(root()).graph_edits; }

  // Two topics and one record; t_a sits at 80,80.
  void seed(std::vector<Edge> edges = {}) {
    Graph g;
    g.nodes = {Node::Topic{"t_a", "A", 80, 80}, Node::Topic{"t_b", "B", 150, 150},
               Node::Record{"r_20250105_1430", "2025-01-05", "14:30", "周报", 200, 80}};
    g.edges = std::move(edges);
    ASSERT_TRUE(save_graph(root(), g));
  }
  Graph graph() const { return load_graph(root()); }

  TempDir ws_;
  // What the program would keep between the commands.
  EditHistories histories_;
  clock::ScopedFixedClock clock_{sys_days{2025y / January / 5} + 6h};
};

const std::string kCreateEntry = std::string(R"({
    "time": ")") + kTime + R"(",
    "action": {
      "action": "create_edge",
      "edge": {
        "id": "e_t_a_t_b",
        "from": "t_a",
        "to": "t_b",
        "weight": 0.8,
        "source": "user",
        "confirmed": true
      }
    },
    "user": "manual"
  })";
const std::string kMoveEntry = std::string(R"({
    "time": ")") + kTime + R"(",
    "action": {
      "action": "move_node",
      "node_id": "t_a",
      "from": [
        80.0,
        80.0
      ],
      "to": [
        100.5,
        200.0
      ]
    },
    "user": "manual"
  })";

const Edge kLink{"e_t_a_t_b", "t_a", "t_b", 0.8f, EdgeSource::User, true};

TEST_F(GraphHistoryTest, AddMoveUndoUndoRedo) {
  seed();
  auto added = add_edge_with_undo(locked(), histories_, kLink);
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added->changed);
  EXPECT_EQ(added->graph.edges, std::vector<Edge>{kLink});
  EXPECT_EQ(added->graph, graph());
  EXPECT_EQ(log_text(), "[\n  " + kCreateEntry + "\n]");

  auto moved = move_graph_node(locked(), histories_, "t_a", 100.5f, 200);
  ASSERT_TRUE(moved && moved->changed);
  EXPECT_EQ(find_node(moved->graph, "t_a")->x(), 100.5f);
  EXPECT_EQ(log_text(), "[\n  " + kCreateEntry + ",\n  " + kMoveEntry + "\n]");
  EXPECT_EQ(graph_edits(), 2u);

  auto undone = undo_graph_edit(locked(), histories_);
  ASSERT_TRUE(undone && undone->changed);
  EXPECT_EQ(find_node(undone->graph, "t_a")->x(), 80.0f);
  EXPECT_EQ(find_node(graph(), "t_a")->y(), 80.0f);
  EXPECT_EQ(undone->graph.edges.size(), 1u);
  EXPECT_EQ(log_text(), "[\n  " + kCreateEntry + "\n]");

  undone = undo_graph_edit(locked(), histories_);
  ASSERT_TRUE(undone && undone->changed);
  EXPECT_TRUE(undone->graph.edges.empty());
  EXPECT_EQ(log_text(), "[]");

  auto redone = redo_graph_edit(locked(), histories_);
  ASSERT_TRUE(redone && redone->changed);
  EXPECT_EQ(redone->graph.edges, std::vector<Edge>{kLink});
  EXPECT_EQ(find_node(redone->graph, "t_a")->x(), 80.0f);
  EXPECT_EQ(log_text(), "[\n  " + kCreateEntry + "\n]");
  EXPECT_EQ(graph_edits(), 2u);  // undo and redo are not counted

  // The move is still on redo; an empty undo stack changes nothing.
  ASSERT_TRUE(redo_graph_edit(locked(), histories_));
  EXPECT_EQ(find_node(graph(), "t_a")->x(), 100.5f);
  auto nothing = redo_graph_edit(locked(), histories_);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->changed);
}

// Undo puts back exactly what the edit replaced or removed; redo applies it again.
TEST_F(GraphHistoryTest, UndoRestoresReplacedAndRemovedEdges) {
  const Edge proposed{"e_r_20250105_1430_t_a", "r_20250105_1430", "t_a", 1.0f, EdgeSource::Llm, false};
  const Edge other{"e_t_a_t_b", "t_a", "t_b", 2.0f, EdgeSource::Llm, false};
  const Edge twin{"e_r_20250105_1430_t_a", "r_20250105_1430", "t_b", 1.0f, EdgeSource::Llm, false};

  struct Case {
    const char* name;
    std::function<Result<GraphEdit>()> edit;
    std::vector<Edge> after;
  };
  Edge confirmed = proposed;
  confirmed.source = EdgeSource::User;
  confirmed.confirmed = true;
  Edge by_ends{"new_id", "t_a", "t_b", 5.0f, EdgeSource::User, true};
  Edge by_ends_result = other;
  by_ends_result.weight = 5.0f;
  by_ends_result.source = EdgeSource::User;
  by_ends_result.confirmed = true;
  const Case cases[] = {
      {"confirm", [&] { return add_edge_with_undo(locked(), histories_, confirmed); }, {confirmed, other, twin}},
      {"ends match", [&] { return add_edge_with_undo(locked(), histories_, by_ends); }, {proposed, by_ends_result, twin}},
      {"delete both with the id", [&] { return delete_graph_edge(locked(), histories_, proposed.id); }, {other}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed({proposed, other, twin});
    const std::vector<Edge> before = graph().edges;
    auto edit = c.edit();
    ASSERT_TRUE(edit && edit->changed);
    EXPECT_EQ(graph().edges, c.after);
    auto undone = undo_graph_edit(locked(), histories_);
    ASSERT_TRUE(undone && undone->changed);
    EXPECT_EQ(graph().edges, before);
    ASSERT_TRUE(redo_graph_edit(locked(), histories_));
    EXPECT_EQ(graph().edges, c.after);
    ASSERT_TRUE(undo_graph_edit(locked(), histories_));
    EXPECT_EQ(graph().edges, before);
  }
}

TEST_F(GraphHistoryTest, NoOpEditsSaveButRecordNothing) {
  seed({kLink});
  ASSERT_TRUE(move_graph_node(locked(), histories_, "t_a", 1, 2));
  ASSERT_TRUE(undo_graph_edit(locked(), histories_));  // the move waits on redo
  fs::remove(log_file());
  const std::function<Result<GraphEdit>()> no_ops[] = {
      [&] { return add_edge_with_undo(locked(), histories_, kLink); },
      [&] { return move_graph_node(locked(), histories_, "t_a", 80, 80); },
      [&] { return move_graph_node(locked(), histories_, "t_none", 1, 1); },
      [&] { return delete_graph_edge(locked(), histories_, "e_none"); },
  };
  int step = 0;
  for (const auto& op : no_ops) {
    SCOPED_TRACE(step);
    const clock::TimePoint later = sys_days{2025y / January / 6} + seconds(++step);
    clock::set_clock_for_testing([later] { return later; });
    auto r = op();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->changed);
    EXPECT_EQ(graph().version, clock::rfc3339_utc(later));  // saved all the same
  }
  EXPECT_FALSE(fs::exists(log_file()));
  EXPECT_EQ(graph_edits(), 1u);
  auto redone = redo_graph_edit(locked(), histories_);  // redo was kept
  ASSERT_TRUE(redone && redone->changed);
  EXPECT_EQ(find_node(graph(), "t_a")->x(), 1.0f);
}

TEST_F(GraphHistoryTest, ExistingLogIsAppendedToOrReplaced) {
  seed();
  const std::string earlier = R"([{"time":"t0","action":{"action":"delete_edge","edge_id":"x","extra":1}}])";
  write_file(log_file(), earlier);
  ASSERT_TRUE(delete_graph_edge(locked(), histories_, "none"));  // nothing recorded
  EXPECT_EQ(log_text(), earlier);
  ASSERT_TRUE(move_graph_node(locked(), histories_, "t_a", 100.5f, 200));
  EXPECT_EQ(log_text(), R"([
  {
    "time": "t0",
    "action": {
      "action": "delete_edge",
      "edge_id": "x"
    },
    "user": "auto"
  },
  )" + kMoveEntry + "\n]");

  // The first undo of this run cuts the file to this run's undo stack.
  ASSERT_TRUE(undo_graph_edit(locked(), histories_));
  EXPECT_EQ(log_text(), "[]");

  for (const char* bad : {"{", "{}", R"([{"time":"t","action":{"action":"move_node","node_id":"a","from":[1],"to":[1,2]}}])"}) {
    write_file(log_file(), bad);
    ASSERT_TRUE(add_edge_with_undo(locked(), histories_, kLink));
    EXPECT_EQ(log_text(), "[\n  " + kCreateEntry + "\n]") << bad;
    ASSERT_TRUE(undo_graph_edit(locked(), histories_));
  }
}

TEST_F(GraphHistoryTest, UnwritableLog) {
  seed();
  fs::create_directories(log_file());  // a folder where the log goes
  auto r = move_graph_node(locked(), histories_, "t_a", 5, 5);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("写入图谱日志失败: ")) << r.error();
  EXPECT_EQ(find_node(graph(), "t_a")->x(), 5.0f);  // the graph is saved already
  EXPECT_EQ(graph_edits(), 0u);

  const std::string before = read_file(graph_file());
  auto u = undo_graph_edit(locked(), histories_);
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().message.starts_with("写入图谱日志失败: ")) << u.error();
  EXPECT_EQ(read_file(graph_file()), before);  // not saved

  // Once the log can be written the entry waiting on redo comes back.
  fs::remove(log_file());
  auto redone = redo_graph_edit(locked(), histories_);
  ASSERT_TRUE(redone && redone->changed);
  EXPECT_EQ(find_node(graph(), "t_a")->x(), 5.0f);
}

TEST_F(GraphHistoryTest, StacksPerWorkspaceKeyedByComponents) {
  TempDir other;
  seed();
  ASSERT_TRUE(save_graph(other.path(), graph()));
  ASSERT_TRUE(move_graph_node(locked(), histories_, "t_a", 1, 1));
  auto elsewhere = undo_graph_edit(testing::lock_at(other.path()), histories_);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->changed);
  // The same folder written with a trailing separator or "." is the same history.
  auto same = undo_graph_edit(testing::lock_at(fs::path(root().string() + "/./")), histories_);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->changed);
  EXPECT_EQ(find_node(graph(), "t_a")->x(), 80.0f);
}

// A history kept from a disk that is no longer the one in place belongs to no folder
// of the disk in place now, though one there has the same path, device and inode: it
// is dropped, never looked at through the old disk (which may be gone), and nothing
// is undone on the new one.
TEST(GraphHistoryDisks, AHistoryFromAnotherDiskIsDropped) {
  const fs::path at = "/ws";
  EditHistories histories;
  const auto edit_on = [&](storage::MemoryDisk& d) {
    auto opened = storage::OpenedWorkspace::open(at, d);
    ASSERT_TRUE(opened);
    const storage::WorkspaceScope scope(*opened);
    auto added = add_edge_with_undo(storage::lock_workspace(*opened), histories, kLink);
    ASSERT_TRUE(added && added->changed);
  };
  storage::MemoryDisk first;
  storage::MemoryDisk second;
  ASSERT_FALSE(first.make_folders(at));
  ASSERT_FALSE(second.make_folders(at));
  edit_on(first);
  {
    auto opened = storage::OpenedWorkspace::open(at, second);
    ASSERT_TRUE(opened);
    const storage::WorkspaceScope scope(*opened);
    auto undone = undo_graph_edit(storage::lock_workspace(*opened), histories);
    ASSERT_TRUE(undone);
    EXPECT_FALSE(undone->changed);
  }
}

// The history is the folder's, not its path's. An edge deleted in one folder must
// not be put back, nor the log emptied, in a folder made later at the same path (a
// folder restored there would get the old edit undone on it); the folder, moved,
// keeps its history.
TEST_F(GraphHistoryTest, HistoryBelongsToTheFolderNotItsPath) {
  const fs::path aside = root().string() + "-aside";
  struct Case {
    const char* name;
    std::function<void()> replace;  // takes the folder away from root() and makes a new one there
    bool old_folder_kept;
  };
  const std::vector<Case> cases{
      {"removed and made again", [&] { fs::remove_all(root()); fs::create_directory(root()); }, false},
      {"moved aside, a new one in its place", [&] { fs::rename(root(), aside); fs::create_directory(root()); }, true},
  };
  const std::string kept_log = R"([{"time":")" + std::string(kTime) + R"(","action":{"action":"delete_edge","edge_id":"x"}}])";
  // Each step as a command runs it: the folder at the path opened then.
  const auto command = [](const fs::path& at) {
    auto opened = storage::OpenedWorkspace::open(at, storage::real_disk());
    EXPECT_TRUE(opened);
    return storage::WorkspaceScope(opened ? *opened : nullptr);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(aside);
    {
      const auto first = command(root());
      seed({kLink});
      auto deleted = delete_graph_edge(locked(), histories_, kLink.id);
      ASSERT_TRUE(deleted && deleted->changed);
    }

    c.replace();
    const auto second = command(root());
    seed();
    write_file(log_file(), kept_log);
    auto undone = undo_graph_edit(locked(), histories_);
    ASSERT_TRUE(undone);
    EXPECT_FALSE(undone->changed);
    EXPECT_TRUE(graph().edges.empty());
    EXPECT_EQ(log_text(), kept_log);

    if (c.old_folder_kept) {
      const auto third = command(aside);
      auto there = undo_graph_edit(testing::lock_at(aside), histories_);
      ASSERT_TRUE(there);
      EXPECT_TRUE(there->changed);
      EXPECT_EQ(load_graph(aside).edges, std::vector<Edge>{kLink});
    }
  }
  fs::remove_all(aside);
}

// A holder that fails leaves the lock free and the history usable.
TEST_F(GraphHistoryTest, FailingHolderReleasesTheLock) {
  seed();
  EXPECT_THROW(histories_.with(locked().shared_workspace(), [](GraphHistory&) { throw std::runtime_error("boom"); }), std::runtime_error);
  ASSERT_TRUE(move_graph_node(locked(), histories_, "t_a", 3, 3));
  auto undone = undo_graph_edit(locked(), histories_);
  ASSERT_TRUE(undone && undone->changed);
}

}  // namespace
}  // namespace tesselog::graph
