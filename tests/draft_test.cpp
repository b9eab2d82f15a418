/*
 * Checks how a workspace draft is written, read and cleared. A write puts a header line, ">
 * 未整理草稿，创建于 " plus a local timestamp, then a blank line, then the body. The write keeps the stamp
 * already found on the old file's first line, and takes a new one from the fixed clock only when
 * there is none. A read strips that header, a leading byte-order mark and CRLF endings. The
 * fixture pins the time zone so that expected stamps are exact.
 */
#include "journal/draft.h"

#include <gtest/gtest.h>

#include <chrono>

#include "storage/store.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using journal::clear_draft_file;
using journal::read_draft_text;
using journal::write_draft_text;

// Builds a UTC time point from calendar fields; for example, at(2024, 5, 1, 1, 30, 59) is 01:30:59
// UTC.
clock::TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  return sys_days{year(y) / month(m) / day(d)} + hours(hh) + minutes(mm) + seconds(ss);
}

class DraftTest : public ::testing::Test {
 protected:
  fs::path draft() const { return storage::draft_path(ws_.path()); }
  // The POSIX zone "CST-8" is eight hours ahead of UTC, so 01:30 UTC prints as 09:30 local time.
  ScopedTz tz_{"CST-8"};
  TempDir ws_;
};

TEST_F(DraftTest, KeepsTheFirstStampUntilCleared) {
  {
    clock::ScopedFixedClock fixed(at(2024, 5, 1, 1, 30, 59));
    // The seconds are dropped and not rounded: 01:30:59 UTC gives 09:30.
    EXPECT_EQ(journal::format_draft_timestamp(), "2024-05-01 09:30");
    ASSERT_TRUE(write_draft_text(lock_at(ws_.path()), "第一版"));
    EXPECT_EQ(read_file(draft()), "> 未整理草稿，创建于 2024-05-01 09:30\n\n第一版");
    // Writing a draft also creates the workspace's .system/goals folder.
    EXPECT_TRUE(fs::is_directory(ws_.path() / ".system" / "goals"));
  }
  {
    // A day later; the stamp in the existing header still wins over this clock.
    clock::ScopedFixedClock later(at(2024, 5, 2, 3, 0));
    ASSERT_TRUE(write_draft_text(lock_at(ws_.path()), "第二版\n"));
    EXPECT_EQ(read_file(draft()), "> 未整理草稿，创建于 2024-05-01 09:30\n\n第二版\n");
    // An empty body still leaves the header and its blank line on disk.
    ASSERT_TRUE(write_draft_text(lock_at(ws_.path()), ""));
    EXPECT_EQ(read_file(draft()), "> 未整理草稿，创建于 2024-05-01 09:30\n\n");
    // An empty draft reads as "", while a missing file reads as nullopt.
    EXPECT_EQ(read_draft_text(*opened_at(ws_.path())), "");

    ASSERT_TRUE(clear_draft_file(lock_at(ws_.path())));
    EXPECT_FALSE(fs::exists(draft()));
    EXPECT_EQ(read_draft_text(*opened_at(ws_.path())), std::nullopt);
    ASSERT_TRUE(write_draft_text(lock_at(ws_.path()), "新的"));
    // After clearing, the stamp is fresh again: 03:00 UTC on May 2 is 11:00 local.
    EXPECT_EQ(read_file(draft()), "> 未整理草稿，创建于 2024-05-02 11:00\n\n新的");
  }
}

TEST_F(DraftTest, StampComesFromAnyFirstLineWithTheMarker) {
  struct Case {
    const char* old_text;
    // Only a first line that starts with ">" and holds the marker, a space, then a well-formed
    // stamp is reused; extra spaces and CRLF are tolerated.
    const char* stamp;  // null: a new stamp
  } cases[] = {
      {"> 创建于 2024-05-01 09:30 其他文字\n内容", "2024-05-01 09:30"},
      {"> 未整理草稿，创建于  2023-01-02 03:04 \r\n\r\nx", "2023-01-02 03:04"},
      {"> 未整理草稿，创建于 昨天\n\nx", nullptr},
      {"> 未整理草稿，创建于\n\nx", nullptr},  // no space after the marker
      {"第一行\n创建于 2020-01-01 00:00", nullptr},
      {"", nullptr},
  };
  clock::ScopedFixedClock fixed(at(2024, 5, 1, 1, 30));
  for (const auto& c : cases) {
    write_file(draft(), c.old_text);
    ASSERT_TRUE(write_draft_text(lock_at(ws_.path()), "c"));
    const std::string stamp = c.stamp ? c.stamp : "2024-05-01 09:30";
    EXPECT_EQ(read_file(draft()), "> 未整理草稿，创建于 " + stamp + "\n\nc") << c.old_text;
  }
}

TEST_F(DraftTest, ReadStripsOnlyARealHeader) {
  struct Case {
    const char* file;
    const char* content;
  } cases[] = {
      {"> 未整理草稿，创建于 2024-05-01 09:30\n\na\r\nb\r\n", "a\nb"},
      {"> 未整理草稿，创建于 2024-05-01 09:30\n\n\n\n  a\n\nb", "  a\n\nb"},
      {"  >未整理草稿\nx", "x"},
      {"> 未整理草稿，创建于 2024-05-01 09:30", ""},
      {"手写的草稿\n没有头\n", "手写的草稿\n没有头\n"},
      {"> 引用的一行\n正文\n", "> 引用的一行\n正文\n"},
      {"", ""},
      // An editor's byte-order mark is no part of the draft, header or not.
      {"\xEF\xBB\xBF> 未整理草稿，创建于 2024-05-01 09:30\n\nx", "x"},
      {"\xEF\xBB\xBF手写\n", "手写\n"},
  };
  for (const auto& c : cases) {
    write_file(draft(), c.file);
    EXPECT_EQ(read_draft_text(*opened_at(ws_.path())), c.content) << c.file;
  }
  // A lone 0xFF byte is not valid UTF-8, so the read yields nullopt rather than text.
  write_file(draft(), "\xff");
  EXPECT_EQ(read_draft_text(*opened_at(ws_.path())), std::nullopt);
}

TEST_F(DraftTest, FailuresLeaveTheOldDraftAlone) {
  // Clearing when no draft exists counts as success.
  EXPECT_TRUE(clear_draft_file(lock_at(ws_.path())));  // nothing to clear

  // A folder where the draft belongs cannot be replaced or removed.
  fs::create_directories(draft() / "inner");
  auto w = write_draft_text(lock_at(ws_.path()), "x");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().message.starts_with("写入草稿失败: IO 错误: ")) << w.error();
  auto c = clear_draft_file(lock_at(ws_.path()));
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().message.starts_with("清空草稿失败: ")) << c.error();
  EXPECT_TRUE(fs::is_directory(draft() / "inner"));

  TempDir other;
  // A plain file named .system blocks folder creation before the draft is touched.
  write_file(other.path() / ".system", "a file, not a folder");
  auto dirs = write_draft_text(lock_at(other.path()), "x");
  ASSERT_FALSE(dirs);
  EXPECT_TRUE(dirs.error().message.starts_with("创建 .system 目录失败: ")) << dirs.error();
}

}  // namespace
}  // namespace tesselog::testing
