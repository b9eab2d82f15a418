// The record use cases, called directly: what a save, a moving save and a delete
// leave on disk, and that a failed step leaves the files as they were. (That each
// holds the workspace write lock is checked for every command that writes, in
// tests/write_lock_table_test.cpp.)
// Date-sensitive suites: RecordUseCases
#include "usecases/records.h"

#include <thread>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "goals/store.h"
#include "graph/model.h"
#include "graph/store.h"
#include "journal/draft.h"
#include "storage/faults.h"
#include "storage/places.h"
#include "storage/metrics.h"
#include "topic_map/record_topic_map.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

class RecordUseCases : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ws = open_workspace(dir_.path().string(), storage::real_disk());
    ASSERT_TRUE(ws) << ws.error();
    ws_ = std::move(*ws);
    ASSERT_TRUE(goals::create_goal_file(ws_.root, "G"));
  }

  static journal::Record record(std::string date, std::string title) {
    journal::Record r;
    r.date = std::move(date);
    r.time = "09:30";
    r.title = std::move(title);
    r.content = "正文";
    r.goal = "G";
    r.topics = {"AI"};
    return r;
  }

  std::string goal_text() const { return read_file(goals::goal_file_path(ws_.root, "G")); }

  testing::TempHome home_;
  testing::TempDir dir_;
  Workspace ws_;
};

TEST_F(RecordUseCases, ANewRecordIsWrittenWithItsFollowUps) {
  ASSERT_TRUE(journal::write_draft_text(lock(ws_), "草稿"));
  auto saved = save_record(ws_, record("2024-05-01", "周报"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->filename, "2024-05-01-周报.md");
  EXPECT_EQ(saved->topics, std::vector<std::string>{"AI"});
  EXPECT_TRUE(fs::exists(ws_.root / "2024" / "05" / saved->filename));
  EXPECT_NE(goal_text().find("- 2024-05-01 周报"), std::string::npos) << goal_text();
  EXPECT_EQ(topic_map::RecordTopicMap(ws_.root).topics_of(saved->filename), std::vector<std::string>{"AI"});
  EXPECT_EQ(storage::load_metrics(ws_.root).records, 1u);
  EXPECT_FALSE(journal::read_draft_text(*ws_.opened())) << "the draft goes once its record is saved";

  // The draft stays when asked, and the bridge's save leaves the topic map alone.
  ASSERT_TRUE(journal::write_draft_text(lock(ws_), "草稿"));
  ASSERT_TRUE(save_record(ws_, record("2024-05-02", "次日"), {.clear_draft = false}));
  EXPECT_EQ(journal::read_draft_text(*ws_.opened()), "草稿");
  auto bridged = save_bridge_record(ws_, record("2024-05-03", "桥"));
  ASSERT_TRUE(bridged) << bridged.error();
  EXPECT_TRUE(topic_map::RecordTopicMap(ws_.root).topics_of(bridged->filename).empty());
  EXPECT_NE(goal_text().find("- 2024-05-03 桥"), std::string::npos);
  EXPECT_EQ(storage::load_metrics(ws_.root).records, 3u);
  EXPECT_EQ(journal::read_draft_text(*ws_.opened()), "草稿");
}

TEST_F(RecordUseCases, ADateChangeMovesTheFileAndItsFollowUps) {
  auto first = save_record(ws_, record("2024-05-01", "周报"));
  ASSERT_TRUE(first) << first.error();
  auto edit = *first;
  edit.date = "2024-06-02";
  auto moved = save_record(ws_, edit);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->filename, "2024-06-02-周报.md");
  EXPECT_FALSE(fs::exists(ws_.root / "2024" / "05" / first->filename));
  EXPECT_TRUE(fs::exists(ws_.root / "2024" / "06" / moved->filename));
  EXPECT_EQ(goal_text().find("- 2024-05-01 周报"), std::string::npos) << "its earlier goal line is replaced";
  EXPECT_NE(goal_text().find("- 2024-06-02 周报"), std::string::npos) << goal_text();
  EXPECT_TRUE(topic_map::RecordTopicMap(ws_.root).topics_of(first->filename).empty());
  EXPECT_EQ(topic_map::RecordTopicMap(ws_.root).topics_of(moved->filename), std::vector<std::string>{"AI"});

  ASSERT_TRUE(delete_record(ws_, moved->filename));
  EXPECT_FALSE(fs::exists(ws_.root / "2024" / "06" / moved->filename));
  EXPECT_EQ(goal_text().find("- 2024-06-02 周报"), std::string::npos) << "its goal line goes with it";
  EXPECT_TRUE(topic_map::RecordTopicMap(ws_.root).topics_of(moved->filename).empty());
  EXPECT_FALSE(delete_record(ws_, moved->filename)) << "a missing file is an error";
}

// A moving save that fails at any write step up to and including the old file's
// removal is refused and leaves one record file, the old one, as it was.
TEST_F(RecordUseCases, AFailedMoveLeavesTheOldFileOnly) {
  auto first = save_record(ws_, record("2024-05-01", "周报"));
  ASSERT_TRUE(first) << first.error();
  const fs::path old_file = ws_.root / "2024" / "05" / first->filename;
  const fs::path new_file = ws_.root / "2024" / "06" / "2024-06-02-周报.md";
  const std::string old_text = read_file(old_file);
  auto edit = *first;
  edit.date = "2024-06-02";
  edit.content = "改过";
  bool reached_unlink = false;
  for (std::uint64_t n = 1; !reached_unlink; ++n) {
    storage::faults::Scope scope;
    scope->count_steps();
    scope->fail_nth_step(n, EIO);
    auto r = save_record(ws_, edit);
    ASSERT_TRUE(scope->step_fault_fired()) << "the save ran past its unlink without a fault";
    const auto steps = scope->steps_taken();
    ASSERT_GE(steps.size(), n);
    const auto& failed = steps[n - 1];
    ASSERT_FALSE(r) << "step " << n << " failed, yet the save was answered";
    reached_unlink = failed.step == storage::faults::Step::Unlink && failed.target == old_file;
    if (reached_unlink) {
      EXPECT_TRUE(r.error().message.starts_with("移动日记文件失败: ")) << r.error();
    }
    EXPECT_EQ(read_file(old_file), old_text) << "step " << n;
    EXPECT_FALSE(fs::exists(new_file)) << "step " << n;
  }
}

// A save whose topics entry cannot be written is still a save (the step is logged),
// but it answers the record as stored: with the topics the map still holds.
TEST_F(RecordUseCases, TheAnswerListsOnlyTheTopicsStored) {
  auto first = save_record(ws_, record("2024-05-01", "周报"));
  ASSERT_TRUE(first) << first.error();
  const fs::path map_file = ws_.root / ".system" / "record_topics.json";
  auto edit = *first;
  edit.topics = {"AI", "新"};
  std::uint64_t map_step = 0;
  {
    storage::faults::Scope scope;
    scope->count_steps();
    ASSERT_TRUE(save_record(ws_, edit));
    const auto steps = scope->steps_taken();
    for (std::size_t i = 0; i < steps.size() && !map_step; ++i) {
      if (steps[i].target == map_file) map_step = i + 1;
    }
  }
  ASSERT_NE(map_step, 0u) << "the edit wrote no topics entry";
  edit.topics = {"AI", "另"};
  storage::faults::Scope scope;
  scope->fail_nth_step(map_step, EIO);
  auto saved = save_record(ws_, edit);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(scope->step_fault_fired());
  EXPECT_EQ(topic_map::RecordTopicMap(ws_.root).topics_of(saved->filename), (std::vector<std::string>{"AI", "新"}));
  EXPECT_EQ(saved->topics, (std::vector<std::string>{"AI", "新"}));
}

// A save whose topics the map already holds finds them by a search of the map, not
// a read of all of it, and writes nothing there. Each case is one the search must
// not miss, on a map large enough to be searched: the topics changed, the record's
// entry missing, the map damaged where the search reads, and a graph not laid out
// as a rebuild leaves it (rebuilt then with the window's entries of the map).
TEST(RecordTopicsOnSave, ALargeMapIsSearchedAndStillKeptRight) {
  enum class Case { Kept, TopicsChanged, EntryMissing, MapCutShort, GraphNotRebuiltForm };
  for (Case c : {Case::Kept, Case::TopicsChanged, Case::EntryMissing, Case::MapCutShort, Case::GraphNotRebuiltForm}) {
    SCOPED_TRACE(static_cast<int>(c));
    testing::TempHome home;
    testing::TempDir dir;
    auto ws = open_workspace(dir.path().string(), storage::real_disk());
    ASSERT_TRUE(ws) << ws.error();
    const fs::path& root = ws->root;
    ASSERT_TRUE(goals::create_goal_file(root, "G"));
    const std::string today = clock::today();
    journal::Record neighbour;
    neighbour.date = today;
    neighbour.time = "08:00";
    neighbour.title = "邻居";
    neighbour.content = "正文";
    neighbour.topics = {"邻题"};
    ASSERT_TRUE(save_record(*ws, neighbour));
    journal::Record r;
    r.date = today;
    r.time = "09:30";
    r.title = "本篇";
    r.content = "正文";
    r.goal = "G";
    r.topics = {"AI"};
    auto saved = save_record(*ws, r);
    ASSERT_TRUE(saved) << saved.error();

    // Old entries before the window's: the map is well past what is read whole.
    auto map = topic_map::RecordTopicMap(root).read();
    ASSERT_EQ(map.size(), 2u);
    for (int i = 0; i < 3000; ++i) map["2000-01-01-旧" + std::to_string(10000 + i) + ".md"] = {"旧题"};
    if (c == Case::EntryMissing) map.erase(saved->filename);
    ASSERT_TRUE(topic_map::RecordTopicMap(root).write(map));
    const fs::path map_path = root / ".system" / "record_topics.json";
    ASSERT_GT(fs::file_size(map_path), 64u << 10);
    if (c == Case::MapCutShort) fs::resize_file(map_path, fs::file_size(map_path) - 1);
    const std::string map_before = read_file(map_path);
    if (c == Case::GraphNotRebuiltForm) {
      // No record edges, and a record node of a day outside the window.
      testing::write_file(root / ".system" / "graph.json",
                          R"({"version":"2000-01-01T00:00:00+00:00","nodes":[{"type":"record","id":"r_1990-01-01_0000",)"
                          R"("date":"1990-01-01","time":"00:00","title":"old","x":1,"y":1}],"edges":[],"layout":{}})");
    }

    journal::Record edit = *saved;
    edit.content = "改过的正文";
    edit.ratings.focus = 2;
    if (c == Case::TopicsChanged) edit.topics = {"AI", "新题"};
    ASSERT_TRUE(save_record(*ws, edit));

    const auto after = topic_map::RecordTopicMap(root).read_file();
    bool set_aside = false;
    for (const auto& e : fs::directory_iterator(root / ".system")) {
      set_aside = set_aside || e.path().filename().string().starts_with("record_topics.json.bad-");
    }
    EXPECT_EQ(set_aside, c == Case::MapCutShort) << "only a damaged map is set aside";
    EXPECT_FALSE(after.damaged);
    ASSERT_TRUE(after.map.contains(saved->filename));
    EXPECT_EQ(after.map.at(saved->filename), edit.topics);
    if (c == Case::Kept || c == Case::GraphNotRebuiltForm) {
      EXPECT_EQ(read_file(map_path), map_before) << "a map that holds the save's topics is left as it was";
    } else if (c != Case::MapCutShort) {
      EXPECT_EQ(after.map.size(), 3002u) << "every other entry kept";
    }

    const auto g = graph::load_graph(root);
    const auto has_edge = [&](const std::string& from, const std::string& to) {
      return std::ranges::any_of(g.edges, [&](const auto& e) { return e.from == from && e.to == to; });
    };
    const std::string rid = graph::record_node_id(today, "09:30");
    for (const auto& t : edit.topics) EXPECT_TRUE(has_edge(rid, graph::topic_node_id(t))) << t;
    if (c != Case::MapCutShort) {  // a damaged map's other entries are in the set-aside file
      EXPECT_TRUE(has_edge(graph::record_node_id(today, "08:00"), graph::topic_node_id("邻题")))
          << "the neighbour's topics come from the map";
    }
    EXPECT_FALSE(std::ranges::any_of(g.nodes, [](const auto& n) { return n.id() == "r_1990-01-01_0000"; }));
  }
}


// The draft's steps take the workspace value: a write only the held lock, a read the
// opened workspace, never a root's path.
template <class... A>
concept WritesDraft = requires(A&&... a) { journal::write_draft_text(std::forward<A>(a)...); };
template <class... A>
concept ClearsDraft = requires(A&&... a) { journal::clear_draft_file(std::forward<A>(a)...); };
template <class W>
concept WritesAPlace = requires(W&& w) { storage::write_file_atomic(std::forward<W>(w), fs::path("a"), std::string_view("x")); };
static_assert(WritesDraft<const storage::WriteLock&, std::string_view>);
static_assert(!WritesDraft<const fs::path&, std::string_view>);
static_assert(!WritesDraft<const storage::OpenedWorkspace&, std::string_view>);
static_assert(!WritesDraft<const Workspace&, std::string_view>);
static_assert(ClearsDraft<const storage::WriteLock&>);
static_assert(!ClearsDraft<const fs::path&>);
static_assert(!ClearsDraft<const storage::OpenedWorkspace&>);
static_assert(WritesAPlace<const storage::WriteLock&>);
static_assert(!WritesAPlace<const storage::OpenedWorkspace&>);
static_assert(!WritesAPlace<std::shared_ptr<const storage::OpenedWorkspace>>);

// A writing use case's steps run on another thread with the workspace value reach
// the workspace's places from the folder it opened, whatever that thread holds:
// written inside while `.system` is in place, refused once it is swapped for a link
// leading out, and nothing is read or written outside.
TEST(WorkspaceValue, StepsOnAnotherThreadStayInside) {
  testing::TempDir base;
  const fs::path root = base.path() / "ws";
  const fs::path outside = base.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  testing::write_file(outside / "draft.md", "> 未整理草稿，创建于 2020-01-01 00:00\n\n别处");

  auto ws = open_workspace(root.string(), storage::real_disk());
  ASSERT_TRUE(ws) << ws.error();
  const storage::WriteLock guard = lock(*ws);
  const auto on_another_thread = [](const std::function<void()>& step) { std::thread(step).join(); };

  Status written;
  on_another_thread([&] { written = journal::write_draft_text(guard, "里面"); });
  ASSERT_TRUE(written) << written.error();
  std::optional<std::string> read;
  on_another_thread([&] { read = journal::read_draft_text(*ws->opened()); });
  EXPECT_EQ(read, "里面");

  fs::rename(root / ".system", base.path() / "system-aside");
  fs::create_directory_symlink(outside, root / ".system");
  Status refused;
  on_another_thread([&] {
    refused = journal::write_draft_text(guard, "泄露");
    read = journal::read_draft_text(*ws->opened());
    (void)journal::clear_draft_file(guard);  // refused, or nothing seen to clear
  });
  EXPECT_FALSE(refused);
  EXPECT_NE(read, "别处");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"draft.md"});
  EXPECT_EQ(testing::read_file(outside / "draft.md"), "> 未整理草稿，创建于 2020-01-01 00:00\n\n别处");
  // What was written inside stays where it was written.
  EXPECT_TRUE(testing::read_file(base.path() / "system-aside" / "draft.md").ends_with("\n\n里面"));
}

}  // namespace
}  // namespace tesselog::usecases
