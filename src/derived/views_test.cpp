/*
 * Tests the derived views against small workspaces written in temporary folders. Date tests pin
 * the clock and the time zone so that `recent_dates` can be checked across summer-time changes.
 * Topic tests write a graph.json through string helpers, load it, and compare the topic index text
 * and every page the walk hands over, including names that are refused a page and a walk stopped
 * early. The goal index and the count sort are checked on fixed inputs.
 */
#include "derived/views.h"

#include <gtest/gtest.h>

#include "goals/store.h"
#include "graph/store.h"
#include "storage/store.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::derived {
namespace {

using testing::TempDir;
using testing::write_file;

// Writes a whole graph.json whose nodes and edges are the given comma-joined JSON fragments.
void set_graph(const fs::path& root, const std::string& nodes, const std::string& edges) {
  write_file(storage::graph_path(root), R"({"version":"","nodes":[)" + nodes + R"(],"edges":[)" + edges +
                                            R"(],"layout":{"algorithm":"simple","timestamp":""}})");
}

std::string topic(const std::string& id, const std::string& name) {
  return R"({"type":"topic","id":")" + id + R"(","name":")" + name + R"(","x":0,"y":0})";
}
// Every record gets the same time, 09:00.
std::string rec(const std::string& id, const std::string& date, const std::string& title) {
  return R"({"type":"record","id":")" + id + R"(","date":")" + date + R"(","time":"09:00","title":")" + title +
         R"(","x":0,"y":0})";
}
// The edge's id is "e_{from}_{to}".
std::string edge(const std::string& from, const std::string& to) {
  return R"({"id":"e_)" + from + "_" + to + R"(","from":")" + from + R"(","to":")" + to + R"("})";
}

// Owns copies, since a `TopicPage`'s references end with its callback.
struct Page {
  std::string name;
  fs::path path;
  std::string text;
  bool operator==(const Page&) const = default;
};

// Every page for_each_topic_page hands over, in its order.
std::vector<Page> pages_of(const fs::path& root, const graph::Graph& g) {
  std::vector<Page> out;
  // The walk itself must succeed; a failure shows up as a failed expectation.
  EXPECT_TRUE(for_each_topic_page(root, g, [&](const TopicPage& p) -> Status {
    out.push_back({std::string(p.name), p.path, p.text});
    return {};
  }));
  return out;
}

// Whole civil days back from today's local date: a summer-time change on either side
// neither skips nor repeats a date.
TEST(RecentDates, StepWholeCivilDays) {
  using namespace std::chrono;
  // In the 400-day case, the last date is 399 days before 2024-04-01: 365 days to 2024-02-27 and
  // 34 more, crossing 29 February, reaching 2023-02-27.
  const struct {
    const char* tz;
    clock::TimePoint now;
    int days;
    std::vector<std::string> newest;  // the first dates of the answer
    std::string oldest;
  } cases[] = {
      // Clocks go forward on 2025-03-30; 22:30 UTC that day is 00:30 on the 31st.
      {"Europe/Berlin", sys_days{2025y / March / 30} + 22h + 30min, 3, {"2025-03-31", "2025-03-30", "2025-03-29"},
       "2025-03-29"},
      // The graph's window under POSIX rules, across the change of 2024-03-31.
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2024y / March / 31} + 22h + 30min, kGraphWindowDays,
       {"2024-04-01", "2024-03-31"}, "2023-02-27"},
      // Clocks go back on 2024-10-27.
      {"Europe/Berlin", sys_days{2024y / October / 27} + 23h + 30min, 2, {"2024-10-28", "2024-10-27"}, "2024-10-27"},
      {"UTC", sys_days{2024y / March / 1}, 1, {"2024-03-01"}, "2024-03-01"},
      {"UTC", sys_days{2024y / March / 1}, 0, {}, ""},
  };
  for (const auto& c : cases) {
    // The zone and the fixed clock are scoped, so each case starts from its own local date.
    testing::ScopedTz tz(c.tz);
    clock::ScopedFixedClock at(c.now);
    const auto dates = recent_dates(c.days);
    ASSERT_EQ(dates.size(), static_cast<std::size_t>(c.days)) << c.tz;
    EXPECT_EQ(std::vector(dates.begin(), dates.begin() + static_cast<long>(c.newest.size())), c.newest) << c.tz;
    if (dates.empty()) continue;
    EXPECT_EQ(dates.back(), c.oldest) << c.tz;
    // Each date must be exactly one civil day before the one before it.
    auto d = *clock::parse_date(dates.front());
    for (const auto& text : dates) {
      EXPECT_EQ(text, clock::format_date(d));
      d = clock::add_days(d, -1);
    }
  }
}

TEST(DerivedViews, TopicIndexAndPagesCountLinks) {
  TempDir dir;
  const auto root = dir.path();
  set_graph(root,
            topic("t_T", "T") + "," + topic("t_b", "b") + "," + topic("t_a", "a") + "," + topic("t_lone", "lone") + "," +
                rec("r1", "2024-05-01", "周报") + "," + rec("r2", "2024-05-02", "日记") +
                R"(,{"type":"goal","id":"g_x","name":"x","progress":0,"x":0,"y":0})",
            edge("r1", "t_T") + "," + edge("t_T", "r2") + "," + edge("g_x", "t_T") + "," + edge("t_T", "missing") + "," +
                edge("t_a", "t_b") + "," + edge("t_a", "t_a") + "," + edge("r1", "t_b"));
  const auto g = graph::load_graph(root);
  // T counts r1, r2 and g_x, but not the edge to `missing`. a counts its edge to b and its
  // self-edge once; b counts that edge and r1. The ties at 2 order by name, and lone has 0.
  EXPECT_EQ(topics_index_text(g), "# 主题\n\nT 3次\na 2次\nb 2次\nlone 0次\n");
  const auto topics = storage::topics_dir(root);
  const std::string none = "（暂无关联记录）\n";
  const auto header = [](const std::string& name, int n) {
    return "# " + name + "\n\n> " + std::to_string(n) + "次 | 派生自 graph.json\n\n## 出现记录\n\n";
  };
  // Pages come in node order and show only record links: a's edges join topics, so its page is
  // empty.
  EXPECT_EQ(pages_of(root, g),
            (std::vector<Page>{
                {"T", topics / "T.md", header("T", 2) + "- 2024-05-01 周报\n- 2024-05-02 日记\n"},
                {"b", topics / "b.md", header("b", 1) + "- 2024-05-01 周报\n"},
                {"a", topics / "a.md", header("a", 0) + none},
                {"lone", topics / "lone.md", header("lone", 0) + none},
            }));
}

// A topic's page never lies outside the topics folder nor on its index: such a
// topic has no page and the walk passes over it.
TEST(DerivedViews, TopicPagesNeverLeaveTheTopicsFolder) {
  TempDir dir;
  const auto root = dir.path() / "ws";
  struct Case {
    const char* name;
    // "a/_index" is kept, because only the whole name "_index" is refused.
    const char* page;  // relative to topics, or "" for none
  } cases[] = {
      {"a/b", "a/b.md"},   {"../x", ""},      {"a/../../x", ""}, {"/abs/x", ""},
      {"_index", ""},      {"C:x", ""},       {"a/./b", "a/./b.md"}, {"..", ""},
      {"a/_index", "a/_index.md"},
  };
  std::string nodes;
  std::vector<fs::path> want;
  for (const auto& c : cases) {
    nodes += (nodes.empty() ? "" : ",") + topic(std::string("t_") + c.name, c.name);
    auto path = topic_page_path(root, c.name);
    // An empty `page` means the name is refused.
    EXPECT_EQ(path.has_value(), *c.page != '\0') << c.name;
    if (path) {
      // The page path keeps "a/./b" as given, unnormalized.
      EXPECT_EQ(*path, storage::topics_dir(root) / c.page) << c.name;
      want.push_back(*path);
    }
  }
  // The length 3 puts a real NUL inside the name rather than ending the string there.
  EXPECT_FALSE(topic_page_path(root, std::string("a\0b", 3)));
  set_graph(root, nodes, "");
  std::vector<fs::path> handed;
  for (const auto& p : pages_of(root, graph::load_graph(root))) handed.push_back(p.path);
  // The walk hands over only the accepted names' paths, in node order.
  EXPECT_EQ(handed, want);
}

// The first failure the callee answers ends the walk and is answered as it is.
TEST(DerivedViews, TopicPageWalkStopsAtTheFirstFailure) {
  TempDir dir;
  const auto root = dir.path();
  set_graph(root, topic("t_a", "a") + "," + topic("t_b", "b") + "," + topic("t_c", "c"), "");
  std::vector<std::string> seen;
  auto walked = for_each_topic_page(root, graph::load_graph(root), [&](const TopicPage& p) -> Status {
    seen.emplace_back(p.name);
    if (p.name == "b") return fail(ErrorCode::Conflict, "stop at b");
    return {};
  });
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), Error(ErrorCode::Conflict, "stop at b"));
  // c is never reached once b fails.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(DerivedViews, GoalIndexLayout) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / ".system" / "goals" / "b.md", "# b\n");
  write_file(root / ".system" / "goals" / "a.md", "# a\n\n> 45% | 2024-05-01\n## s1 10%\n## s2\n");
  EXPECT_EQ(goals_index_text(goals::list_goal_files(root, goals::GoalDetail::Headers)),
            "# 目标\n\na 45% 2024-05-01\n  s1 10%\n  s2 0%\n\nb 0% \n\n");
  // No goals leaves only the heading.
  EXPECT_EQ(goals_index_text({}), "# 目标\n\n");
}

TEST(DerivedViews, SortTopicCounts) {
  std::vector<std::pair<std::string, std::uint64_t>> v{{"b", 2}, {"T5", 5}, {"a", 2}, {"ab", 2}, {"a", 2}, {"Z", 0}};
  sort_topic_counts(v);
  // T5 ranks first by count. The ties at 2 order by bytes, with the duplicate "a" kept, and Z is
  // last despite 'Z' < 'a' because count decides first.
  EXPECT_EQ(v, (std::vector<std::pair<std::string, std::uint64_t>>{{"T5", 5}, {"a", 2}, {"a", 2}, {"ab", 2}, {"b", 2}, {"Z", 0}}));
}

}  // namespace
}  // namespace tesselog::derived
