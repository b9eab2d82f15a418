// catchup_runner as a program: its command line, its output and the files it
// writes, on temporary copies of the fixture archive.
// Date-sensitive suites: CatchupFixture CatchupRunner CatchupRunnerCommandLine
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph/placement.h"
#include "graph/store.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

const fs::path kFixture = CATCHUP_FIXTURE_DIR;
const fs::path kExpected = CATCHUP_EXPECTED_DIR;

// Runs the runner with the arguments in `cwd`; answers exit code, stdout, stderr.
ProcessResult run_runner(const std::vector<std::string>& argv, const fs::path& cwd) {
  return run_program(CATCHUP_RUNNER_PATH, argv, cwd);
}

ProcessResult run_runner(const std::vector<std::string>& argv) { return run_runner(argv, fs::temp_directory_path()); }

std::string mask_time(const std::string& text) {
  static const std::regex stamp("生成于 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  return std::regex_replace(text, stamp, "生成于 <TIME>");
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every path under `dir` (files and folders), relative, sorted.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

std::set<std::string> files_under(const fs::path& dir, const std::vector<std::string>& tops) {
  std::set<std::string> out;
  for (const auto& top : tops) {
    if (!fs::exists(dir / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir / top)) {
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
    }
  }
  return out;
}

void write_record(const fs::path& root, const std::string& name, const std::string& text) {
  write_file(root / name.substr(0, 4) / name.substr(5, 2) / name, text);
}

// ---- command line ----

TEST(CatchupRunnerCommandLine, ExitCodesAndMessages) {
  TempDir dir;
  const std::string ws = dir.path().string();
  write_file(dir.path() / "plain.txt", "x");
  const std::string file = (dir.path() / "plain.txt").string();
  const std::string usage = "用法: catchup-runner --root <workspace> [--dry-run] [--emit-golden <dir>]\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-h"}, 0, usage, ""},
      {{"--help"}, 0, usage, ""},
      {{"--dry-run", "-h"}, 0, usage, ""},
      {{"--root", ws, "--help", "--bogus"}, 0, usage, ""},
      {{"--bogus", "-h"}, 2, "", "参数错误: 未知参数: --bogus\n"},
      {{"--root=" + ws}, 2, "", "参数错误: 未知参数: --root=" + ws + "\n"},
      {{"--root", ws, "--emit-golden"}, 2, "", "参数错误: --emit-golden 需要一个目录参数\n"},
      {{"--root"}, 2, "", "参数错误: --root 需要一个参数\n"},
      {{}, 2, "", "参数错误: 缺少 --root <workspace>\n"},
      {{"--dry-run"}, 2, "", "参数错误: 缺少 --root <workspace>\n"},
      {{"--root", file}, 2, "", "参数错误: 工作区目录不存在: " + file + "\n"},
      {{"--root", "--dry-run"}, 2, "", "参数错误: 工作区目录不存在: --dry-run\n"},
      {{"--root", ws + "/missing"}, 2, "", "参数错误: 工作区目录不存在: " + ws + "/missing\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_runner(c.args, dir.path());
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit_code, c.code) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
}

TEST(CatchupRunnerCommandLine, LastRootCounts) {
  TempDir dir;
  const auto r = run_runner({"--root", (dir.path() / "missing").string(), "--root", dir.path().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "▶ 工作区: " + dir.path().string() + "\n  · 扫描到 0 条记录\n");
}

// ---- empty and malformed workspaces ----

TEST(CatchupRunner, EmptyWorkspaceFailsAlsoInDryRunAndLeavesSystemFolders) {
  for (const bool dry : {false, true}) {
    TempDir ws;
    write_file(ws.path() / "notes.md", "## 09:00\n");
    std::vector<std::string> args{"--root", ws.path().string()};
    if (dry) args.push_back("--dry-run");
    const auto r = run_runner(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "▶ 工作区: " + ws.path().string() + (dry ? "  [DRY-RUN]" : "") + "\n  · 扫描到 0 条记录\n");
    // The failure, then what the run looks for and where the README says more.
    EXPECT_EQ(r.err,
              "补全失败: 工作区无记录可补全\n"
              "[hint] 只读取 {YYYY}/{MM}/{date}-{title}.md 形式的记录文件（如 2025/03/2025-03-14-合同审查.md），"
              "文件中需有一行 \"## HH:MM\" 时间标题；详见 README 的 \"Building a workspace from a folder of documents\" "
              "一节\n");
    for (const char* sub : {".system/goals", ".system/topics", ".system/stats"}) {
      EXPECT_TRUE(fs::is_directory(ws.path() / sub)) << sub;
    }
  }
}

// A record name that is no calendar date, or a date whose month folder is not the
// one the file lies in, could neither be re-read by the self-check nor found by the
// statistics: it is skipped with a warning and the run goes on. Each odd file sorts
// before the good record, so without the skip it would fail the run halfway.
TEST(CatchupRunner, OddRecordNamesAreSkippedWithAWarning) {
  const std::vector<std::string> odd = {
      "2026/07/0000-00-00-z.md", "2026/02/2026-02-30-x.md", "2026/07/+026-07-01-p.md",
      "2026/07/abcdefghij-x.md", "2026/08/2026-07-01-a.md",
  };
  for (const auto& rel : odd) {
    TempDir ws;
    write_record(ws.path(), "2026-07-02-ok.md", "## 09:00\n分类：法务\n");
    write_file(ws.path() / rel, "## 08:00\n分类：法务\n");
    const auto r = run_runner({"--root", ws.path().string()});
    EXPECT_EQ(r.exit_code, 0) << rel << "\n" << r.err;
    EXPECT_EQ(r.err, "[warn] 跳过非法日记文件名: " + rel + "\n") << rel;
    EXPECT_NE(r.out.find("  · 扫描到 1 条记录\n"), std::string::npos) << rel << "\n" << r.out;
    EXPECT_NE(r.out.find("✅ 补全完成。"), std::string::npos) << rel;
  }
}

// Entries that stand where record files should but cannot be read as one: none
// blocks or ends the run; each but the folder is said with its reason.
TEST(CatchupRunner, EntriesThatAreNoReadableRecordFilesAreSkipped) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  const fs::path month = ws / "2026" / "07";
  write_record(ws, "2026-07-02-ok.md", "## 09:00\n分类：法务\n");
  fs::create_directories(month / "2026-07-01-目录.md");
  write_file(month / "2026-07-01-目录.md" / "x.md", "## 08:00\n");
  ASSERT_EQ(::mkfifo((month / "2026-07-01-管道.md").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", month / "2026-07-01-零.md");
  fs::create_symlink(dir.path() / "missing", month / "2026-07-01-断链.md");
  fs::create_symlink(month / "gone.md", month / "2026-07-01-断链内.md");
  fs::create_directory_symlink(month / "2026-07-01-目录.md", month / "2026-07-01-目录链.md");
  write_file(month / "2026-07-01-乱码.md", "## 08:00\n\xff\xfe\n");
  {  // larger than any data file the reader takes in; sparse, so it costs no disk
    const int fd = ::open((month / "2026-07-01-巨大.md").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{300} << 20), 0);
    ::close(fd);
  }
  const auto r = run_runner({"--root", ws.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string skip = "[warn] 跳过文件 2026/07/2026-07-01-";
  const std::vector<std::string> said = {
      skip + "乱码.md: 不是 UTF-8 文本（二进制文件，或 GBK 等其他编码；请先转成 UTF-8）",
      skip + "巨大.md: 无法读取: 文件过大（",
      skip + "断链.md: 无法读取: 拒绝读取指向工作区之外的链接\n",  // the line ends there
      skip + "断链内.md: 无法读取: 文件不存在（或是断开的链接）\n",
      skip + "目录链.md: 无法读取: 是目录",
      skip + "管道.md: 无法读取: 是命名管道",
      skip + "零.md: 无法读取: ",
  };
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(r.err.substr(at, nl + 1 - at));
  }
  ASSERT_EQ(lines.size(), said.size()) << r.err;
  for (std::size_t i = 0; i < said.size(); ++i) EXPECT_TRUE(lines[i].starts_with(said[i])) << lines[i];
  EXPECT_NE(r.out.find("  · 扫描到 1 条记录\n  · 跳过 7 个文件（原因见标准错误中的 [warn] 行）\n"), std::string::npos)
      << r.out;
}

// What an archive of old notes holds besides records: every file the run leaves
// out is named with its reason and counted, also in a dry run; a byte-order mark
// and "\r\n" line ends are no reason.
TEST(CatchupRunner, SkippedFilesAreSaidAndCounted) {
  TempDir ws;
  write_record(ws.path(), "2026-07-02-bom.md",
               "\xEF\xBB\xBF分类：法务\r\n## 09:00\n相对路径：a/合同/b\r\n");
  write_record(ws.path(), "2026-07-03-gbk.md",
               "## 09:00\n\xb7\xd6\xc0\xe0\xa3\xba\xb7\xa8\xce\xf1\n");  // 分类：法务 in GBK
  write_record(ws.path(), "2026-07-04-nul.md", std::string("\0\0\x01\x02", 4));
  write_record(ws.path(), "2026-07-05-empty.md", "");
  write_record(ws.path(), "2026-07-06-plain.md", "只是文字，没有时间\n");
  write_record(ws.path(), "2026-02-30-x.md", "## 09:00\n分类：法务\n");
  write_file(ws.path() / "2026/07/notes.txt", "## 09:00\n");
  write_file(ws.path() / "2026/07/a.md", "## 09:00\n");
  write_file(ws.path() / "2026/07/2026-07-07-\xff.md", "## 09:00\n");
  fs::create_directories(ws.path() / "2026/07/附件");
  const std::string expected_err =
      "[warn] 跳过非法日记文件名: 2026/02/2026-02-30-x.md\n"
      "[warn] 跳过文件 2026/07/2026-07-03-gbk.md: 不是 UTF-8 文本（二进制文件，或 GBK 等其他编码；请先转成 UTF-8）\n"
      "[warn] 跳过文件 2026/07/2026-07-04-nul.md: 二进制文件\n"
      "[warn] 跳过文件 2026/07/2026-07-05-empty.md: 空文件\n"
      "[warn] 跳过文件 2026/07/2026-07-06-plain.md: 没有 \"## HH:MM\" 时间标题\n"
      "[warn] 跳过文件 2026/07/2026-07-07-\uFFFD.md: 文件名不是 UTF-8 文本\n"
      "[warn] 跳过文件 2026/07/a.md: 文件名应以 YYYY-MM-DD 日期开头\n"
      "[warn] 跳过文件 2026/07/notes.txt: 不是 .md 文件\n";
  const std::string counts = "  · 扫描到 1 条记录\n  · 跳过 8 个文件（原因见标准错误中的 [warn] 行）\n";
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    std::vector<std::string> args{"--root", ws.path().string()};
    if (dry) args.push_back("--dry-run");
    const auto r = run_runner(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, expected_err);
    EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("目标 1 个（1/1 记录有目标）, 主题 1 个候选（1/1 记录有主题）"), std::string::npos) << r.out;
  }
}

// A written folder that is a link leading out of the workspace ends the run before
// anything is written; nothing lands where it points.
TEST(CatchupRunner, WrittenFoldersThatLeadOutOfTheWorkspaceAreRefused) {
  for (const std::string folder : {".system", ".system/goals", "summary", "summary/monthly", ".system/topics/子"}) {
    TempDir dir;
    const fs::path ws = dir.path() / "ws";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    write_record(ws, "2026-07-02-ok.md", "## 09:00\n分类：法务\n相对路径：a/子/b\n");
    fs::create_directories((ws / folder).parent_path());
    fs::create_directory_symlink(outside, ws / folder);
    const auto r = run_runner({"--root", ws.string()});
    EXPECT_EQ(r.exit_code, 1) << folder;
    EXPECT_TRUE(r.err.starts_with("补全失败: 拒绝写入工作区之外: " + folder + " 指向 ")) << folder << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(outside)) << folder;
  }
  // The refusal names where the link leads, also when nothing is there (not the
  // link's own path).
  {
    TempDir dir;
    const fs::path ws = dir.path() / "ws";
    write_record(ws, "2026-07-02-ok.md", "## 09:00\n分类：法务\n相对路径：a/子/b\n");
    fs::create_directories(ws / ".system");
    fs::create_directory_symlink(dir.path() / "gone" / "topics", ws / ".system" / "topics");
    const auto r = run_runner({"--root", ws.string()});
    EXPECT_EQ(r.exit_code, 1);
    const std::string leads_to = (fs::canonical(dir.path()) / "gone" / "topics").string();
    EXPECT_TRUE(r.err.starts_with("补全失败: 拒绝写入工作区之外: .system/topics 指向 " + leads_to + "\n")) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
  }
  // A link that stays inside the workspace is only a folder.
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_record(ws, "2026-07-02-ok.md", "## 09:00\n分类：法务\n");
  fs::create_directories(ws / "reports");
  fs::create_directory_symlink(ws / "reports", ws / "summary");
  const auto r = run_runner({"--root", ws.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(ws / "reports" / "monthly" / "2026-07.md"));
}

// Links planted in the golden folder are replaced, never written through.
TEST(CatchupRunner, GoldenExportNeverWritesThroughLinks) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_record(ws, "2026-07-02-ok.md", "## 09:00\n分类：法务\n");
  const fs::path secret = dir.path() / "secret.txt";
  write_file(secret, "keep");
  fs::create_directories(dir.path() / "g" / "workspace");
  fs::create_symlink(secret, dir.path() / "g" / "workspace" / "records_expected.json");
  fs::create_symlink(secret, dir.path() / "g" / "workspace" / "README.md");
  auto r = run_runner({"--root", ws.string(), "--emit-golden", (dir.path() / "g").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(secret), "keep");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "g" / "workspace" / "records_expected.json"));
  EXPECT_NE(read_file(dir.path() / "g" / "workspace" / "records_expected.json").find("2026-07-02-ok.md"),
            std::string::npos);

  // The export folder itself a link: refused, its target untouched.
  fs::create_directories(dir.path() / "h" / "target");
  fs::create_directory_symlink(dir.path() / "h" / "target", dir.path() / "h" / "workspace");
  r = run_runner({"--root", ws.string(), "--emit-golden", (dir.path() / "h").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("补全失败: 创建 golden 目录失败: ")) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path() / "h" / "target"));
}

// A category that no file name can hold is skipped like any other unusable name;
// the run goes on with the others.
TEST(CatchupRunner, CategoryTooLongForAFileNameIsSkippedWithAWarning) {
  TempDir ws;
  std::string longest;
  for (int i = 0; i < 90; ++i) longest += "长";  // 270 bytes
  write_record(ws.path(), "2026-07-01-a.md", "## 09:00\n分类：" + longest + "\n");
  write_record(ws.path(), "2026-07-02-b.md", "## 09:00\n分类：法务\n");
  const auto r = run_runner({"--root", ws.path().string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "[warn] 跳过非法目标名: " + longest + "\n");
  EXPECT_EQ(read_file(ws.path() / ".system/goals/法务.md"), "# 法务\n\n> 0% | —\n- 2026-07-02 b \n");
}

// ---- the fixture archive end to end ----

class CatchupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(kFixture / "workspace", ws(), fs::copy_options::recursive);
  }
  fs::path ws() const { return dir_.path() / "ws"; }
  fs::path golden() const { return dir_.path() / "out" / "golden"; }
  ProcessResult run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--root", ws().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_runner(args);
  }
  std::string expected_stdout() const {
    std::string text = read_file(kExpected / "stdout.txt");
    text = replace_all(text, "{ROOT}", ws().string());
    return replace_all(text, "{GOLDEN}", golden().string());
  }

  TempDir dir_;
};

TEST_F(CatchupFixture, BuildsEverythingAsExpected) {
  const auto r = run({"--emit-golden", golden().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected_stdout());
  EXPECT_EQ(r.err, read_file(kExpected / "stderr.txt"));

  // Every derived file but graph.json (its stamps change; the golden graph and the
  // counts line stand for it), nothing more and nothing less.
  const auto want = files_under(kExpected / "workspace", {".system", "summary"});
  auto got = files_under(ws(), {".system", "summary"});
  got.erase(".system/graph.json");
  got.erase(".system/write.lock");  // the write lock's file holds no data
  EXPECT_EQ(got, want);
  for (const auto& f : want) {
    EXPECT_EQ(mask_time(read_file(ws() / f)), read_file(kExpected / "workspace" / f)) << f;
  }
  // The golden files byte for byte.
  const auto golden_files = files_under(kExpected / "golden", {"."});
  EXPECT_EQ(golden_files.size(), 5u);
  for (const auto& f : golden_files) {
    EXPECT_EQ(read_file(golden() / "workspace" / f), read_file(kExpected / "golden" / f)) << f;
  }
  // Document goals never leave `.system/goals`: only the workspace and the golden
  // folder exist beside each other, and the root holds no stray goal file.
  EXPECT_EQ(tree(dir_.path()).count("escape.md"), 0u);
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir_.path())) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"out", "ws"}));
  EXPECT_FALSE(fs::exists("/tmp/catchup-abs-escape.md"));
}

TEST_F(CatchupFixture, RerunGivesTheSameResult) {
  const auto first = run();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::map<std::string, std::string> before;
  for (const auto& f : files_under(ws(), {".system/goals", "summary", ".system/stats"})) {
    before[f] = mask_time(read_file(ws() / f));
  }
  // A goal file edited by hand is reset by the next run.
  write_file(ws() / ".system/goals/法务.md", "# 法务\n\n> 80% | 2026-07-01\n## 手写\n- 自己的行\n");
  const auto second = run();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  for (const auto& [f, text] : before) EXPECT_EQ(mask_time(read_file(ws() / f)), text) << f;
}

// The graph the run builds is laid out readably: no two nodes closer than the
// placement's least gap (50, less the rounding of stored floats), so no topic is
// drawn on a record; the same after a second run over the first one's graph.
TEST_F(CatchupFixture, TheGraphKeepsTheGapBetweenEveryTwoNodes) {
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto r = run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const graph::Graph g = graph::load_graph(ws());
    ASSERT_GT(g.nodes.size(), 10u);
    std::vector<std::string> close;
    for (std::size_t i = 0; i < g.nodes.size(); ++i) {
      EXPECT_FALSE(graph::is_unplaced(g.nodes[i])) << g.nodes[i].id();
      for (std::size_t j = i + 1; j < g.nodes.size(); ++j) {
        if (std::hypot(g.nodes[i].x() - g.nodes[j].x(), g.nodes[i].y() - g.nodes[j].y()) < 50 - 0.01) {
          close.push_back(g.nodes[i].id() + " / " + g.nodes[j].id());
        }
      }
    }
    EXPECT_EQ(close, std::vector<std::string>{});
  }
}

TEST_F(CatchupFixture, DryRunPrintsThePlanAndWritesOnlyTheSystemFolders) {
  const auto before = tree(ws());
  const auto r = run({"--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "▶ 工作区: " + ws().string() +
                       "  [DRY-RUN]\n"
                       "  · 扫描到 10 条记录\n"
                       "  · 跳过 4 个文件（原因见标准错误中的 [warn] 行）\n"
                       "  · 推断: 目标 6 个（9/10 记录有目标）, 主题 6 个候选（7/10 记录有主题）\n"
                       "\n"
                       "[DRY-RUN] 将生成:\n"
                       "  - .system/goals/<分类>.md × 6 + _index.md\n"
                       "  - .system/topics/*.md (经 30 字符归一化后可能更少) + _index.md\n"
                       "  - .system/graph.json: ~10 record + 6 goal + N topic 节点\n"
                       "  - summary/monthly/*.md × 3 (2025-11~2026-08)\n"
                       "  - summary/weekly/*.md × ~5 (2026-07 ISO 周)\n"
                       "  - summary/daily/*.md × 4 (2026-07 有记录日)\n"
                       "  - .system/stats/snapshots/<月末>.json × 3\n"
                       "  - .system/metrics.json: records=10\n");
  // The files it skips are said as in a run; the goal names are a run's step.
  const std::string run_err = read_file(kExpected / "stderr.txt");
  EXPECT_EQ(r.err, run_err.substr(0, run_err.find("[warn] 跳过非法目标名")));
  auto after = tree(ws());
  for (const char* added : {".system", ".system/goals", ".system/topics", ".system/stats"}) {
    EXPECT_EQ(after.erase(added), 1u) << added;
  }
  EXPECT_EQ(after, before);
}

// ---- goal names from documents ----

TEST(CatchupRunner, DocumentGoalsCannotReachFilesOutsideTheGoalsFolder) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  const fs::path victim = dir.path() / "victim";
  write_file(victim / "todo.md", "mine\n");
  write_record(ws, "2026-07-01-a.md", "## 09:00\n分类：../../../escape\n");
  write_record(ws, "2026-07-01-b.md", "## 09:30\n分类：" + (victim / "todo").string() + "\n");
  write_record(ws, "2026-07-01-c.md", "## 10:00\n分类：正常\n");
  const auto before = tree(dir.path());
  const auto r = run_runner({"--root", ws.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "[warn] 跳过非法目标名: ../../../escape\n[warn] 跳过非法目标名: " + (victim / "todo").string() + "\n");
  EXPECT_EQ(read_file(victim / "todo.md"), "mine\n");
  std::set<std::string> outside;
  for (const auto& p : tree(dir.path())) {
    if (!p.starts_with("ws")) outside.insert(p);
  }
  std::set<std::string> outside_before;
  for (const auto& p : before) {
    if (!p.starts_with("ws")) outside_before.insert(p);
  }
  EXPECT_EQ(outside, outside_before);
  EXPECT_EQ(files_under(ws, {".system/goals"}),
            (std::set<std::string>{".system/goals/_index.md", ".system/goals/正常.md"}));
  // The refused goals stay inferred everywhere else.
  EXPECT_NE(r.out.find("目标 3 个（3/3 记录有目标）"), std::string::npos);
  const std::string snapshot = read_file(ws / ".system/stats/snapshots/2026-07-31.json");
  EXPECT_NE(snapshot.find("\"../../../escape\": 0"), std::string::npos);
}

TEST(CatchupRunner, SectionGoalsGoUnderTheirSectionInAGoalFileOfAnEarlierRun) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_file(ws / ".system/goals/项目.md", "# 项目\n\n> 40% | 2026-06-01\n\n## 子项 10%\n- 2026-06-01 旧 \n\n## 其他 0%\n");
  write_record(ws, "2026-07-01-a.md", "## 09:00\n分类：项目/子项\n");
  write_record(ws, "2026-07-01-b.md", "## 09:30\n分类：主线\n");
  write_record(ws, "2026-07-02-c.md", "## 09:30\n分类：主线\n");
  const auto r = run_runner({"--root", ws.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // "项目/子项" is goal 项目, section 子项: no name to refuse, and a node of 项目 only.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(ws / ".system/goals/项目.md"),
            "# 项目\n\n> 40% | 2026-06-01\n\n## 子项 10%\n- 2026-06-01 旧 \n\n- 2026-07-01 a \n## 其他 0%\n");
  const graph::Graph g = graph::load_graph(ws);
  EXPECT_NE(graph::find_node(g, "g_项目"), nullptr);
  EXPECT_EQ(graph::find_node(g, "g_项目_子项"), nullptr);
  EXPECT_TRUE(std::ranges::any_of(g.edges, [](const graph::Edge& e) {
    return e.from == "r_20260701_0900" && e.to == "g_项目";
  }));
  EXPECT_EQ(read_file(ws / ".system/goals/主线.md"), "# 主线\n\n> 0% | —\n- 2026-07-01 b \n- 2026-07-02 c \n");

  // Run again: the file keeps the line the first run added, with no second copy;
  // a record added meanwhile takes its line once.
  const std::string after_first = read_file(ws / ".system/goals/项目.md");
  ASSERT_EQ(run_runner({"--root", ws.string()}).exit_code, 0);
  EXPECT_EQ(read_file(ws / ".system/goals/项目.md"), after_first);
  write_record(ws, "2026-07-01-a-2.md", "# a\n\n## 10:00\n分类：项目/子项\n");
  const auto again = run_runner({"--root", ws.string()});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_file(ws / ".system/goals/项目.md"),
            "# 项目\n\n> 40% | 2026-06-01\n\n## 子项 10%\n- 2026-06-01 旧 \n\n- 2026-07-01 a \n- 2026-07-01 a-2 \n## 其他 0%\n");
}

// Names the run refuses make no goal file and no node: names no goal file can
// have, and goal names (from 分类) and topic names (from 相对路径) that hide what
// they show, each said once on standard error. A record naming one is linked to no
// goal or topic through it, not even to the one it imitates. "G/sec" is goal G,
// section sec, as in the commands: it links to G when G has its file.
TEST(CatchupRunner, RefusedGoalAndTopicNamesMakeNoFileAndNoNode) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_record(ws, "2026-07-01-a.md", "## 09:00\n分类：../../pwn\n");
  write_record(ws, "2026-07-01-b.md", "## 09:01\n分类：..\n");
  write_record(ws, "2026-07-01-c.md", "## 09:02\n分类：A/sec\n");
  write_record(ws, "2026-07-01-d.md", "## 09:03\n分类：E/F/G\n");
  write_record(ws, "2026-07-01-e.md", "## 09:04\n分类：A\n");
  write_record(ws, "2026-07-01-f.md", "## 09:05\n分类：D\n相对路径：x/T/y\n");
  const struct {
    const char* hidden;
    const char* shown;
  } hidden[] = {{"\u202A", "<U+202A>"}, {"\u202B", "<U+202B>"}, {"\u202C", "<U+202C>"}, {"\u202D", "<U+202D>"},
                {"\u202E", "<U+202E>"}, {"\u2066", "<U+2066>"}, {"\u2067", "<U+2067>"}, {"\u2068", "<U+2068>"},
                {"\u2069", "<U+2069>"}, {"\u200B", "<U+200B>"}, {"\uFEFF", "<U+FEFF>"}};
  int minute = 10;
  std::vector<std::string> warnings;
  for (const auto& h : hidden) {
    const std::string time = "09:" + std::to_string(minute++);
    write_record(ws, "2026-07-02-" + time.substr(3) + ".md",
                 "## " + time + "\n分类：" + std::string(h.hidden) + "D\n相对路径：x/T" + h.hidden + "/y\n");
    warnings.push_back("[warn] 跳过非法目标名（含有不可见的控制字符）: " + std::string(h.shown) + "D\n");
    warnings.push_back("[warn] 跳过非法主题名（含有不可见的控制字符）: T" + std::string(h.shown) + "\n");
  }
  write_record(ws, "2026-07-03-g.md", "## 09:00\n分类：D/\u202Esec\n");
  warnings.push_back("[warn] 跳过非法目标名（含有不可见的控制字符）: D/<U+202E>sec\n");
  warnings.push_back("[warn] 跳过非法目标名: ../../pwn\n");
  warnings.push_back("[warn] 跳过非法目标名: ..\n");

  const auto r = run_runner({"--root", ws.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const auto& w : warnings) {
    EXPECT_NE(r.err.find(w), std::string::npos) << w << r.err;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(r.err, '\n')), warnings.size()) << r.err;
  EXPECT_EQ(files_under(ws, {".system/goals"}),
            (std::set<std::string>{".system/goals/_index.md", ".system/goals/A.md", ".system/goals/D.md"}));
  EXPECT_EQ(read_file(ws / ".system/goals/A.md"), "# A\n\n> 0% | —\n- 2026-07-01 c \n- 2026-07-01 e \n");
  EXPECT_EQ(files_under(ws, {".system/topics"}),
            (std::set<std::string>{".system/topics/_index.md", ".system/topics/T.md"}));

  const graph::Graph g = graph::load_graph(ws);
  std::set<std::string> goal_and_topic_nodes;
  for (const auto& n : g.nodes) {
    if (!n.as<graph::Node::Record>()) goal_and_topic_nodes.insert(n.id());
  }
  EXPECT_EQ(goal_and_topic_nodes, (std::set<std::string>{"g_A", "g_D", "t_T"}));
  std::set<std::string> linked;
  for (const auto& e : g.edges) {
    if (e.to.starts_with("g_") || e.to.starts_with("t_")) linked.insert(e.from + " " + e.to);
  }
  EXPECT_EQ(linked, (std::set<std::string>{"r_20260701_0902 g_A", "r_20260701_0904 g_A", "r_20260701_0905 g_D",
                                           "r_20260701_0905 t_T", "g_D t_T"}));
  const std::string map = read_file(ws / ".system/record_topics.json");
  for (const auto& h : hidden) EXPECT_EQ(map.find(h.hidden), std::string::npos) << h.shown;
}

// ---- self-check ----

// A goal line the user wrote is read back as it was: the round trip is unchanged,
// and the run ends well (the check is against an inferred goal written back).
TEST(CatchupRunner, EarliestRecordWithItsOwnGoalPassesTheSelfCheck) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_record(ws, "2026-07-01-a.md", "## 09:00\n\n内容\n\n→ X\n");
  write_record(ws, "2026-07-02-b.md", "## 09:00\n分类：法务\n");
  const auto r = run_runner({"--root", ws.string(), "--emit-golden", (dir.path() / "golden").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("原始记录不应被写入目标行"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("自检通过"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "golden" / "workspace" / "records_expected.json"));
  EXPECT_EQ(read_file(ws / "2026" / "07" / "2026-07-01-a.md"), "## 09:00\n\n内容\n\n→ X\n");
}

// ---- summaries and golden without categories ----

TEST(CatchupRunner, RecordsOutsideTheDailyMonthWithoutCategories) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  write_record(ws, "2025-03-04-a.md", "# A\n\n## 09:00\n\n相对路径：x\n");
  write_record(ws, "2025-03-05-b.md", "# B\n\n## 10:00\n\n做了一件事\n");
  const auto r = run_runner({"--root", ws.string(), "--emit-golden", (dir.path() / "g").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("  ✓ summary/ 已生成: 月报 1 + 周报 5 + 日报 0\n"), std::string::npos);
  EXPECT_EQ(files_under(ws, {"summary"}),
            (std::set<std::string>{"summary/monthly/2025-03.md", "summary/weekly/2026-06-29.md",
                                   "summary/weekly/2026-07-06.md", "summary/weekly/2026-07-13.md",
                                   "summary/weekly/2026-07-20.md", "summary/weekly/2026-07-27.md"}));
  const std::string monthly = read_file(ws / "summary/monthly/2025-03.md");
  EXPECT_NE(monthly.find("\n- **效能附注**：本月记录 2 条 / 2 天\n"), std::string::npos) << monthly;
  EXPECT_EQ(read_file(ws / "summary/weekly/2026-07-06.md").find("效能附注"), std::string::npos);
  EXPECT_EQ(read_file(dir.path() / "g/workspace/goals_expected.json"),
            "{\n  \"__meta\": {\n    \"goal_count\": 0\n  },\n  \"goals\": {}\n}");
  const std::string records = read_file(dir.path() / "g/workspace/records_expected.json");
  EXPECT_NE(records.find("\"goal\": null,\n      \"topics\": []"), std::string::npos) << records;
}

}  // namespace
}  // namespace tesselog::testing
