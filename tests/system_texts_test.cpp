// The core's own failure and rejection texts, each checked against the code so
// that a changed character fails: a table of the texts as the documentation gives
// them ("{…}" marks a value put in, "…" a quoted value), each with the folder that
// owns it (the page's texts are asserted by its own tests, where it shows them). Where a text is cheap to reach, a command is run and its answer compared
// whole; every other text must stand in one source file of its folder, its
// fixed parts in order-independent pieces, the first one opening a string literal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "commands/dispatch.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;

struct OwnedText {
  const char* text;
  const char* folder;  // under the checkout
};

// clang-format off
const OwnedText kTexts[] = {
      {R"(写入 metrics 失败: )", "src/storage"},
      {R"(AI 请求超时（{secs} 秒）)", "src/llm"},
      {R"(「{label}」未启用（设置 → AI 行为 → 关闭了 {flag}）)", "src/usecases"},
      {R"(文件不存在: )", "src/storage"},
      {R"(文件损坏（解析失败）: )", "src/storage"},
      {R"(序列化失败: )", "src/llm"},
      {R"(写入 record_topics.json 失败: )", "src/topic_map"},
      {R"(JSON 解析失败: )", "src/graph"},
      {R"(创建 .system 目录失败: )", "src/storage"},
      {R"(路径不存在: )", "src/storage"},
      {R"(无法定位工作区根目录)", "src/storage"},
      {R"(不是文件也不是目录: )", "src/storage"},
      {R"(读取 .system/config.toml 失败: )", "src/config"},
      {R"(解析 .system/config.toml 失败: )", "src/config"},
      {R"(序列化 .system/config.toml 失败: )", "src/config"},
      {R"(写入 .system/config.toml 失败: )", "src/config"},
      {R"(写入配置文件失败: )", "src/config"},
      {R"(创建全局配置目录失败: )", "src/debug_server"},
      {R"(无法定位 app_data_dir: )", "src/workspace"},
      {R"(创建 app_data 目录失败: )", "src/workspace"},
      {R"(序列化 graph.json 失败: )", "src/graph"},
      {R"(写入 graph.json 失败: )", "src/graph"},
      {R"(序列化最近工作区失败: )", "src/workspace"},
      {R"(写入最近工作区失败: )", "src/workspace"},
      {R"(写入 goals/_index.md 失败: )", "src/pages"},
      {R"(创建 topics 目录失败: )", "src/pages"},
      {R"(写入 topics/_index.md 失败: )", "src/pages"},
      {R"(非法日期格式（应为 YYYY-MM-DD）: )", "src/journal"},
      {R"(创建日记目录失败: )", "src/journal"},
      {R"(写入日记文件失败: )", "src/journal"},
      {R"(读取日记文件失败: )", "src/journal"},
      {R"(日记文件缺少 ## HH:MM 标题: )", "src/journal"},
      {R"(删除日记文件失败: )", "src/journal"},
      {R"(非法日记文件名: )", "src/journal"},
      {R"(非法日期: )", "src/journal"},
      {R"(清空草稿失败: )", "src/journal"},
      {R"(写入草稿失败: )", "src/journal"},
      {R"(创建目标文件失败: )", "src/goals"},
      {R"(读取目标文件失败: )", "src/goals"},
      {R"(写入目标文件失败: )", "src/usecases"},
      {R"(目标「{name}」不存在)", "src/usecases"},
      {R"(新目标名不能为空)", "src/usecases"},
      {R"(写入新目标文件失败: )", "src/usecases"},
      {R"(目标「{name}」下还有 {n} 条记录，无法删除。请先迁移或删除这些记录后再删除目标。)", "src/usecases"},
      {R"(删除目标文件失败: )", "src/usecases"},
      {R"(待办内容不能为空)", "src/usecases"},
      {R"([graph] graph.json 加载失败，回退到空图（可由 rebuild 恢复）: {e})", "src/graph"},
      {R"(创建日志目录失败: )", "src/graph"},
      {R"(序列化图谱日志失败: )", "src/graph"},
      {R"(写入图谱日志失败: )", "src/graph"},
      {R"(这是**工作完成日志**：抽取的是具体的工作项/项目/交付物/方法/工具，不是效能或情绪描述。)", "src/usecases"},
      {R"(主题节点 {id} 不存在)", "src/usecases"},
      {R"(新主题名不能为空)", "src/usecases"},
      {R"(主题「{oldNorm}」不存在)", "src/usecases"},
      {R"(AI 整理失败)", "src/usecases"},
      {R"(AI 推荐失败)", "src/usecases"},
      {R"(文件损坏（解析失败）: {path}: {source})", "src/storage"},
      {R"(删除 summary 缓存失败: {error})", "src/stats"},
      {R"(初始化 AI 客户端失败)", "src/llm"},
      {R"(AI 调用失败)", "src/llm"},
      // The no-model text names the settings it read, the workspace's or the global ones.
      {R"(尚未配置 AI 模型：读取的是本工作区的设置（.system/config.toml 的 [agent] 段），其中没有模型。)", "src/llm"},
      {R"(尚未配置 AI 模型：读取的是全局设置（~/.tesselog/config.toml 的 [agent] 段），其中没有模型。)", "src/llm"},
      {R"(无法从模型名推断 provider: {model}。请在配置中显式设置 provider。)", "src/llm"},
      {R"(尚未配置 API key。请在「设置 → AI 模型」填写，或设置环境变量 {env}（或通用 NAVO_API_KEY）后重启应用。)", "src/llm"},
      {R"(初始化客户端失败: {e})", "src/usecases"},
      {R"(创建 metrics 目录失败: )", "src/llm"},
      {R"(打开 llm_calls.jsonl 失败: )", "src/llm"},
      {R"(写入 llm_calls.jsonl 失败: )", "src/llm"},
      {R"(AI 提取关键主题失败)", "src/usecases"},
      {R"(AI 生成工作记录失败)", "src/usecases"},
      {R"(AI 名称建议失败)", "src/usecases"},
      {R"(「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）)", "src/usecases"},
      {R"(主题不存在: )", "src/usecases"},
      {R"(该主题尚无记录，无法推荐工作项)", "src/usecases"},
      {R"(近期无工作记录，无法推荐目标)", "src/usecases"},
      {R"(AI 推荐目标失败)", "src/usecases"},
      {R"(AI 分类推荐失败（第 {number}/{total} 批）)", "src/usecases"},
      {R"(AI 主题归目标失败（第 {number}/{total} 批）)", "src/usecases"},
      {R"(月报周期格式应为 YYYY-MM: {period})", "src/usecases"},
      {R"(创建 summary 目录失败: {e})", "src/catchup"},
      {R"(写入 summary 缓存失败: {e})", "src/catchup"},
      {R"(年报周期格式应为 YYYY: {period})", "src/usecases"},
      {R"(汇总周期数据失败)", "src/usecases"},
      {R"(AI 报告生成失败)", "src/usecases"},
      {R"(AI 月报生成失败)", "src/usecases"},
      {R"(写入月报缓存失败)", "src/usecases"},
      {R"(生成 {period} 月报失败)", "src/usecases"},
      {R"(AI 周报生成失败)", "src/usecases"},
      {R"(写入周报缓存失败)", "src/usecases"},
      {R"(生成 {isoPeriod} 代表周报失败)", "src/usecases"},
      {R"(AI 年报生成失败)", "src/usecases"},
      {R"(年报内容格式不正确，无法保存)", "src/usecases"},
      {R"(补全失败: {error})", "src/catchup"},
      {R"(写入主题文件 {name} 失败: {e})", "src/pages"},
      {R"(打开工作区失败: )", "src/llm"},
      {R"(该主题尚无记录，无法推荐)", "src/usecases"},
      {R"(缺少 --root <workspace>)", "src/catchup"},
      {R"(工作区目录不存在: {root})", "src/catchup"},
      {R"(读取工作区根失败: {io error})", "src/catchup"},
      {R"(重置目标文件失败: {io error})", "src/catchup"},
      {R"(非法月份: {month})", "src/catchup"},
      {R"(创建 golden 目录失败: {error})", "src/catchup"},
      {R"(写入 golden README 失败: {error})", "src/catchup"},
      {R"(无效的 API 地址: {base})", "src/llm"},
};
// clang-format on

// The fixed parts of a text: what lies between its "{…}" and "…" marks.
std::vector<std::string> fixed_parts(const std::string& text) {
  static const std::regex mark(R"(\{[^}]*\}|…)");
  std::vector<std::string> out;
  for (std::sregex_token_iterator it(text.begin(), text.end(), mark, -1), end; it != end; ++it) {
    if (it->length() > 0) out.push_back(*it);
  }
  return out;
}

// Every source file (not a test) under a folder of the checkout, with its text.
const std::vector<std::pair<fs::path, std::string>>& sources(const std::string& folder) {
  static std::map<std::string, std::vector<std::pair<fs::path, std::string>>> cache;
  auto [it, added] = cache.try_emplace(folder);
  if (!added) return it->second;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(TESSELOG_SOURCE_DIR) / folder)) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || name.find("_test.") != std::string::npos || name.find(".test.") != std::string::npos)
      continue;
    if (ext == ".cpp" || ext == ".h" || ext == ".ts" || ext == ".tsx") it->second.emplace_back(e.path(), read_file(e.path()));
  }
  return it->second;
}

bool stands_in(const std::string& source, const std::string& text) {
  const auto parts = fixed_parts(text);
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    if (source.find(part) == std::string::npos) return false;
  }
  // A text that starts with a fixed part starts a string literal there.
  if (!text.starts_with(parts.front())) return true;
  for (const char quote : {'"', '\'', '`'}) {
    if (source.find(quote + parts.front()) != std::string::npos) return true;
  }
  return false;
}

TEST(SystemTexts, EveryTextStandsInTheCodeOfItsFolder) {
  for (const auto& [text, folder] : kTexts) {
    const auto& files = sources(folder);
    ASSERT_FALSE(files.empty()) << folder;
    const bool found = std::any_of(files.begin(), files.end(), [&](const auto& f) { return stands_in(f.second, text); });
    EXPECT_TRUE(found) << "\"" << text << "\" is in no source file under " << folder;
  }
}

// The texts a command reaches cheaply, compared whole.
TEST(SystemTexts, RejectionsOfCommands) {
  TempHome home;
  TempDir ws;
  const std::string missing = (ws.path() / "nope").string();
  const struct {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"ai_generate_report", {{"kind", "monthly"}, {"period", "2024-1"}}, "月报周期格式应为 YYYY-MM: 2024-1"},
      {"save_yearly_insight", {{"year", "2024"}, {"body", "x"}}, "年报内容格式不正确，无法保存"},
      {"rename_topic", {{"oldName", "无"}, {"newName", "有"}}, "主题「无」不存在"},
      {"rename_goal", {{"oldName", "无"}, {"newName", "有"}}, "目标「无」不存在"},
      {"ai_suggest_goals", Json::object(), "近期无工作记录，无法推荐目标"},
      {"ai_suggest_topic_records", {{"topicNodeId", "t_无"}}, "主题不存在: t_无"},
      {"list_goals", {{"root", missing}}, "路径不存在: " + missing},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    if (!args.contains("root")) args["root"] = ws.path().string();
    const auto answer = call(c.command, args);
    ASSERT_FALSE(answer) << c.command << " " << args.dump();
    EXPECT_EQ(answer.error().text(), c.text) << c.command << " " << args.dump();
  }
}

}  // namespace
}  // namespace tesselog::testing
