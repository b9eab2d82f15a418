/*
 * Runs the AI use cases on a workspace kept on an in-memory disk, with a fake model environment,
 * and compares each run's error, both kind and text, with the expected one. The config turns the
 * recommend switch off, so the first two cases refuse before any model call.
 */
#include "usecases/ai_assist.h"

#include <gtest/gtest.h>

#include "storage/memory_disk.h"
#include "support/fake_provider.h"

namespace tesselog::usecases {
namespace {

// The suggestion runs' refusals and the model's failures keep their kind, with the
// texts the page shows. A workspace in memory, no records, suggestions switched off.
TEST(AiRuns, EachFailureKeepsTheKindOfItsCause) {
  storage::MemoryDisk mem;
  storage::DiskScope use(mem);
  testing::FakeEnv env;
  (void)mem.make_folders("/memory-ai");
  const Workspace ws = *open_workspace("/memory-ai", mem);
  // With enableRecommend false, recommend_topics and extract_text_to_graph fail as Disabled, and
  // only the first puts its run's words in front; the other runs fail for lack of records or of
  // the topic.
  mem.put(ws.root / ".system" / "config.toml", "[ai]\nenableRecommend = false\n");
  const std::string off = "「AI 推荐」未启用（设置 → AI 行为 → 关闭了 enable_recommend）";

  // A run that succeeds yields a default Error, so an unexpected success fails the comparison
  // instead of reading an absent error.
  const auto error_of = [](const auto& result) { return result ? Error() : result.error(); };
  const struct {
    const char* run;
    Error got, want;
  } cases[] = {
      {"recommend_topics", error_of(recommend_topics(ws)), Error(ErrorCode::Disabled, "AI 推荐失败: " + off)},
      {"extract_text_to_graph", error_of(extract_text_to_graph(ws, "文本")), Error(ErrorCode::Disabled, off)},
      {"suggest_goals", error_of(suggest_goals(ws)), Error(ErrorCode::NotFound, "近期无工作记录，无法推荐目标")},
      {"suggest_topic_name", error_of(suggest_topic_name(ws, "t_无")), Error(ErrorCode::NotFound, "主题不存在: t_无")},
      {"classify_uncategorized", error_of(classify_uncategorized(ws)),
       Error(ErrorCode::NotFound, "没有未分类记录，无需推荐")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.run << ": " << error_code_name(c.got.code) << " " << c.got;
  }
  // The refused extraction must leave no graph file behind.
  EXPECT_FALSE(mem.files(ws.root / ".system").contains(ws.root / ".system" / "graph.json"));
}

}  // namespace
}  // namespace tesselog::usecases
