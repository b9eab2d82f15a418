#include "storage/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <thread>

#include "storage/faults.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::storage {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFileAtomic, CreatesParentsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = graph_path(dir.path());
  ASSERT_TRUE(write_file_atomic(target, "{}"));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"graph.json"});

  ASSERT_TRUE(write_file_atomic(target, ""));  // an empty write leaves an empty file
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(WriteFileAtomic, OwnerOnlyMode) {
  TempDir dir;
  const auto target = dir.path() / "config.toml";
  ASSERT_TRUE(write_file_atomic(target, "x", FileMode::OwnerOnly));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomic, FailureKeepsTargetAndRemovesTemporary) {
  TempDir dir;
  // The target's name is taken by a folder with content: the rename must fail.
  const auto blocked = dir.path() / "b" / "data.json";
  fs::create_directories(blocked / "inner");
  auto r = write_file_atomic(blocked, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("IO 错误: ", 0), 0u);
  EXPECT_EQ(names_in(blocked.parent_path()), std::vector<std::string>{"data.json"});
  EXPECT_TRUE(fs::is_directory(blocked / "inner"));
}

// A file made in pieces holds them in order; a producer that cannot make its bytes
// abandons the write like a failed one: the target keeps its content, no temporary
// file stays, and its message comes back as a serialisation error.
TEST(WriteFileAtomic, PiecesInOrderAndARefusalKeepsTheTarget) {
  TempDir dir;
  const auto target = dir.path() / "data.json";
  auto pieces = [](const ByteSink& sink) -> std::optional<std::string> {
    for (std::string_view piece : {"one ", "", "two ", "three"}) {
      if (!sink(piece)) break;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(write_file_atomic_from(target, pieces));
  EXPECT_EQ(read_file(target), "one two three");

  auto refused = write_file_atomic_from(target, [](const ByteSink& sink) -> std::optional<std::string> {
    sink("half of it");
    return "no value for this";
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StorageError::Kind::Serialize);
  EXPECT_EQ(refused.error().detail, "no value for this");
  EXPECT_EQ(read_file(target), "one two three");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"data.json"});
}

// Two writers of one file must never publish a mix of their bytes, and a reader
// must only ever see one of the two contents whole.
TEST(WriteFileAtomic, ConcurrentWritersNeverMixContent) {
  TempDir dir;
  const auto target = dir.path() / "graph.json";
  const std::string a(100 * 1024, 'a');
  const std::string b(100 * 1024, 'b');
  ASSERT_TRUE(write_file_atomic(target, a));
  std::atomic<bool> stop{false};
  std::atomic<int> bad_reads{0};
  std::atomic<int> failed_writes{0};
  std::thread reader([&] {
    while (!stop) {
      auto got = read_text_if_exists(target);
      if (!got || !got->has_value() || (**got != a && **got != b)) ++bad_reads;
    }
  });
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 200; ++i) {
      if (!write_file_atomic(target, content)) ++failed_writes;
    }
  };
  std::thread w1(writer, a), w2(writer, b);
  w1.join();
  w2.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0);
  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"graph.json"});
}

TEST(ReadTextIfExists, MissingCorruptAndBom) {
  TempDir dir;
  auto missing = read_text_if_exists(dir.path() / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  write_file(dir.path() / "bin.json", "ok\xff");
  auto bad = read_text_if_exists(dir.path() / "bin.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, StorageError::Kind::Corrupt);
  EXPECT_EQ(bad.error().text().rfind("文件损坏（解析失败）: " + (dir.path() / "bin.json").string() + ": 非 UTF-8 文本: ", 0),
            0u);

  write_file(dir.path() / "bom.md", "\xEF\xBB\xBFhi");
  EXPECT_EQ(**read_text_if_exists(dir.path() / "bom.md"), "\xEF\xBB\xBFhi");

  auto folder = read_text_if_exists(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, StorageError::Kind::Io);
}

// A named pipe, a link to an endless device, a folder or a huge file in a data
// file's place is refused at once, naming the file; a link to a regular file reads.
TEST(ReadFileIfExists, OnlyRegularFilesUpToTheCap) {
  TempDir dir;
  const auto pipe = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto zero = dir.path() / "zero.json";
  fs::create_symlink("/dev/zero", zero);
  const auto huge = dir.path() / "huge.json";
  write_file(huge, "");
  fs::resize_file(huge, kMaxDataFileBytes + 1);  // sparse: costs no disk
  struct Case {
    fs::path path;
    std::string why;
  } cases[] = {
      {pipe, "是命名管道"},
      {zero, "是设备文件"},
      {dir.path(), "是目录"},
      {huge, "文件过大（268435457 字节，上限 268435456 字节）"},
  };
  for (const auto& c : cases) {
    testing::must_finish_within(std::chrono::seconds(10), "read " + c.path.string(), [&] {
      using Read = StorageResult<std::optional<std::string>> (*)(const fs::path&);
      for (Read read : {static_cast<Read>(read_file_if_exists), static_cast<Read>(read_text_if_exists)}) {
        auto r = read(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind, StorageError::Kind::Io);
        EXPECT_EQ(r.error().text(), "IO 错误: " + c.path.string() + ": " + c.why);
      }
      std::string kept = "before";
      auto into = read_file_into(c.path, kept);
      ASSERT_FALSE(into) << c.path;
      EXPECT_EQ(into.error().text(), "IO 错误: " + c.path.string() + ": " + c.why);
    });
  }

  write_file(dir.path() / "real.json", "{}");
  fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  EXPECT_EQ(**read_text_if_exists(dir.path() / "link.json"), "{}");
  fs::resize_file(huge, kMaxDataFileBytes);  // the cap itself is allowed
  auto at_cap = read_file_if_exists(huge);
  ASSERT_TRUE(at_cap) << at_cap.error().text();
  EXPECT_EQ((*at_cap)->size(), kMaxDataFileBytes);
}

// A file is read to its end, not to the size it had when opened: a file that says it
// holds nothing (as /proc's do) or grows while read is read whole, and a file of
// exactly the room first taken (its size) is not cut short.
TEST(ReadFileIfExists, ReadsToTheEndWhateverTheSizeSaid) {
  std::string expected;
  {
    std::ifstream in("/proc/self/maps");
    expected.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto maps = read_file_if_exists("/proc/self/maps");
  ASSERT_TRUE(maps) << maps.error().text();
  ASSERT_TRUE(maps->has_value());
  // The maps of this process: at least as long as the first lines read above, and
  // the same up to the first place the two reads may differ (the heap's end).
  EXPECT_GT((*maps)->size(), 100u);
  EXPECT_EQ((*maps)->substr(0, 64), expected.substr(0, 64));
  TempDir dir;
  std::string kept;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    write_file(dir.path() / "f.json", text);
    auto read = read_file_if_exists(dir.path() / "f.json");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(**read, text) << size;
    auto into = read_file_into(dir.path() / "f.json", kept);
    ASSERT_TRUE(into) << into.error().text();
    EXPECT_TRUE(*into);
    EXPECT_EQ(kept, text) << size;
  }
  auto maps_into = read_file_into("/proc/self/maps", kept);
  ASSERT_TRUE(maps_into) << maps_into.error().text();
  EXPECT_GT(kept.size(), 100u);
  EXPECT_EQ(kept.substr(0, 64), expected.substr(0, 64));
}

// A kept buffer takes each file's content in place of what it held: read into the
// memory it has when the file fits (a smaller file after a larger one), with room
// past the text for a parser that reads whole blocks; a file larger than the buffer
// is read whole into more. A missing file answers false.
TEST(ReadFileInto, ReplacesTheContentInTheBuffersOwnMemory) {
  TempDir dir;
  std::string kept;
  const char* before = nullptr;
  struct Case {
    std::size_t size;
    bool same_memory;
  } cases[] = {{100000, false}, {10, true}, {100000, true}, {0, true}, {300000, false}};
  for (const auto& c : cases) {
    const std::string text(c.size, static_cast<char>('a' + c.size % 26));
    write_file(dir.path() / "f.json", text);
    before = kept.data();
    auto read = read_file_into(dir.path() / "f.json", kept);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(*read);
    EXPECT_EQ(kept, text) << c.size;
    EXPECT_GE(kept.capacity() - kept.size(), 64u) << c.size;
    if (c.same_memory) {
      EXPECT_EQ(kept.data(), before) << c.size;
    }
  }
  auto missing = read_file_into(dir.path() / "none.json", kept);
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_FALSE(*missing);
}

TEST(TempFileWriter, NamesWrittenByWriteFileAtomicOnly) {
  EXPECT_EQ(temp_file_writer("graph.json.tmp.1234.0"), 1234);
  EXPECT_EQ(temp_file_writer("2025-01-05-周报.md.tmp.77.18"), 77);
  EXPECT_EQ(temp_file_writer(".tmp.5.1"), std::nullopt);  // no target name
  for (auto name :
       {"graph.json", "graph.json.tmp", "graph.json.tmp.12", "graph.json.tmp.x.1", "graph.json.tmp.1.x",
        "graph.json.tmp.0.1", "graph.json.bak.12.1", "a.tmp.99999999999999999999.1", "graph.json.tmp.-1.2"}) {
    EXPECT_EQ(temp_file_writer(name), std::nullopt) << name;
  }
}

// A disk fault at any step of a write leaves the target's old content and no
// temporary file, and answers the system's error.
TEST(WriteFileAtomic, FaultAtEachStepKeepsTheOldContent) {
  TempDir dir;
  const auto target = dir.path() / "d" / "todos.json";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  faults::Scope scope;
  std::uint64_t steps = 0;
  {
    scope->count_steps();
    ASSERT_TRUE(write_file_atomic(target, "old"));
    steps = scope->steps_seen();
  }
  EXPECT_EQ(steps, 5u);  // create, write, flush, rename, flush the folder
  for (std::uint64_t n = 1; n <= steps; ++n) {
    for (int error : {ENOSPC, EIO}) {
      ASSERT_TRUE(write_file_atomic(target, "old"));
      scope->fail_nth_step(n, error);
      auto r = write_file_atomic(target, "new content");
      EXPECT_TRUE(scope->step_fault_fired());
      scope->clear();
      ASSERT_FALSE(r) << n;
      EXPECT_EQ(r.error().text(), "IO 错误: " + std::error_code(error, std::generic_category()).message());
      // Only the last step (the folder flush) comes after the new content is in place.
      EXPECT_EQ(read_file(target), n == steps ? "new content" : "old") << n;
      EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"todos.json"}) << n;
    }
  }
}

// Data files are flushed before their rename and their folder after it; rebuilt
// files are not flushed, and their folders are flushed once each when the
// outermost batch ends (at once without a batch).
TEST(WriteFileAtomic, OnlyDataFilesAreFlushedRebuiltFoldersOnceABatch) {
  TempDir dir;
  const fs::path pages = dir.path() / "topics";
  faults::Scope scope;
  scope->count_steps();
  ASSERT_TRUE(write_file_atomic(dir.path() / "todos.json", "[]"));
  {
    FolderSyncBatch outer;
    {
      FolderSyncBatch nested;
      for (const char* name : {"a.md", "b.md", "c.md"}) {
        ASSERT_TRUE(write_file_atomic(pages / name, "x", FileMode::Normal, Durability::Rebuilt));
      }
    }
    ASSERT_TRUE(write_file_atomic(dir.path() / "_index.md", "x", FileMode::Normal, Durability::Rebuilt));
    EXPECT_EQ(scope->steps_seen(), 5u + 4 * 3) << "a nested batch's end flushes nothing";
  }
  ASSERT_TRUE(write_file_atomic(pages / "d.md", "x", FileMode::Normal, Durability::Rebuilt));
  using faults::Step;
  std::vector<std::pair<Step, fs::path>> seen;
  for (const auto& s : scope->steps_taken()) seen.emplace_back(s.step, s.target);
  const fs::path todos = dir.path() / "todos.json";
  std::vector<std::pair<Step, fs::path>> expected = {
      {Step::Create, todos}, {Step::Write, todos}, {Step::Sync, todos}, {Step::Rename, todos},
      {Step::SyncFolder, dir.path()}};
  for (const fs::path& p : {pages / "a.md", pages / "b.md", pages / "c.md", dir.path() / "_index.md"}) {
    for (Step step : {Step::Create, Step::Write, Step::Rename}) expected.emplace_back(step, p);
  }
  expected.emplace_back(Step::SyncFolder, pages);
  expected.emplace_back(Step::SyncFolder, dir.path());
  for (Step step : {Step::Create, Step::Write, Step::Rename}) expected.emplace_back(step, pages / "d.md");
  expected.emplace_back(Step::SyncFolder, pages);
  EXPECT_EQ(seen, expected);
}

// The first write into a folder in a process removes the temporary files there of
// writers that are gone (not a living writer's, not other names, not sub-folders).
TEST(WriteFileAtomic, FirstWriteIntoAFolderRemovesDeadWritersTemporaryFiles) {
  TempDir dir;
  const fs::path folder = dir.path() / "2025" / "03";
  const std::string dead = std::to_string(testing::dead_pid());
  const std::string alive = std::to_string(::getppid());
  write_file(folder / ("a.md.tmp." + dead + ".0"), "x");
  write_file(folder / ("b.md.tmp." + alive + ".0"), "x");
  write_file(folder / ("c.md.tmp." + dead), "x");
  fs::create_directories(folder / ("d.md.tmp." + dead + ".1"));
  ASSERT_TRUE(write_file_atomic(folder / "e.md", "x"));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"b.md.tmp." + alive + ".0", "c.md.tmp." + dead,
                                                        "d.md.tmp." + dead + ".1", "e.md"}));
  // Once per folder and process: a later one is left for the lock's take-over.
  write_file(folder / ("f.md.tmp." + dead + ".0"), "x");
  ASSERT_TRUE(write_file_atomic(folder / "e.md", "y"));
  EXPECT_TRUE(fs::exists(folder / ("f.md.tmp." + dead + ".0")));
}

TEST(ReadFaults, InjectedReadErrorIsAnIoError) {
  TempDir dir;
  write_file(dir.path() / "g.json", "{}");
  faults::Scope scope;
  scope->fail_reads_of(dir.path() / "." / "g.json", EACCES);
  auto r = read_text_if_exists(dir.path() / "g.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "IO 错误: Permission denied");
  std::string kept;
  auto into = read_file_into(dir.path() / "g.json", kept);
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().text(), "IO 错误: Permission denied");
  scope->clear();
  EXPECT_TRUE(read_text_if_exists(dir.path() / "g.json"));
  into = read_file_into(dir.path() / "g.json", kept);
  ASSERT_TRUE(into && *into);
  EXPECT_EQ(kept, "{}");
}

TEST(SetAside, MovesTheFileToATaggedNameThatIsFree) {
  TempDir dir;
  clock::ScopedFixedClock fixed(clock::TimePoint(std::chrono::seconds(1700000000)));
  const auto path = dir.path() / "metrics.json";
  write_file(path, "first");
  auto a = set_aside(path, "bad");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->filename(), "metrics.json.bad-1700000000");
  write_file(path, "second");
  auto b = set_aside(path, "bad");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->filename(), "metrics.json.bad-1700000000.2");
  EXPECT_EQ(read_file(*a), "first");
  EXPECT_EQ(read_file(*b), "second");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(set_aside(path, "bad"));  // nothing there to move
}

TEST(EnsureSystemDirs, CreatesTheFourFoldersOrReportsTheFailure) {
  TempDir dir;
  ASSERT_TRUE(ensure_system_dirs(dir.path()));
  for (auto sub : {".system", ".system/goals", ".system/topics", ".system/stats"}) {
    EXPECT_TRUE(fs::is_directory(dir.path() / sub)) << sub;
  }
  write_file(dir.path() / "blocked" / ".system", "a file, not a folder");
  auto r = ensure_system_dirs(dir.path() / "blocked");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("创建 .system 目录失败: ", 0), 0u);
}

TEST(ResolveWorkspaceRoot, Table) {
  TempDir dir;
  const auto root = dir.path();
  write_file(root / "2024" / "05" / "2024-05-01-x.md", "# x");
  const std::string root_text = root.string();
  struct Case {
    std::string input;
    std::optional<std::string> root;
    std::string error;
  } cases[] = {
      {root_text, root_text, ""},
      {root_text + "/", root_text + "/", ""},  // the text is kept as given
      {root_text + "/2024/05/2024-05-01-x.md", root_text + "/2024/05", ""},
      {root_text + "/nope/", std::nullopt, "路径不存在: " + root_text + "/nope/"},
      {"", std::nullopt, "路径不存在: "},
      {std::string("a\0b", 3), std::nullopt, "路径不存在: " + std::string("a\0b", 3)},
      {"/dev/null", std::nullopt, "不是文件也不是目录: /dev/null"},
  };
  for (const auto& c : cases) {
    auto r = resolve_workspace_root(c.input, real_disk());
    if (c.root) {
      ASSERT_TRUE(r) << c.input << ": " << r.error();
      EXPECT_EQ(r->string(), *c.root);
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ResolveWorkspaceRoot, BareFileNameGivesTheWorkingFolder) {
  TempDir dir;
  write_file(dir.path() / "notes.md", "x");
  const auto old = fs::current_path();
  fs::current_path(dir.path());
  auto r = resolve_workspace_root("notes.md", real_disk());
  fs::current_path(old);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->string(), "");
}

TEST(Layout, SummaryCachePathRefusesNamesThatLeaveTheirFolder) {
  const fs::path root = "/w";
  EXPECT_EQ(summary_cache_path(root, "monthly", "2024-05")->string(), "/w/summary/monthly/2024-05.md");
  for (auto [kind, period] : std::vector<std::pair<std::string, std::string>>{
           {"..", "x"}, {"monthly", ".."}, {"monthly", "a/b"}, {"a\\b", "x"}, {"monthly", "c:x"},
           {"monthly", std::string("a\0b", 3)}, {"", "x"}, {"monthly", "."}}) {
    EXPECT_FALSE(summary_cache_path(root, kind, period)) << kind << "|" << period;
  }
  EXPECT_EQ(config_path(root).string(), "/w/.system/config.toml");
  EXPECT_EQ(graph_log_path(root).string(), "/w/.system/graph_log.json");
}

TEST(ClockReadings, SecondsAndMillis) {
  using namespace std::chrono;
  {
    clock::ScopedFixedClock fixed(clock::TimePoint(seconds(-5)));
    EXPECT_EQ(now_secs_string(), "0");
    EXPECT_EQ(now_millis(), 0u);
  }
  clock::ScopedFixedClock fixed(clock::TimePoint(milliseconds(1700000000123)));
  EXPECT_EQ(now_secs_string(), "1700000000");
  EXPECT_EQ(now_millis(), 1700000000123u);
}

}  // namespace
}  // namespace tesselog::storage
