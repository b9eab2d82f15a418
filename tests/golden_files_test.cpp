// Byte-identical files: a fixed sequence of record and goal commands runs on the
// fixture workspace tests/fixtures/golden/workspace, and after each stage every file
// of the workspace is compared byte for byte with tests/fixtures/golden/expected/
// {stage}/. The expected trees were written by the code itself; any change in what a
// command writes (content, key order, a file more or less) makes this test fail.
//
// The clock is pinned (2026-03-20 10:00 UTC, TZ=UTC), so graph.json's stamps, the
// goal progress dates and the snapshot name are fixed; nothing is normalised. Only
// files are compared (an empty folder is not). The fixture avoids what is expected
// to change on purpose: a record's date moving, dates that are not calendar dates,
// titles with line breaks, two records with the same date and title, CRLF goal files.
//
// To write the expected trees again from the current code (when a change of the
// files is intended), run the test with TESSELOG_GOLDEN_UPDATE=1:
//   TESSELOG_GOLDEN_UPDATE=1 build/release/tests/tesselog_integration_tests --gtest_filter='GoldenFiles.*'
// and review the diff under tests/fixtures/golden/expected/ before committing it.
// Date-sensitive suites: GoldenFiles
#include <gtest/gtest.h>

#include <map>

#include "support/scoped_tz.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

const fs::path kGoldenDir = fs::path(TESSELOG_SOURCE_DIR) / "tests" / "fixtures" / "golden";

// Every regular file under `dir`, by its path relative to `dir`.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).generic_string()] = read_file(e.path());
  }
  return out;
}

// The first line where two texts part, for a readable failure.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  const std::size_t line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const auto line_of = [&](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
  return "at byte " + std::to_string(at) + "\n  expected: " + line_of(want) + "\n  actual:   " + line_of(got);
}

Json ratings(int a, int b, int c, int d, int e) {
  return Json{{"initiative", a}, {"focus", b}, {"persistence", c}, {"affect", d}, {"reflection", e}};
}

Json record(const std::string& date, const std::string& time, const std::string& title, const std::string& content,
            Json rating, Json goal, std::vector<std::string> topics, const std::string& filename = "") {
  return Json{{"date", date},      {"time", time}, {"title", title},   {"content", content},
              {"ratings", rating}, {"goal", goal}, {"topics", topics}, {"filename", filename}};
}

class GoldenFiles : public WorkspaceTest {
 protected:
  void SetUp() override { fs::copy(kGoldenDir / "workspace", ws_.path(), fs::copy_options::recursive); }

  // Compares the workspace with expected/{stage}, or writes it there when asked to.
  void expect_stage(const std::string& stage) {
    const fs::path expected_dir = kGoldenDir / "expected" / stage;
    auto actual = files_under(ws_.path());
    actual.erase(".system/write.lock");  // the write lock's file holds no data
    if (std::getenv("TESSELOG_GOLDEN_UPDATE")) {
      fs::remove_all(expected_dir);
      for (const auto& [rel, bytes] : actual) write_file(expected_dir / rel, bytes);
      return;
    }
    ASSERT_TRUE(fs::is_directory(expected_dir)) << expected_dir << " is missing (see the header to write it)";
    const auto expected = files_under(expected_dir);
    for (const auto& [rel, bytes] : expected) {
      auto it = actual.find(rel);
      if (it == actual.end()) {
        ADD_FAILURE() << stage << ": " << rel << " was not written";
      } else if (it->second != bytes) {
        ADD_FAILURE() << stage << ": " << rel << " differs " << first_difference(bytes, it->second);
      }
    }
    for (const auto& [rel, bytes] : actual) {
      if (!expected.contains(rel)) ADD_FAILURE() << stage << ": unexpected file " << rel;
    }
  }

  ScopedTz tz_{"UTC0"};
  clock::ScopedFixedClock clock_{sys_days{2026y / March / 20} + 10h};
};

TEST_F(GoldenFiles, SaveEditDeleteAndGoalCommandsWriteTheSameBytes) {
  // New records: with a goal section, without a goal, in the other month, and one
  // that keeps the draft.
  ok("save_record",
     Json{{"record", record("2026-03-18", "09:15", "Parser rewrite", "Rewrote the tokenizer.\n\nTwo cases left.",
                            ratings(2, 3, 0, 1, 0), "写作/初稿", {"编程", "阅读"})},
          {"skipClearDraft", true}});
  ok("save_record", Json{{"record", record("2026-03-19", "18:40", "晚间复盘", "回顾了本周。", ratings(0, 0, 2, 0, 3),
                                           nullptr, {"编程"})}});
  ok("save_record",
     Json{{"record", record("2026-02-27", "07:05", "Morning run", "5 km.", ratings(3, 0, 0, 0, 0), "健身", {})}});
  expect_stage("1-saved");

  // Edits under the same file name and date: title, content, ratings, goal (to another
  // goal's section) and topics change; a record without a goal gets one.
  ok("save_record", Json{{"record", record("2026-03-05", "09:30", "Outline chapter two (final)",
                                           "Outline done; both sections written.", ratings(1, 2, 3, 0, 0), "健身/力量",
                                           {"编程", "运动"}, "2026-03-05-Outlinecha.md")}});
  ok("save_record", Json{{"record", record("2026-03-12", "15:00", "周会", "同步了进度，定了下周的范围。",
                                           ratings(1, 0, 0, 0, 0), "写作", {"会议"}, "2026-03-12-周会.md")}});
  expect_stage("2-edited");

  // A delete takes the record's file, its topics entry and its goal line.
  ok("delete_record", Json{{"filename", "2026-02-10-读书笔记整理.md"}});
  expect_stage("3-deleted");

  ok("create_goal", Json{{"name", "新目标"}});
  ok("rename_goal", Json{{"oldName", "新目标"}, {"newName", "改名目标"}});
  ok("update_goal_progress", Json{{"name", "写作"}, {"progress", 45}});
  ok("update_goal_progress", Json{{"name", "改名目标"}, {"progress", 10}});
  expect_stage("4-goals");
}

}  // namespace
}  // namespace tesselog::testing
