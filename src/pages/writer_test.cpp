#include "pages/writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "derived/views.h"
#include "storage/faults.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::pages {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Topics named to test where pages land ("a/b" in a sub-folder; "../x" and "_index"
// have no page), one linked to a record.
graph::Graph topics_graph(const std::vector<std::string>& names) {
  graph::Graph g;
  for (const auto& name : names) graph::ensure_topic_node(g, name);
  const auto rec = graph::ensure_record_node(g, "2024-05-01", "09:00", "周报", "2024-05-01-周报.md");
  graph::upsert_edge(g, {.id = "e1", .from = rec, .to = graph::ensure_topic_node(g, names.front())});
  return g;
}

// Every file under the folder, relative path to bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = read_file(e.path());
  }
  return out;
}

// The files written by `run`, as the write steps name them.
std::set<fs::path> files_written(const std::function<void()>& run) {
  storage::faults::Scope scope;
  scope->count_steps();
  run();
  std::set<fs::path> out;
  for (const auto& s : scope->steps_taken()) {
    if (s.step == storage::faults::Step::Create) out.insert(s.target);
  }
  return out;
}

// The files written are the pages derived/ computes, at their places and nowhere else.
TEST(RebuiltPages, FilesAreTheDerivedTexts) {
  TempDir dir;
  const auto root = dir.path() / "ws";
  write_file(root / ".system" / "goals" / "a.md", "# a\n\n> 45% | 2024-05-01\n## s1 10%\n");
  const auto g = topics_graph({"T", "a/b", "../x", "_index"});
  ASSERT_TRUE(write_goals_index(root));
  ASSERT_TRUE(write_topics_index(root, g));
  ASSERT_TRUE(write_topic_files(root, g));

  std::map<std::string, std::string> want{
      {".system/goals/a.md", "# a\n\n> 45% | 2024-05-01\n## s1 10%\n"},
      {".system/goals/_index.md", derived::goals_index_text(goals::list_goal_files(root, goals::GoalDetail::Headers))},
      {".system/topics/_index.md", derived::topics_index_text(g)},
  };
  ASSERT_TRUE(derived::for_each_topic_page(root, g, [&](const derived::TopicPage& p) -> Status {
    want[p.path.lexically_relative(root).string()] = p.text;
    return {};
  }));
  EXPECT_TRUE(want.contains(".system/topics/T.md"));
  EXPECT_TRUE(want.contains(".system/topics/a/b.md"));
  std::map<std::string, std::string> under_dir;
  for (const auto& [rel, text] : want) under_dir["ws/" + rel] = text;
  EXPECT_EQ(files_under(dir.path()), under_dir);
}

// An index is written only when its file does not hold its text; the topic pages
// always, or with `only_changed` only those that differ from their file.
TEST(RebuiltPages, WriteOnlyWhatChanged) {
  TempDir dir;
  const auto root = dir.path();
  const auto topics = storage::topics_dir(root);
  const auto goal_index = root / ".system" / "goals" / "_index.md";
  write_file(root / ".system" / "goals" / "a.md", "# a\n");
  const auto g = topics_graph({"T", "a/b", "c"});
  const auto write_all = [&](bool only_changed) {
    ASSERT_TRUE(write_goals_index(root));
    ASSERT_TRUE(write_topics_index(root, g));
    ASSERT_TRUE(write_topic_files(root, g, only_changed));
  };
  using Files = std::set<fs::path>;
  EXPECT_EQ(files_written([&] { write_all(true); }),
            (Files{goal_index, topics / "_index.md", topics / "T.md", topics / "a/b.md", topics / "c.md"}));
  EXPECT_EQ(files_written([&] { write_all(true); }), Files{});
  EXPECT_EQ(files_written([&] { write_all(false); }), (Files{topics / "T.md", topics / "a/b.md", topics / "c.md"}));

  // A stale or missing file is written again.
  write_file(goal_index, "stale");
  write_file(topics / "_index.md", "stale");
  write_file(topics / "T.md", "stale");
  fs::remove(topics / "a/b.md");
  EXPECT_EQ(files_written([&] { write_all(true); }),
            (Files{goal_index, topics / "_index.md", topics / "T.md", topics / "a/b.md"}));
  EXPECT_EQ(read_file(topics / "T.md").substr(0, 4), "# T\n");
}

std::string io_text(int error) { return "IO 错误: " + std::error_code(error, std::generic_category()).message(); }

// Makes the next `write` fail where it creates the page of topic `name`: the step's
// number is learnt from a run of `write` in a scratch folder.
void fail_page_write(storage::faults::Scope& faults, const std::function<Status(const fs::path&)>& write,
                     const std::string& name, int error) {
  TempDir scratch;
  faults.open(scratch.path());
  faults->count_steps();
  (void)write(scratch.path());
  const auto steps = faults->steps_taken();
  const auto page = storage::topics_dir(scratch.path()) / (name + ".md");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == storage::faults::Step::Create && steps[i].target == page) {
      faults->fail_nth_step(i + 1, error);
      return;
    }
  }
  ADD_FAILURE() << "no page written for " << name;
}

// Each failure names the file it was for and keeps the kind of the disk's error.
TEST(RebuiltPages, FailuresNameTheFileAndKeepTheKind) {
  const auto g = topics_graph({"a", "b", "c"});
  const struct Case {
    const char* what;
    std::function<void(storage::faults::Scope& faults, const fs::path& root)> arrange;
    std::function<Status(const fs::path& root)> write;
    std::string text;
    ErrorCode code;
  } cases[] = {
      {"goal index", [](storage::faults::Scope& faults, const fs::path&) { faults->fail_nth_step(1, ENAMETOOLONG); },
       [](const fs::path& root) { return write_goals_index(root, {}); },
       "写入 goals/_index.md 失败: " + io_text(ENAMETOOLONG), ErrorCode::OutOfRange},
      {"topic index", [](storage::faults::Scope& faults, const fs::path&) { faults->fail_nth_step(1, ENOSPC); },
       [&](const fs::path& root) { return write_topics_index(root, g); },
       "写入 topics/_index.md 失败: " + io_text(ENOSPC), ErrorCode::IOError},
      {"topics folder, index", [](storage::faults::Scope&, const fs::path& root) { write_file(storage::topics_dir(root), "a file"); },
       [&](const fs::path& root) { return write_topics_index(root, g); },
       "创建 topics 目录失败: " + std::error_code(ENOTDIR, std::generic_category()).message(), ErrorCode::IOError},
      {"topics folder, pages", [](storage::faults::Scope&, const fs::path& root) { write_file(storage::topics_dir(root), "a file"); },
       [&](const fs::path& root) { return write_topic_files(root, g); },
       "创建 topics 目录失败: " + std::error_code(ENOTDIR, std::generic_category()).message(), ErrorCode::IOError},
      {"topic page", [&](storage::faults::Scope& faults, const fs::path&) { fail_page_write(faults, [&](const fs::path& r) { return write_topic_files(r, g); }, "b", EIO); },
       [&](const fs::path& root) { return write_topic_files(root, g); },
       "写入主题文件 b 失败: " + io_text(EIO), ErrorCode::IOError},
  };
  for (const auto& c : cases) {
    TempDir dir;
    storage::faults::Scope scope;
    c.arrange(scope, dir.path());
    const auto written = c.write(dir.path());
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), Error(c.code, c.text)) << c.what;
  }
}

// The first page that cannot be written ends the step: the pages before it are
// written, those after it are not.
TEST(RebuiltPages, FirstFailedPageEndsTheStep) {
  TempDir dir;
  const auto root = dir.path();
  const auto topics = storage::topics_dir(root);
  storage::faults::Scope scope;
  const auto write = [](const fs::path& r) { return write_topic_files(r, topics_graph({"a", "b", "c"})); };
  fail_page_write(scope, write, "b", EIO);
  ASSERT_FALSE(write(root));
  EXPECT_TRUE(fs::is_regular_file(topics / "a.md"));
  EXPECT_FALSE(fs::exists(topics / "c.md"));
}

}  // namespace
}  // namespace tesselog::pages
