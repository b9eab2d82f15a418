// Edits of a record that must never vanish, through the shipped runner: a date
// change, a date no calendar has, the answer of a save, the record's own goal line,
// goal files kept byte for byte and carriage returns in the content. Also: two saves
// in one program never overlap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "derived/views.h"
#include "storage/disk.h"
#include "storage/faults.h"
#include "storage/lock.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;

class RecordEdits : public ::testing::Test {
 protected:
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }
  fs::path month(const std::string& ym) const { return ws_.path() / ym.substr(0, 4) / ym.substr(5, 2); }

  // The answer of a command that must succeed.
  Json invoke(const std::string& name, Json args) {
    args["root"] = ws_.path().string();
    auto r = run_invoke({name, args.dump()});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r.exit_code == 0 ? *json::parse(r.out) : Json();
  }
  // The rejection text of a command that must fail.
  std::string refused(const std::string& name, Json args) {
    args["root"] = ws_.path().string();
    auto r = run_invoke({name, args.dump()});
    EXPECT_EQ(r.exit_code, 1) << name << ": " << r.out;
    return r.err.ends_with('\n') ? r.err.substr(0, r.err.size() - 1) : r.err;
  }
  Json save(const Json& record) { return invoke("save_record", Json{{"record", record}}); }

  static Json record(const std::string& date, const std::string& filename = "", Json goal = "写作") {
    return Json{{"date", date},         {"time", "09:30"},           {"title", "周报"},
                {"content", "c"},      {"ratings", {1, 0, 2, 0, 0}}, {"goal", std::move(goal)},
                {"topics", {"AI"}},    {"filename", filename}};
  }
  std::size_t files_in(const fs::path& dir) const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  TempDir ws_;
  TempHome home_;
};

TEST_F(RecordEdits, ADateChangeMovesTheRecordWithItsTopicsAndGoalLine) {
  invoke("create_goal", Json{{"name", "写作"}});
  const Json first = save(record("2024-05-01"));
  ASSERT_EQ(first["filename"], "2024-05-01-周报.md");

  struct Case {
    std::string date, filename;
  } cases[] = {
      {"2024-05-03", "2024-05-03-周报.md"},  // within the month
      {"2024-06-02", "2024-06-02-周报.md"},  // to another month
  };
  std::string current = first["filename"];
  for (const auto& c : cases) {
    Json edit = record(c.date, current);
    edit["ratings"] = {3, 0, 0, 0, 0};
    const Json saved = save(edit);
    EXPECT_EQ(saved["date"], c.date);
    EXPECT_EQ(saved["filename"], c.filename);
    EXPECT_FALSE(fs::exists(month(current) / current)) << "the old file goes";
    EXPECT_EQ(files_in(month("2024-05")) + files_in(month("2024-06")), 1u);

    const Json read = invoke("read_record", Json{{"filename", c.filename}});
    EXPECT_EQ(read["date"], c.date);
    EXPECT_EQ(read["topics"], Json({"AI"}));
    EXPECT_EQ(read_file(sys("record_topics.json")), "{\n  \"" + c.filename + "\": [\n    \"AI\"\n  ]\n}");
    EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n- " + c.date + " 周报 动3\n");
    EXPECT_EQ(invoke("list_records_by_date", Json{{"date", c.date}}).size(), 1u);
    current = c.filename;
  }
  EXPECT_EQ(invoke("list_records_by_date", Json{{"date", "2024-05-01"}}), Json::array());

  // The new date's name is taken: the moved record gets a free one, nothing is replaced.
  const Json other = save(record("2024-06-03"));
  const Json moved = save(record("2024-06-03", current));
  EXPECT_EQ(moved["filename"], "2024-06-03-周报-2.md");
  EXPECT_EQ(invoke("read_record", Json{{"filename", other["filename"]}})["filename"], "2024-06-03-周报.md");
  EXPECT_EQ(files_in(month("2024-06")), 2u);
}

TEST_F(RecordEdits, ADateNoCalendarHasIsRefusedBeforeWriting) {
  for (std::string date : {"2023-02-29", "2024-04-31", "2024-13-01", "2024-00-10"}) {
    EXPECT_EQ(refused("save_record", Json{{"record", record(date)}}), "非法日期: " + date);
  }
  EXPECT_FALSE(fs::exists(ws_.path() / "2023"));
  EXPECT_FALSE(fs::exists(ws_.path() / "2024"));
  EXPECT_FALSE(fs::exists(ws_.path() / ".system"));
  // A leap day is a calendar date.
  EXPECT_EQ(save(record("2024-02-29"))["filename"], "2024-02-29-周报.md");
}

TEST_F(RecordEdits, TheAnswerIsWhatWasStored) {
  invoke("create_goal", Json{{"name", "写 作"}});
  Json rec = record("2024-05-01", "", "写\n作");
  rec["title"] = "周\r\n报";
  rec["content"] = "第一行\r\n第二行\r末尾\r";
  const Json saved = save(rec);
  EXPECT_EQ(saved["title"], "周  报");
  EXPECT_EQ(saved["goal"], "写 作");
  // A carriage return before a line end (the writer's own after the last line
  // included) belongs to the line end; one inside a line is text.
  EXPECT_EQ(saved["content"], "第一行\n第二行\r末尾");
  Json read = invoke("read_record", Json{{"filename", saved["filename"]}});
  EXPECT_EQ(read, saved);
  EXPECT_EQ(read_file(sys("goals/写 作.md")), "# 写 作\n\n> 0% | —\n- 2024-05-01 周报 动1 持2\n");
}

TEST_F(RecordEdits, ASaveOrDeleteTakesOnlyTheRecordsOwnGoalLine) {
  invoke("create_goal", Json{{"name", "写作"}});
  const auto lines = [&] {
    std::size_t n = 0;
    const std::string text = read_file(sys("goals/写作.md"));
    for (std::size_t at = text.find("\n- "); at != std::string::npos; at = text.find("\n- ", at + 1)) ++n;
    return n;
  };
  // Hand-named files whose goal lines read alike: same date, same title.
  for (std::string name : {"a.md", "b.md", "2024-05-01.md", "2024-05-01-.md"}) save(record("2024-05-01", name));
  EXPECT_EQ(lines(), 4u);

  Json edit = record("2024-05-01", "a.md");
  edit["ratings"] = {3, 3, 3, 3, 3};
  save(edit);  // replaces its own line, not b's
  EXPECT_EQ(lines(), 4u);
  save(record("2024-05-01", "a.md", nullptr));  // no goal any more: only its own line goes
  EXPECT_EQ(lines(), 3u);
  save(record("2024-05-01", "a.md", nullptr));  // it has none left to take
  EXPECT_EQ(lines(), 3u);

  invoke("delete_record", Json{{"filename", "2024-05-01.md"}});
  EXPECT_EQ(lines(), 2u);
  invoke("delete_record", Json{{"filename", "2024-05-01-.md"}});
  EXPECT_EQ(lines(), 1u);
  EXPECT_EQ(refused("delete_goal", Json{{"name", "写作"}}),  // b.md's line
            "目标「写作」下还有 1 条记录，无法删除。请先迁移或删除这些记录后再删除目标。");
}

// Two records of one date and title share the start of their goal lines: a save or a
// delete of the later one takes the line its own ratings made, never the earlier
// record's; two lines of the same text lose only one.
TEST_F(RecordEdits, ARecordSharingItsDateAndTitleKeepsItsOwnLine) {
  struct Case {
    const char* what;
    Json other_ratings;
    std::function<void()> change;  // acts on 2024-05-01.md
    std::string goal_lines;        // the goal file's lines after the change
  };
  const std::vector<Case> cases = {
      {"delete", {3, 0, 0, 0, 0},
       [&] { invoke("delete_record", Json{{"filename", "2024-05-01.md"}}); },
       "- 2024-05-01 周报 动3\n"},
      {"edit", {3, 0, 0, 0, 0},
       [&] {
         Json edit = record("2024-05-01", "2024-05-01.md");
         edit["ratings"] = {0, 0, 0, 0, 3};
         save(edit);
       },
       "- 2024-05-01 周报 动3\n- 2024-05-01 周报 反3\n"},
      {"delete, same text", {0, 0, 1, 0, 0},
       [&] { invoke("delete_record", Json{{"filename", "2024-05-01.md"}}); },
       "- 2024-05-01 周报 持1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(ws_.path() / "2024");
    fs::remove_all(ws_.path() / ".system");
    invoke("create_goal", Json{{"name", "写作"}});
    Json derived = record("2024-05-01");  // saved under its derived name 2024-05-01-周报.md
    derived["ratings"] = c.other_ratings;
    ASSERT_EQ(save(derived)["filename"], "2024-05-01-周报.md");
    Json own = record("2024-05-01", "2024-05-01.md");
    own["ratings"] = {0, 0, 1, 0, 0};
    save(own);
    c.change();
    EXPECT_EQ(read_file(sys("goals/写作.md")), "# 写作\n\n> 0% | —\n" + c.goal_lines);
  }
}

TEST_F(RecordEdits, GoalFilesKeepEveryOtherLineByteForByte) {
  invoke("create_goal", Json{{"name", "G"}});
  const std::string hand = "# G\r\n\r\n> 10% | 2024-01-01\r\n## S 5%\r\n- 2024-01-01 其他 动1\r\n## T\r\n- x";
  write_file(sys("goals/G.md"), hand);
  const Json saved = save(record("2024-05-01", "", "G/S"));
  EXPECT_EQ(read_file(sys("goals/G.md")),
            "# G\r\n\r\n> 10% | 2024-01-01\r\n## S 5%\r\n- 2024-01-01 其他 动1\r\n- 2024-05-01 周报 动1 持2\n## T\r\n- x");
  Json edit = record("2024-05-01", saved["filename"], "G/S");
  edit["ratings"] = {0, 0, 0, 0, 3};
  save(edit);
  EXPECT_EQ(read_file(sys("goals/G.md")),
            "# G\r\n\r\n> 10% | 2024-01-01\r\n## S 5%\r\n- 2024-01-01 其他 动1\r\n- 2024-05-01 周报 反3\n## T\r\n- x");
  invoke("delete_record", Json{{"filename", saved["filename"]}});
  EXPECT_EQ(read_file(sys("goals/G.md")), hand);
  // A rename rewrites the heading and nothing else.
  invoke("rename_goal", Json{{"oldName", "G"}, {"newName", "H"}});
  EXPECT_EQ(read_file(sys("goals/H.md")), "# H" + hand.substr(3));
}

// A delete writes the topic pages whose text changed, and leaves the others alone.
TEST_F(RecordEdits, ADeleteRewritesOnlyTheTopicPagesThatChange) {
  const auto inode = [&](const std::string& topic) {
    struct stat st{};
    return ::stat((sys("topics") / (topic + ".md")).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // Days inside the graph's window.
  const auto days = derived::recent_dates(3);
  Json a = record(days[2], "", nullptr), b = record(days[1], "", nullptr), c = record(days[0], "", nullptr);
  a["topics"] = {"A"};
  b["topics"] = {"B"};
  c["topics"] = {"B"};
  const std::string a_name = save(a)["filename"];
  const std::string b_name = save(b)["filename"];
  save(c);
  invoke("delete_record", Json{{"filename", b_name}});
  const auto a_page = inode("A"), b_page = inode("B");
  ASSERT_NE(a_page, 0u);
  EXPECT_EQ(read_file(sys("topics/B.md")), "# B\n\n> 1次 | 派生自 graph.json\n\n## 出现记录\n\n- " + days[0] + " 周报\n");

  invoke("delete_record", Json{{"filename", a_name}});
  EXPECT_NE(inode("A"), a_page);
  EXPECT_EQ(inode("B"), b_page) << "an unchanged page is not rewritten";
  EXPECT_EQ(read_file(sys("topics/A.md")), "# A\n\n> 0次 | 派生自 graph.json\n\n## 出现记录\n\n（暂无关联记录）\n");
}

// Two saves in one program: the second waits for the first to finish all its steps.
// The first pauses at its first write, holding the write lock, until the second is
// seen waiting for the lock; then every write step of the first comes before any
// step of the second.
std::atomic<int> g_overlap_lock_waits{0};

TEST(SaveRecordLock, AnOverlappingSaveWaits) {
  TempDir ws;
  TempHome home;
  storage::faults::FaultDisk disk(storage::real_disk());
  storage::set_lock_wait_observer_for_testing([] { g_overlap_lock_waits.fetch_add(1); });
  struct Reset {
    ~Reset() { storage::set_lock_wait_observer_for_testing(nullptr); }
  } reset;
  std::mutex m;
  std::map<std::thread::id, std::string> saves;  // the worker of each save, known from its record file
  std::vector<std::string> steps;                // whose each write step was, in order
  std::atomic<bool> first_in{false};
  disk.watch_steps([&](const storage::faults::StepTaken& step) {
    std::string whose;
    {
      std::lock_guard lock(m);
      const std::string file = step.target.filename().string();
      if (file == "2024-05-01-first.md" || file == "2024-05-01-second.md")
        saves.emplace(std::this_thread::get_id(), file.substr(11, file.size() - 14));
      const auto it = saves.find(std::this_thread::get_id());
      if (it == saves.end()) return;
      whose = it->second;
      steps.push_back(whose);
    }
    if (whose == "first" && !first_in.exchange(true)) {
      // Bounded: the test gives up rather than hang when the second never comes.
      EXPECT_TRUE(wait_until([] { return g_overlap_lock_waits.load() > 0; }, std::chrono::seconds(120)))
          << "the second save never waited for the lock";
    }
  });
  const auto save = [&](const std::string& title) {
    Json rec{{"date", "2024-05-01"}, {"time", "09:30"}, {"title", title},   {"content", "c"},
             {"ratings", {0, 0, 0, 0, 0}}, {"goal", nullptr}, {"topics", {"AI"}}, {"filename", ""}};
    auto r = call("save_record", Json{{"root", ws.path().string()}, {"record", rec}}, disk);
    EXPECT_TRUE(r) << title << ": " << (r ? std::string() : r.error().message);
  };
  std::thread first(save, "first");
  const bool in = wait_until([&] { return first_in.load(); }, std::chrono::seconds(120));
  EXPECT_TRUE(in) << "the first save wrote nothing";
  std::thread second(save, "second");
  first.join();
  second.join();
  disk.watch_steps({});
  ASSERT_FALSE(steps.empty());
  const auto last_first = std::find(steps.rbegin(), steps.rend(), "first");
  const auto first_second = std::find(steps.begin(), steps.end(), "second");
  ASSERT_NE(first_second, steps.end()) << "the second save wrote nothing";
  EXPECT_LT(steps.rend() - last_first - 1, first_second - steps.begin())
      << "the second save wrote while the first held the lock";
  const auto topics = read_file(ws.path() / ".system" / "record_topics.json");
  EXPECT_NE(topics.find("2024-05-01-first.md"), std::string::npos);
  EXPECT_NE(topics.find("2024-05-01-second.md"), std::string::npos);
}

}  // namespace
}  // namespace tesselog::testing
