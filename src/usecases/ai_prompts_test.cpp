#include "usecases/ai_prompts.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tesselog::usecases::ai {
namespace {

using V = std::vector<std::string>;

TEST(RepresentativeWords, CountsNonAsciiWordsOfRecordLinesUntilARating) {
  // The goal file of the worked example.
  EXPECT_EQ(representative_words("# 申报\n\n- 2024-03-01 撰写申报书 初稿 动3 专2\n"
                                 "- 2024-03-04 撰写申报书 定稿 动2\r\n- 2024-03-05 修改 PPT 写\n"),
            (V{"撰写申报书", "修改", "初稿", "定稿"}));
  // 动4 and 情0 are words; 反1 ends the line; other lines and ASCII words never count.
  EXPECT_EQ(representative_words("  - 动4 情0 反1 之后\n正文 不算\n-无空格\n- ab 写\u3000中文"),
            (V{"中文", "动4", "情0"}));
  // Five at most: count first, then bytes.
  EXPECT_EQ(representative_words("- 乙乙 甲甲 丙丙 丁丁 戊戊 己己\n- 己己\n"), (V{"己己", "丁丁", "丙丙", "乙乙", "戊戊"}));
  EXPECT_TRUE(representative_words("").empty());
}

TEST(AiGoalNames, StemsOfMarkdownEntriesOnly) {
  testing::TempDir ws;
  const auto dir = ws.path() / ".system" / "goals";
  EXPECT_TRUE(list_goal_names(ws.path()).empty());
  EXPECT_EQ(goal_block(ws.path(), {}), "（暂无候选目标）");
  for (const char* name : {"甲.md", "_index.md", "乙.MD", "丙.md.bak"}) testing::write_file(dir / name, "- 词语 词语\n");
  std::filesystem::create_directories(dir / "目录.md");  // an entry's kind is not looked at
  auto names = list_goal_names(ws.path());
  std::ranges::sort(names);
  EXPECT_EQ(names, (V{"甲", "目录"}));
  EXPECT_EQ(goal_block(ws.path(), {"甲", "目录"}), "  - 甲（代表词：词语）\n  - 目录");
}

TEST(ChunkText, CutsEvery8000BytesOnCharacterStarts) {
  const struct {
    std::string text;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"", {0}},
      {std::string(8000, 'a'), {8000}},
      {std::string(8001, 'a'), {8000, 1}},
      {std::string(16001, 'a'), {8000, 8000, 1}},
      // The cut at 8000 falls one byte into a three-byte character.
      {std::string(7999, 'a') + "字字", {8002, 3}},
      {std::string(7998, 'a') + "字字", {8001, 3}},
      // A character that ends exactly at the end: no empty last chunk.
      {std::string(7999, 'a') + "字", {8002}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes;
    std::string joined;
    for (auto chunk : chunk_text(c.text)) {
      sizes.push_back(chunk.size());
      joined += chunk;
    }
    EXPECT_EQ(sizes, c.sizes) << c.text.size();
    EXPECT_EQ(joined, c.text);
  }
}

graph::Graph with_topic(const std::string& name) {
  graph::Graph g;
  graph::ensure_topic_node(g, name);
  return g;
}

TEST(ApplyExtraction, EntitiesThenRelationsBetweenKnownDistinctTopics) {
  graph::Graph g = with_topic("已有");
  g.edges.push_back({"e_t_已有_t_甲", "t_已有", "t_甲", 1.0f, graph::EdgeSource::User, true});
  std::string long_cn;
  for (int i = 0; i < 31; ++i) long_cn += "长";
  llm::ExtractionRaw raw;
  // Names that hide what they show make no topic, not even the one they imitate.
  raw.entities = {{"甲", "tool"}, {" ", ""}, {"已有", ""}, {long_cn, "concept"}, {"甲", "project"},
                  {"\u202E乙", ""}, {"已有\u200B", ""}, {"\uFEFF丙", ""}};
  raw.relationships = {{"已有", "甲", "包含"},    // the id exists (a confirmed user edge): skipped
                       {"\u202E乙", "甲", "x"},  // a refused name: unknown end
                       {"已有\u200B", "甲", "x"},
                       {"甲", "已有", "属于"},    // the reverse edge is new
                       {"甲", "甲", "x"},         // self
                       {"甲", "未知", "x"},       // unknown end
                       {long_cn, "甲", "产出"},   // found by the full text through the alias
                       {"甲", "已有", "again"}};  // the same id twice in one reply
  ExtractionAdditions added;
  apply_extraction(g, raw, added);
  const std::string cut = std::string(graph::normalize_topic_name(long_cn));
  EXPECT_EQ(added.topic_ids, (V{"t_甲", graph::topic_node_id(cut)}));
  EXPECT_EQ(added.topic_names, (V{"甲", cut}));
  std::vector<std::string> ids;
  for (const auto& e : added.edges) ids.push_back(e.id);
  EXPECT_EQ(ids, (V{"e_t_甲_t_已有", "e_" + graph::topic_node_id(cut) + "_t_甲"}));
  EXPECT_EQ(g.edges.front().confirmed, true);

  // A later reply finds the long topic by its stored name only.
  llm::ExtractionRaw later;
  later.relationships = {{long_cn, "已有", "x"}, {cut, "已有", "x"}};
  ExtractionAdditions more;
  apply_extraction(g, later, more);
  ASSERT_EQ(more.edges.size(), 1u);
  EXPECT_EQ(more.edges[0].from, graph::topic_node_id(cut));
}

TEST(MergeAdditions, KeepsWhatOthersSavedAndAddsOnlyWhatIsStillMissing) {
  graph::Graph seen = with_topic("甲");
  ExtractionAdditions found;
  llm::ExtractionRaw raw;
  raw.entities = {{"乙", ""}, {"丙", ""}};
  raw.relationships = {{"甲", "乙", "x"}, {"乙", "丙", "x"}};
  apply_extraction(seen, raw, found);

  // Meanwhile someone deleted 甲 and added 丙 and 丁.
  graph::Graph now = with_topic("丙");
  graph::ensure_topic_node(now, "丁");
  const auto done = merge_additions(now, found);
  EXPECT_EQ(done.topic_ids, (V{"t_乙"}));
  ASSERT_EQ(done.edges.size(), 1u);
  EXPECT_EQ(done.edges[0].id, "e_t_乙_t_丙");
  EXPECT_EQ(now.nodes.size(), 3u);

  graph::Graph again = now;
  EXPECT_TRUE(merge_additions(again, found).edges.empty());
  EXPECT_EQ(again, now);
}

}  // namespace
}  // namespace tesselog::usecases::ai
