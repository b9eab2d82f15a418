// Date-sensitive suites: CatchupInference CatchupPeriods CatchupSummaries CatchupGolden
#include "catchup/runner.h"

#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "catchup/golden.h"
#include "catchup/summaries.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "storage/store.h"
#include "support/test_support.h"
#include "util/text.h"

namespace tesselog::catchup {
namespace {

// Parses the text as a record of a fixed date and file name, then runs the inference on the same
// text. On a parse failure it records a non-fatal test failure and returns a default record, so
// the caller's checks fail rather than touching an empty result.
journal::Record inferred(const std::string& text) {
  auto r = journal::parse_record_markdown(text, "2026-07-01", "2026-07-01-x.md");
  EXPECT_TRUE(r.has_value()) << text;
  if (!r) return {};
  infer_goal_and_topics(*r, text);
  return *r;
}

TEST(CatchupInference, GoalAndTopicsFromDocumentLines) {
  struct Case {
    std::string body;
    std::optional<std::string> goal;
    std::vector<std::string> topics;
  };
  // The cases pin the inference's rules. Values are trimmed of spaces, U+3000 and a trailing CR.
  // Only the full-width colon counts. The first non-empty category wins. A goal from the record's
  // own "→" line beats any category. The topic is the trimmed second segment, and a value with no
  // second segment, or an empty one, adds none. A topic seen again is not added twice: "b" appears
  // once for two paths.
  const std::vector<Case> cases = {
      {"分类： 法务 \n", "法务", {}},
      {"分类：　法务　\n", "法务", {}},  // U+3000 on both sides
      {"   分类：法务\r\n", "法务", {}},
      {"分类:法务\n", std::nullopt, {}},  // ASCII colon
      {"分类：\n分类：法务\n分类：别的\n", "法务", {}},
      {"内容\n分类：法务\n\n→ 写作\n", "写作", {}},  // the record's own goal wins
      {"相对路径：a\\b\\c\n", std::nullopt, {"b"}},
      {"相对路径：a/b/c\n", std::nullopt, {"b"}},
      {"相对路径：a/ b /c\n", std::nullopt, {"b"}},
      {"相对路径：abc\n", std::nullopt, {}},
      {"相对路径：a//c\n", std::nullopt, {}},
      {"相对路径：a/b\n相对路径：x\\b\\y\n相对路径：a/c\n", std::nullopt, {"b", "c"}},
      {"原始文件：x\n相对路径：档案/合同/x.pdf\n分类：法务\n", "法务", {"合同"}},
  };
  for (const auto& c : cases) {
    // The body goes under a title and a "## 09:00" heading so that the reader has a time heading
    // to build the record from.
    const auto r = inferred("# T\n\n## 09:00\n\n" + c.body);
    EXPECT_EQ(r.goal, c.goal) << c.body;
    EXPECT_EQ(r.topics, c.topics) << c.body;
  }
}

// Random documents built from the pieces the reader reacts to (headings, the two
// document lines, separators, line ends, stray and broken UTF-8 bytes) and from
// random bytes: the reader and the inference never crash, and what they infer holds
// the inference's rules. Run it long under the sanitizers with
// TESSELOG_FUZZ_ITERATIONS=<n>.
TEST(CatchupInference, RandomDocumentsKeepTheRules) {
  // The NUL piece is built with an explicit length, since a plain literal would end at that byte
  // and add nothing.
  static constexpr std::string_view kPieces[] = {
      "## 09:00", "##  23:59 ", "## 9:00", "## 24:61", "分类：", "分类:", "相对路径：", "相对路径：a/b/c", "/",
      "\\",       "\n",          "\r\n",    "\r",       " ",       "\t",    "　",         "→",          "→ 目标",
      "动3",      "专1 持2",     "法务",    "档案",     "\xff",    "\xe5\x88", "\xc0\x80", std::string_view("\0", 1),
      "#",        "\xed\xa0\x80", "x",
  };
  std::size_t iterations = 20000;
  // A value that strtoull cannot read yields 0, and then the loop runs no iterations.
  if (const char* n = std::getenv("TESSELOG_FUZZ_ITERATIONS")) iterations = std::strtoull(n, nullptr, 10);
  // The fixed seed makes every run build the same documents, so a failing text can be reproduced
  // from its printed form.
  std::mt19937_64 rng(20261214);
  for (std::size_t i = 0; i < iterations; ++i) {
    std::string text;
    // Up to 39 parts. Each part is a random byte one time in five, otherwise a piece.
    const std::size_t parts = rng() % 40;
    for (std::size_t k = 0; k < parts; ++k) {
      if (rng() % 5 == 0) {
        text.push_back(static_cast<char>(rng() % 256));
      } else {
        text += kPieces[rng() % std::size(kPieces)];
      }
    }
    auto r = journal::parse_record_markdown(text, "2026-07-01", "2026-07-01-x.md");
    // Texts the reader refuses are not errors here; only records it accepts are held to the
    // inference's rules.
    if (!r) continue;
    const auto goal_before = r->goal;
    infer_goal_and_topics(*r, text);
    // A goal the record already had must come through unchanged. An inferred one must be non-empty
    // and already trimmed.
    if (goal_before) {
      ASSERT_EQ(r->goal, goal_before) << ::testing::PrintToString(text);
    } else if (r->goal) {
      ASSERT_FALSE(r->goal->empty()) << ::testing::PrintToString(text);
      ASSERT_EQ(text::trim(*r->goal), *r->goal) << ::testing::PrintToString(text);
    }
    // Every topic must be non-empty, free of both separators and newlines, trimmed, and unlike
    // every earlier topic of the record.
    for (std::size_t t = 0; t < r->topics.size(); ++t) {
      const auto& topic = r->topics[t];
      ASSERT_FALSE(topic.empty()) << ::testing::PrintToString(text);
      ASSERT_EQ(topic.find_first_of("/\\\n"), std::string::npos) << ::testing::PrintToString(text);
      ASSERT_EQ(text::trim(topic), topic) << ::testing::PrintToString(text);
      for (std::size_t u = 0; u < t; ++u) ASSERT_NE(r->topics[u], topic) << ::testing::PrintToString(text);
    }
  }
}

TEST(CatchupPeriods, YearMonth) {
  using YM = std::optional<std::pair<std::int32_t, std::uint32_t>>;
  EXPECT_EQ(parse_year_month("2026-07"), (YM{{2026, 7}}));
  // There is no range check, so month 13 here and month 0 below are accepted. "-999" is a signed
  // year and "+5" a one-digit month with a sign.
  EXPECT_EQ(parse_year_month("2026-13"), (YM{{2026, 13}}));
  EXPECT_EQ(parse_year_month("-999-+5"), (YM{{-999, 5}}));
  EXPECT_EQ(parse_year_month("+999-00"), (YM{{999, 0}}));
  // The rejects cover a wrong length (6 or 8 bytes), a wrong separator, non-digits, and a minus
  // sign on the unsigned month.
  for (const char* bad : {"2026-7", "2026-007", "2026/07", "abcdefg", "2026--5", "20x6-07", "2026-0x", ""}) {
    EXPECT_EQ(parse_year_month(bad), std::nullopt) << bad;
  }
}

TEST(CatchupPeriods, MonthsDaysAndOrder) {
  std::vector<journal::Record> records(5);
  records[0].date = "2026-07-20";
  records[0].time = "10:00";
  records[1].date = "2025-11-03";
  records[1].time = "09:00";
  records[1].filename = "first";
  records[2].date = "2026-07-06";
  records[3].date = "2025-11-03";
  records[3].time = "09:00";
  records[3].filename = "second";
  // This date is only 6 bytes, so it has no month and is left out of collect_record_months.
  records[4].date = "2026-0";  // shorter than a month
  EXPECT_EQ(collect_record_months(records), (std::vector<std::string>{"2025-11", "2026-07"}));
  // Only dates of the daily month count, each once, in ascending order.
  EXPECT_EQ(month_record_days(records), (std::vector<std::string>{"2026-07-06", "2026-07-20"}));
  // Records 1 and 3 tie on (date, time), so the stable sort keeps "first" ahead of "second".
  // "2026-0" lands third: it is greater than "2025-11-03" at byte 3, and as a prefix of
  // "2026-07-06" it sorts before it.
  sort_records(records);
  EXPECT_EQ(records[0].filename, "first");
  EXPECT_EQ(records[1].filename, "second");
  EXPECT_EQ(records[2].date, "2026-0");
  // The anchors are seven days apart, one for each week the header promises.
  EXPECT_EQ(weekly_anchor_dates(),
            (std::vector<std::string>{"2026-07-01", "2026-07-08", "2026-07-15", "2026-07-22", "2026-07-29"}));
}

TEST(CatchupArgs, ParsesInOrder) {
  testing::TempDir a, b;
  // Later flags override earlier ones: the second --root and --emit-golden win, and a repeated
  // --dry-run stays set. Both roots exist because the root is checked after reading.
  auto parsed = parse_args({"--root", a.path().string(), "--dry-run", "--emit-golden", "x", "--dry-run", "--root",
                            b.path().string(), "--emit-golden", "y"});
  ASSERT_TRUE(std::holds_alternative<CatchupOptions>(parsed));
  const auto& o = std::get<CatchupOptions>(parsed);
  EXPECT_EQ(o.root, b.path().string());
  EXPECT_TRUE(o.dry_run);
  EXPECT_EQ(o.emit_golden_dir, "y");
  // A help flag yields the usage result even though the root given does not exist.
  EXPECT_TRUE(std::holds_alternative<ShowUsage>(parse_args({"--root", "/nowhere/at/all", "-h"})));
  // Here "--root" is taken as the value of --emit-golden, so no root is set and the missing-root
  // message comes back.
  EXPECT_EQ(std::get<std::string>(parse_args({"--emit-golden", "--root"})), "缺少 --root <workspace>");
}

TEST(CatchupSummaries, DailyRules) {
  // With no goals the pattern ends at the count. Goals are joined with "、".
  EXPECT_EQ(daily_pattern("2026-07-20", 0, {}), "2026-07-20 共 0 条记录");
  EXPECT_EQ(daily_pattern("2026-07-21", 2, {"A", "B"}), "2026-07-21 共 2 条记录，涉及目标：A、B");
  // Zero in the first argument gives the no-record text even with 9 in the second. With a first
  // argument of 1, the second gives the many-topics text at 4 and the default at 3.
  EXPECT_EQ(daily_suggestion(0, 9), "今天还没有记录，可以从一件完成的小事开始。");
  EXPECT_EQ(daily_suggestion(1, 4), "今天涉及的主题较多，可挑选一条主线深入。");
  EXPECT_EQ(daily_suggestion(2, 3), "保持节奏，记录让进展可见。");
}

TEST(CatchupGolden, TopicsAreMergedByTheirFirstThirtyCharacters) {
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  std::vector<journal::Record> records(2);
  records[0].topics = {thirty + "甲", "短"};
  records[1].topics = {thirty, thirty + "甲", thirty + "乙"};
  // The four long names merge under their 30-character prefix. Their count is 4, every occurrence
  // across both records. raw_names keeps the distinct originals in the order first seen. With "短",
  // that makes topic_count 2.
  const auto j = topics_expected(records);
  EXPECT_EQ(j["__meta"]["topic_count"], 2);
  EXPECT_EQ(j["topics"][thirty]["count"], 4);
  EXPECT_EQ(j["topics"][thirty]["raw_names"],
            (nlohmann::json{thirty + "甲", thirty, thirty + "乙"}));
  EXPECT_EQ(j["topics"]["短"]["count"], 1);
}

// The golden files are pretty JSON whose keys are sorted at every level: each
// reads back into a sorted tree that writes out to the same bytes.
std::string canonical(const std::string& text) { return nlohmann::json::parse(text).dump(2); }

TEST(CatchupGolden, RecordsGoalsAndGraphFiles) {
  std::vector<journal::Record> records(5);
  records[0].filename = "same.md";
  records[0].goal = "A";
  records[0].topics = {"t1"};
  records[1].filename = "é.md";  // after every ASCII name
  records[1].topics = {"引\"号\\", "t1"};
  records[2].filename = "same.md";  // the later record of a name wins
  records[3].filename = "other.md";
  records[3].goal = "A";
  records[4].filename = "B.md";  // before lower case
  records[4].goal = "A/节";
  graph::Graph g;
  g.nodes.push_back(graph::Node::Goal{"g_A", "A"});
  g.nodes.push_back(graph::Node::Record{"r_1", "2026-07-01", "09:00", "x"});
  g.nodes.push_back(graph::Node::Topic{"t_t1", "t1"});
  g.edges.push_back({"e1", "r_1", "g_A", 1.0f, graph::EdgeSource::User, true});
  g.edges.push_back({"e2", "r_1", "t_t1", 0.8f, graph::EdgeSource::Llm, false});

  testing::TempDir dir;
  // The files go into a "workspace" folder under the given directory.
  ASSERT_TRUE(emit_golden(dir.path(), records, {"A", "A/节"}, g));
  const auto folder = dir.path() / "workspace";
  const std::string records_text = testing::read_file(folder / "records_expected.json");
  // Matching the re-dumped text proves the file has sorted keys and a two-space indent.
  EXPECT_EQ(records_text, canonical(records_text));
  const auto r = nlohmann::json::parse(records_text);
  // record_count counts all five records, while the map below holds four names. The later
  // "same.md" replaces the first, goal and topics included. Keys order by bytes: "B.md" <
  // "other.md" < "same.md" < "é.md", whose first byte is above ASCII.
  EXPECT_EQ(r["__meta"]["record_count"], 5);
  EXPECT_EQ(r["__meta"]["source"], "catchup-runner --emit-golden");
  EXPECT_EQ(r["records"], nlohmann::json::parse(R"({
    "B.md": {"goal": "A/节", "topics": []},
    "other.md": {"goal": "A", "topics": []},
    "same.md": {"goal": null, "topics": []},
    "é.md": {"goal": null, "topics": ["引\"号\\", "t1"]}})"));

  const std::string goals_text = testing::read_file(folder / "goals_expected.json");
  EXPECT_EQ(goals_text, canonical(goals_text));
  // Goals are counted over all five records. "A" gets 2, from records 0 and 3, even though record
  // 0's entry was replaced.
  EXPECT_EQ(nlohmann::json::parse(goals_text)["goals"], (nlohmann::json{{"A", 2}, {"A/节", 1}}));

  // The graph file keeps node counts by kind and a total. Edges carry only their ends, source and
  // confirmed flag; ids and weights are dropped.
  const std::string graph_text = testing::read_file(folder / "graph_expected.json");
  EXPECT_EQ(graph_text, canonical(graph_text));
  EXPECT_EQ(nlohmann::json::parse(graph_text), nlohmann::json::parse(R"({
    "__meta": {"edge_count": 2, "nodes": {"goal": 1, "record": 1, "topic": 1, "total": 3}},
    "edges": [{"confirmed": true, "from": "r_1", "source": "user", "to": "g_A"},
              {"confirmed": false, "from": "r_1", "source": "llm", "to": "t_t1"}]})"));

  const std::string readme = testing::read_file(folder / "README.md");
  EXPECT_EQ(readme, golden_readme_text());
  // The README is a fixed text of 34 lines.
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 34);
  EXPECT_TRUE(readme.ends_with("structural reference only.\n"));

  // Nothing to export: empty objects and lists, still pretty.
  graph::Graph empty;
  // Empty input still writes every file. The expected bytes show no trailing newline.
  ASSERT_TRUE(emit_golden(dir.path() / "none", {}, {}, empty));
  EXPECT_EQ(testing::read_file(dir.path() / "none" / "workspace" / "graph_expected.json"),
            "{\n  \"__meta\": {\n    \"edge_count\": 0,\n    \"nodes\": {\n      \"goal\": 0,\n      \"record\": 0,\n"
            "      \"topic\": 0,\n      \"total\": 0\n    }\n  },\n  \"edges\": []\n}");
}

// A large archive's expected-set goes to its file in many pieces: the pieces join
// into the text the whole tree would have.
TEST(CatchupGolden, ManyRecordsWriteTheTextOfTheWholeTree) {
  std::vector<journal::Record> records(40000);
  nlohmann::json expected = nlohmann::json::object();
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& r = records[i];
    // The scrambled names make insertion order differ from key order, so the output must be sorted
    // to match.
    r.filename = std::to_string((i * 7919) % records.size()) + "-文档.md";
    if (i % 3) r.goal = "类别" + std::to_string(i % 5);
    for (std::size_t k = 0; k < i % 4; ++k) r.topics.push_back("主题" + std::to_string(k));
    // `expected` is a nlohmann object, which keeps its keys sorted, as the file must.
    expected[r.filename] = {{"goal", r.goal ? nlohmann::json(*r.goal) : nlohmann::json()}, {"topics", r.topics}};
  }
  testing::TempDir dir;
  ASSERT_TRUE(emit_golden(dir.path(), records, {}, graph::Graph{}));
  const std::string text = testing::read_file(dir.path() / "workspace" / "records_expected.json");
  // The file exceeds 2 MiB, so it is written in pieces. The test compares it whole against a
  // single dump of the full tree.
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  const nlohmann::json whole{{"__meta",
                              {{"source", "catchup-runner --emit-golden"},
                               {"workspace", "notes/workspace"},
                               {"rule", "goal = record's 分类 field; topics = 相对路径 2nd-level segment"},
                               {"record_count", records.size()},
                               {"known_limit", "records are document-inventory format (no ratings/narrative); ratings all 0"}}},
                             {"records", expected}};
  EXPECT_TRUE(text == whole.dump(2));
}

// What cannot be written as JSON, or cannot be written at all, is reported with the
// file's path, and no file is left in its place.
TEST(CatchupGolden, WriteFaultsNameTheFile) {
  testing::TempDir dir;
  std::vector<journal::Record> records(1);
  records[0].filename = "a.md";
  // The lone 0xff byte is invalid UTF-8, which nlohmann's dump refuses.
  records[0].topics = {std::string("\xff")};
  const auto bad = emit_golden(dir.path(), records, {}, graph::Graph{});
  ASSERT_FALSE(bad);
  const auto path = dir.path() / "workspace" / "records_expected.json";
  // The serialization fault names the file path, carries InvalidArgument, and leaves no file
  // behind.
  EXPECT_TRUE(bad.error().message.starts_with("序列化 " + path.string() + " 失败: ")) << bad.error();
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidArgument);
  EXPECT_FALSE(fs::exists(path));

  // Keys are sorted at every level. Null and non-ASCII text are written as they are, not escaped,
  // and no newline follows the closing brace.
  ASSERT_TRUE(write_json_pretty(dir.path() / "x.json", nlohmann::json{{"b", 1}, {"a", {{"z", {}}, {"é", "ü"}}}}));
  EXPECT_EQ(testing::read_file(dir.path() / "x.json"),
            "{\n  \"a\": {\n    \"z\": null,\n    \"é\": \"ü\"\n  },\n  \"b\": 1\n}");
  // The parent folder is not created, so the write fails and its message starts with "写入 ".
  const auto unwritable = write_json_pretty(dir.path() / "none" / "z.json", nlohmann::json::object());
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().message.starts_with("写入 ")) << unwritable.error();
}

TEST(CatchupGolden, DanglingEdges) {
  std::vector<graph::Edge> edges = {{"e1", "a", "b"}, {"e2", "a", "x"}, {"e3", "y", "b"}};
  // An edge dangles when either end is not a known node. e2 leads to "x" and e3 comes from "y".
  // Ids are returned in edge order.
  EXPECT_EQ(find_dangling_edges(edges, {"a", "b"}), (std::vector<std::string>{"e2", "e3"}));
  EXPECT_TRUE(find_dangling_edges(edges, {"a", "b", "x", "y"}).empty());
}


// The self-check judges graph.json as it lies on disk: the run's own copy of the
// graph stands in for it only while the file holds exactly that graph's text.
// The scan keeps what later steps read of a record, not its body: not even the
// room the body took, which would be most of a large archive's records.
TEST(CatchupInference, ScannedRecordsHoldNoBody) {
  testing::TempDir dir;
  // A 400-byte body makes it visible whether the scan kept any room for the body.
  const std::string body(400, 'x');
  testing::write_file(dir.path() / "2026" / "07" / "2026-07-01-a.md",
                      "# a\n\n## 09:00\n\n" + body + "\n相对路径：档案/合同/a.pdf\n分类：法务\n");
  auto scanned = scan_workspace(dir.path());
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->size(), 1u);
  const journal::Record& r = scanned->front();
  EXPECT_EQ(r.goal, "法务");
  EXPECT_EQ(r.topics, std::vector<std::string>{"合同"});
  EXPECT_TRUE(r.content.empty());
  // The content must have released its storage, not only been cleared.
  EXPECT_LE(r.content.capacity(), std::string().capacity());
}

TEST(CatchupSelfCheck, JudgesTheFileNotTheRunsCopy) {
  testing::TempDir dir;
  const auto root = dir.path();
  testing::write_file(root / "2026" / "07" / "2026-07-01-a.md", "# a\n\n## 09:00\n\n分类：A\n");
  auto scanned = scan_workspace(root);
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->size(), 1u);
  graph::Graph g;
  g.nodes.push_back(graph::Node::Record{"r_20260701_0900", "2026-07-01", "09:00", "a", 80, 80});
  auto saved = graph::save_graph(root, g);
  ASSERT_TRUE(saved) << saved.error();
  // With the file matching the saved graph, the check passes.
  EXPECT_TRUE(self_check(root, *scanned, *saved));

  // The file changed behind the run: a dangling edge, and a second record node.
  const auto path = storage::graph_path(root);
  std::string text = testing::read_file(path);
  const std::string no_edges = "\"edges\": []";
  ASSERT_NE(text.find(no_edges), std::string::npos);
  // The saved copy still has no edges. Only reading the file can find this dangling edge, so this
  // failure shows the file is judged.
  text.replace(text.find(no_edges), no_edges.size(), R"("edges": [{"id": "e_x", "from": "r_20260701_0900", "to": "gone"}])");
  testing::write_file(path, text);
  auto dangling = self_check(root, *scanned, *saved);
  ASSERT_FALSE(dangling);
  EXPECT_TRUE(dangling.error().assertion);
  EXPECT_NE(dangling.error().message.find("图谱存在悬空边: [\"e_x\"]"), std::string::npos) << dangling.error().message;

  graph::Graph two = *saved;
  two.nodes.push_back(graph::Node::Record{"r_20260701_1000", "2026-07-01", "10:00", "b", 80, 150});
  ASSERT_TRUE(graph::save_graph(root, two));
  // One scanned record against two record nodes in the file is a count fault.
  auto counted = self_check(root, *scanned, *saved);
  ASSERT_FALSE(counted);
  EXPECT_NE(counted.error().message.find("record 节点数 2"), std::string::npos) << counted.error().message;
}

// The earliest record's goal may be read back only when it was its file's own,
// and then only as it was.
TEST(CatchupSelfCheck, AGoalReadBackIsAFaultUnlessTheFileHadItAlready) {
  testing::TempDir dir;
  const auto root = dir.path();
  const auto file = root / "2026" / "07" / "2026-07-01-a.md";
  // The "→ X" line is the record's own goal, so the scan reports own_goal.
  testing::write_file(file, "# a\n\n## 09:00\n\n内容\n\n→ X\n");
  EarliestRecord earliest;
  auto scanned = scan_workspace(root, &earliest);
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_TRUE(earliest.found);
  EXPECT_TRUE(earliest.own_goal);
  graph::Graph g;
  g.nodes.push_back(graph::Node::Record{"r_20260701_0900", "2026-07-01", "09:00", "a", 80, 80});
  auto saved = graph::save_graph(root, g);
  ASSERT_TRUE(saved) << saved.error();
  // The last argument says whether the earliest record's goal was its file's own. Here it was, and
  // the file still holds X, so the check passes.
  EXPECT_TRUE(self_check(root, *scanned, *saved, true));
  // Inferred, yet in the file: written back by the run.
  auto written = self_check(root, *scanned, *saved, false);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().assertion);
  EXPECT_NE(written.error().message.find("goal=Some(\"X\")"), std::string::npos) << written.error().message;
  // Its own, but changed on disk.
  testing::write_file(file, "# a\n\n## 09:00\n\n内容\n\n→ Y\n");
  auto changed = self_check(root, *scanned, *saved, true);
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().message.find("goal=Some(\"Y\")"), std::string::npos) << changed.error().message;
  // A goal only inferred from a category is no goal of the file's own.
  testing::write_file(file, "# a\n\n## 09:00\n\n分类：法务\n");
  EarliestRecord inferred;
  ASSERT_TRUE(scan_workspace(root, &inferred));
  EXPECT_FALSE(inferred.own_goal);
}

}  // namespace
}  // namespace tesselog::catchup
