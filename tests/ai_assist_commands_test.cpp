// The AI suggestion commands through the dispatcher, against the fake provider:
// the prompts sent, the answers, the switches, the usage counters, the call log,
// batch cancellation and text-to-graph extraction.
#include <gtest/gtest.h>

#include "graph/model.h"
#include "graph/store.h"
#include "journal/record.h"
#include "llm/cancel.h"
#include "llm/service.h"
#include "shell_core/bridge.h"
#include "storage/lock.h"
#include "storage/metrics.h"
#include "support/fake_provider.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"
#include "usecases/ai_assist.h"
#include "usecases/ai_prompts.h"
#include "usecases/ai_run.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

// Each test gets its own workspace, a fake provider, a clock fixed at 2025-03-15 10:00 and an
// in-memory graph `g_`. Tests build `g_` and save it explicitly.
class AiAssist : public WorkspaceTest {
 protected:
  void SetUp() override { configure({}); }
  // Rewrites the workspace's AI configuration on every call. The base lines point the model at
  // `server_.url()`, so every request reaches the fake provider; `ai_lines` add switches such as
  // `enableOrganize = false`.
  void configure(const std::vector<std::string>& ai_lines) {
    write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""},
                    ai_lines);
  }
  // Queued replies are consumed in order, one per request the commands send.
  void reply(const Json& body) { server_.push_text(llm::Provider::DeepSeek, body.dump()); }
  void reply_text(const std::string& text) { server_.push_text(llm::Provider::DeepSeek, text); }

  // The user texts sent, without the guidance line.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      // `messages[1]` is the user message and `messages[0]` the system prompt. Cutting at the last
      // guidance marker leaves the prompt the use case built.
      std::string user = r.json["messages"][1]["content"].get<std::string>();
      const auto cut = user.rfind("\n\n[guidance]");
      out.push_back(cut == std::string::npos ? user : user.substr(0, cut));
    }
    return out;
  }
  std::string system_prompt(std::size_t i = 0) const {
    return server_.requests().at(i).json["messages"][0]["content"].get<std::string>();
  }
  // "taskId ok error" per call-log line.
  std::vector<std::string> call_log() const {
    std::vector<std::string> out;
    // When no call was logged the file is absent, and the log reads as empty.
    const fs::path p = ws_.path() / ".system" / "llm_calls.jsonl";
    if (!fs::exists(p)) return out;
    for (auto line : text_lines(read_file(p))) {
      auto j = json::parse(line).value();
      out.push_back(j["taskId"].get<std::string>() + " " + (j["ok"].get<bool>() ? "ok" : "failed") + " " +
                    (j["error"].is_null() ? "-" : j["error"].get<std::string>()));
    }
    return out;
  }
  // Only lines ended by "\n" are returned, so "a\nb" gives {"a"}. The call log ends each entry
  // with a newline.
  static std::vector<std::string> text_lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(s.substr(start, nl - start));
    }
    return out;
  }

  // A record file {date}-{name}.md, and its node in `g`.
  journal::Record put(const std::string& date, const std::string& name, const std::string& time,
                      const std::string& content, const std::string& title = "") {
    journal::Record r;
    r.date = date;
    r.time = time;
    r.title = title.empty() ? name : title;
    r.content = content;
    r.filename = date + "-" + name + ".md";
    // The file goes under year/month folders taken from the date: "2025-03-15" with "今天" becomes
    // 2025/03/2025-03-15-今天.md.
    write_file(ws_.path() / date.substr(0, 4) / date.substr(5, 2) / r.filename, journal::render_record_markdown(r));
    // The node is added to `g_` only. `save()` must run before a command can see it.
    graph::ensure_record_node(g_, r);
    return r;
  }
  std::string topic(const std::string& name) { return graph::ensure_topic_node(g_, name); }
  void link(const std::string& from, const std::string& to) {
    // Fields in order: id, source, target, weight 1.0, User source, confirmed. The id is built
    // from both node ids.
    g_.edges.push_back({"e_" + from + "_" + to, from, to, 1.0f, graph::EdgeSource::User, true});
  }
  void save() { ASSERT_TRUE(graph::save_graph(ws_.path(), g_)); }
  void goal_file(const std::string& name, const std::string& text) {
    write_file(ws_.path() / ".system" / "goals" / (name + ".md"), text);
  }

  // With the zone set to UTC, the "local days" the commands count are UTC days from the fixed
  // clock.
  ScopedTz tz_{"UTC0"};
  clock::ScopedFixedClock clock_{sys_days{2025y / March / 15} + 10h};
  FakeEnv env_;
  FakeProvider server_;
  graph::Graph g_;
};

// The disabled-switch texts that several commands wrap in their own prefixes.
const std::string kOrganizeOff = "「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）";
const std::string kRecommendOff = "「AI 推荐」未启用（设置 → AI 行为 → 关闭了 enable_recommend）";

// ---- ai_organize ----

TEST_F(AiAssist, OrganizeSendsGoalsWithTheirWordsAndRaisesTheCounters) {
  // Goal lines with dates. The expected prompt below shows which words of these lines stand for
  // the goal.
  goal_file("申报", "# 申报\n\n- 2024-03-01 撰写申报书 初稿 动3 专2\n- 2024-03-04 撰写申报书 定稿 动2\n"
                    "- 2024-03-05 修改 PPT 写\n");
  // `_index` is read as no goal; its name never appears among the candidates.
  goal_file("_index", "- 不是目标 不是目标\n");
  // An upper-case `.MD` extension is not read as a goal file either.
  write_file(ws_.path() / ".system" / "goals" / "大写.MD", "- 不是目标\n");
  const Json ratings = {{"initiative", 1}, {"focus", 2}, {"persistence", 0}, {"affect", 0}, {"reflection", 3}};
  // A blank title comes back unchanged but counts as not adopted (`organize_adopted` stays 0).
  // Ratings the reply leaves out come back null.
  reply({{"title", "  "}, {"content", "c"}, {"ratings", {{"focus", 2}}}, {"topics", Json::array({"甲"})}});
  // The draft goes into the prompt verbatim, leading spaces and final newline included.
  const auto blank = ok("ai_organize", {{"root", root()}, {"draft", "  今天写了申报书\n"}, {"userRatings", ratings}});
  EXPECT_EQ(json::dump_compact(blank),
            R"({"title":"  ","content":"c","ratings":{"initiative":null,"focus":2,"persistence":null,)"
            R"("affect":null,"reflection":null},"goal":null,"suggestedGoal":null,"topics":["甲"]})");
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(prompts()[0],
            "候选目标：\n  - 申报（代表词：撰写申报书、修改、初稿、定稿）\n\n原始记录：\n  今天写了申报书\n");
  // The full user message is the prompt plus the guidance line for 600.
  EXPECT_EQ(server_.requests()[0].json["messages"][1]["content"], prompts()[0] + llm::guidance_line(600));
  EXPECT_EQ(system_prompt(), llm::kOrganizeTask.system.value());
  auto metrics = storage::load_metrics(ws_.path());
  EXPECT_EQ(metrics.organize_calls, 1u);
  EXPECT_EQ(metrics.organize_adopted, 0u);

  // An array of five ratings is accepted too; a titled reply is adopted.
  reply({{"title", "写申报书"}, {"content", "c"}, {"goal", "申报"}});
  // Five zeros in an array stand for the five named ratings.
  EXPECT_EQ(ok("ai_organize", {{"root", root()}, {"draft", "x"}, {"userRatings", Json::array({0, 0, 0, 0, 0})}})["goal"],
            "申报");
  metrics = storage::load_metrics(ws_.path());
  EXPECT_EQ(metrics.organize_calls, 2u);
  EXPECT_EQ(metrics.organize_adopted, 1u);
  EXPECT_EQ(call_log(), (std::vector<std::string>{"organize ok -", "organize ok -"}));
}

TEST_F(AiAssist, OrganizeFailuresRaiseNothing) {
  // No goals at all.
  configure({"enableOrganize = false"});
  EXPECT_EQ(err("ai_organize", {{"root", root()}, {"draft", "x"}, {"userRatings", Json::array({0, 0, 0, 0, 0})}}),
            "AI 整理失败: " + kOrganizeOff);
  configure({});
  // Both replies are for one command: the first unusable reply is retried once, so this single
  // call makes two requests.
  reply({{"title", 3}});
  reply({{"title", 4}});
  EXPECT_TRUE(err("ai_organize", {{"root", root()}, {"draft", "x"}, {"userRatings", Json::array({0, 0, 0, 0, 0})}})
                  .starts_with("AI 整理失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次："));
  // With no goal files the placeholder line is used. A draft without a final newline gets none
  // added.
  EXPECT_EQ(prompts()[0], "候选目标：\n（暂无候选目标）\n\n原始记录：\nx");
  // Neither the disabled call nor the failed call changes the usage counters.
  EXPECT_EQ(storage::load_metrics(ws_.path()), storage::Metrics{});
  EXPECT_EQ(call_log(), (std::vector<std::string>{"organize failed disabled", "organize failed call"}));
  // userRatings is required and checked; null is refused.
  EXPECT_TRUE(err("ai_organize", {{"root", root()}, {"draft", "x"}, {"userRatings", nullptr}})
                  .starts_with("invalid args `userRatings` for command `ai_organize`: "));
  EXPECT_EQ(err("ai_organize", {{"root", root()}, {"draft", "x"}}),
            "invalid args `userRatings` for command `ai_organize`: command ai_organize missing required key userRatings");
  EXPECT_EQ(server_.requests().size(), 2u);
}

// How 一键整理 fails is answered with the steps the page shows: what failed, then the
// cause in the user's words (the status, an unreadable reply, a server not reached),
// of the kind whose hint points to the model's settings; the reply itself and the
// library's words stay in the text for the log.
TEST_F(AiAssist, OrganizeFailuresAreAnsweredWithTheirSteps) {
  // The port of a provider that is built and destroyed in the block, so nothing listens on it.
  int closed_port;
  {
    FakeProvider other;
    closed_port = other.port();
  }
  // The same arguments are used for every case; only the arranged reply or configuration differs.
  const Json args = {{"root", root()}, {"draft", "x"}, {"userRatings", Json::array({0, 0, 0, 0, 0})}};
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> steps;
  } cases[] = {
      {"a reply that is no JSON", [&] { server_.push({200, "<html>not json", {}, {}}); },
       {"AI 整理失败", "AI 调用失败", "无法识别的 AI 回复"}},
      {"HTTP 500", [&] { server_.push({500, "<html>oops</html>", {}, {}}); },
       {"AI 整理失败", "AI 调用失败", "HTTP 500 Internal Server Error"}},
      {"two replies the task cannot use",
       [&] {
         reply({{"title", 3}});
         reply({{"title", 4}});
       },
       {"AI 整理失败", "AI 调用失败", "AI 的回复无法读取"}},
      {"nobody listening",
       [&] {
         write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"",
                                      "api_base = \"http://127.0.0.1:" + std::to_string(closed_port) + "\""});
       },
       {"AI 整理失败", "AI 调用失败", "请求 http://127.0.0.1:" + std::to_string(closed_port) + "/chat/completions 失败",
        "无法连接"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases run in order, and "nobody listening" must stay last: it leaves the configuration
    // pointing at the closed port.
    c.arrange();
    // Each reply is encoded as the bridge sends it to the page, so `kind` and `steps` are checked
    // in their final form.
    const auto reply = json::parse(shell::encode_bridge_reply(call("ai_organize", args)));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["kind"], "unavailable");
    EXPECT_EQ((*reply)["steps"], Json(c.steps));
    const std::string text = (*reply)["error"].get<std::string>();
    std::string joined;
    // The steps joined with ": " must begin the error text; the cause's details follow after them.
    for (const auto& step : c.steps) joined += (joined.empty() ? "" : ": ") + step;
    EXPECT_TRUE(text.starts_with(joined)) << text;
  }
}

// ---- topic and record suggestions ----

TEST_F(AiAssist, RecommendTopicsSendsTheLastFourteenLocalDays) {
  // The clock is 2025-03-15. 03-02 is inside the fourteen local days; 03-01 and the future 03-16
  // are left out.
  put("2025-03-15", "今天", "09:00", "a");
  // The prompt lists this record as "x", the name part of its filename, not its title.
  put("2025-03-15", "x", "08:00", "b", "短名的标题");
  put("2025-03-02", "两周前", "09:00", "c");
  put("2025-03-01", "太早", "09:00", "d");
  put("2025-03-16", "明天", "09:00", "e");
  topic("甲主题");
  topic("乙主题");
  save();
  // An empty goal file still counts as a goal named 申报.
  goal_file("申报", "");
  const Json candidates = Json::array({{{"name", "新"}, {"reason", "r"}, {"records", Json::array({"f.md"})}}});
  reply(candidates);
  EXPECT_EQ(ok("ai_recommend_topics", {{"root", root()}}), candidates);
  EXPECT_EQ(prompts()[0],
            "现有目标：申报\n现有主题：甲主题、乙主题\n\n近期记录：\n"
            "- 2025-03-15 x (2025-03-15-x.md)\n- 2025-03-15 今天 (2025-03-15-今天.md)\n"
            "- 2025-03-02 两周前 (2025-03-02-两周前.md)");
  EXPECT_EQ(system_prompt(), llm::kRecommendTopicsTask.system.value());
  EXPECT_EQ(call_log(), std::vector<std::string>{"recommend_topics ok -"});

  // The switched-off call sends nothing, so the request count stays at one.
  configure({"enableRecommend = false"});
  EXPECT_EQ(err("ai_recommend_topics", {{"root", root()}}), "AI 推荐失败: " + kRecommendOff);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(AiAssist, RecommendTopicsOnAnEmptyWorkspaceStillAsks) {
  // An empty array answer is passed back as is; the prompt uses the "（无）" and "（暂无记录）"
  // placeholders.
  reply(Json::array());
  EXPECT_EQ(ok("ai_recommend_topics", {{"root", root()}}), Json::array());
  EXPECT_EQ(prompts()[0], "现有目标：（无）\n现有主题：（无）\n\n近期记录：\n（暂无记录）");
}

TEST_F(AiAssist, ExtractKeyTopicsUsesTheMonthlyPatterns) {
  // Writes a monthly summary whose work line holds `pattern`; the command reads the text after
  // "本期工作".
  const auto monthly = [&](const std::string& period, const std::string& pattern) {
    write_file(ws_.path() / "summary" / "monthly" / (period + ".md"),
               "# 月报 " + period + "\n\n- **本期工作**：" + pattern + "\n");
  };
  // Switched off: its own text, before anything is read.
  configure({"enableRecommend = false"});
  EXPECT_EQ(err("ai_extract_key_topics", {{"root", root()}}),
            "「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）");
  configure({});
  // A blank work line counts as no summary, so the command refuses before asking the model.
  monthly("2025-01", "   ");
  EXPECT_EQ(err("ai_extract_key_topics", {{"root", root()}}), "尚无已生成的月度总结，请先在日历页生成月度总结");
  EXPECT_TRUE(server_.requests().empty());

  // Patterns are trimmed and listed by period ascending: 2024-12 comes before 2025-02.
  monthly("2025-02", " 推进相图计算 ");
  monthly("2024-12", "青苗计划");
  topic("相图");
  save();
  const Json five = Json::array({{{"name", "a"}, {"reason", ""}, {"records", Json::array({"1999-01"})}},
                                 {{"name", "b"}, {"reason", ""}, {"records", Json::array()}},
                                 {{"name", "c"}, {"reason", ""}, {"records", Json::array()}},
                                 {{"name", "d"}, {"reason", ""}, {"records", Json::array()}},
                                 {{"name", "e"}, {"reason", ""}, {"records", Json::array()}}});
  // Five topics come back unchanged, even one naming a month that has no summary.
  reply(five);
  EXPECT_EQ(ok("ai_extract_key_topics", {{"root", root()}}), five);
  EXPECT_EQ(prompts()[0],
            "现有主题（请跳过这些，不重复提炼）：相图\n\n各月工作总结（records 字段须从中选月份）：\n"
            "- 2024-12: 青苗计划\n- 2025-02: 推进相图计算");
  EXPECT_EQ(call_log(), std::vector<std::string>{"extract_key_topics ok -"});
}

TEST_F(AiAssist, TopicRecordAndNameSuggestions) {
  std::string long_content;
  // Sixty characters; the expected prompt lines show them cut to the first fifty.
  for (int i = 0; i < 60; ++i) long_content += "字";
  put("2025-03-01", "早", "09:00", "第一行\n第二行");
  put("2025-03-05", "晚", "09:00", long_content);
  // Record node ids are built from date and time, matching the nodes `put` added.
  const auto r1 = graph::record_node_id("2025-03-01", "09:00");
  const auto r2 = graph::record_node_id("2025-03-05", "09:00");
  const auto t = topic("相图计算");
  const auto empty = topic("空主题");
  // A goal node, used below to show that only topic nodes are accepted as topics.
  g_.nodes.push_back(graph::Node(graph::Node::Goal{"g_申报", "申报", 0, 0, 0}));
  // Edges in both directions count: r1 links to the topic and the topic links to r2, and both
  // records are listed.
  link(r1, t);
  link(t, r2);
  save();
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "字";
  // The topic's records, newest first; multi-line content is kept whole.
  const std::string lines = "- 2025-03-05 晚：" + fifty + "\n- 2025-03-01 早：第一行\n第二行\n";

  const Json drafts = Json::array(
      {{{"title", "联调"}, {"content", "c"}, {"date", nullptr}, {"confidence", 0.5}, {"rationale", "r"}}});
  reply(drafts);
  EXPECT_EQ(json::dump_compact(ok("ai_suggest_topic_records", {{"root", root()}, {"topicNodeId", t}})),
            R"([{"title":"联调","content":"c","date":null,"confidence":0.5,"rationale":"r"}])");
  EXPECT_EQ(prompts()[0], "工作主题：「相图计算」\n\n该主题已有的工作记录：\n" + lines +
                              "\n请基于上述已有记录，推荐该主题下尚未记录的工作项（≤3 条）。");

  const Json names = Json::array({{{"name", "相图平台"}, {"reason", "r"}}});
  reply(names);
  EXPECT_EQ(ok("ai_suggest_topic_name", {{"root", root()}, {"topicNodeId", t}}), names);
  EXPECT_EQ(prompts()[1], "当前主题名：「相图计算」\n\n该主题已有的工作记录：\n" + lines +
                              "\n请基于上述记录，建议 ≤3 个更贴切的工作项目名。");

  // A topic without records: refused for records, "（无）" for names.
  EXPECT_EQ(err("ai_suggest_topic_records", {{"root", root()}, {"topicNodeId", empty}}),
            "该主题尚无记录，无法推荐工作项");
  reply(names);
  ok("ai_suggest_topic_name", {{"root", root()}, {"topicNodeId", empty}});
  EXPECT_EQ(prompts()[2], "当前主题名：「空主题」\n\n该主题已有的工作记录：\n（无）\n\n请基于上述记录，建议 ≤3 个更贴切的工作项目名。");

  // Only topic nodes are topics.
  for (const std::string& id : {std::string("g_申报"), r1, std::string("t_无")}) {
    for (const char* command : {"ai_suggest_topic_records", "ai_suggest_topic_name"}) {
      EXPECT_EQ(err(command, {{"root", root()}, {"topicNodeId", id}}), "主题不存在: " + id);
    }
  }
  // The records suggestion follows the organize switch, the name suggestion the recommend switch.
  configure({"enableRecommend = false"});
  EXPECT_EQ(err("ai_suggest_topic_name", {{"root", root()}, {"topicNodeId", t}}), "AI 名称建议失败: " + kRecommendOff);
  reply(drafts);
  EXPECT_EQ(ok("ai_suggest_topic_records", {{"root", root()}, {"topicNodeId", t}}).size(), 1u);
  configure({"enableOrganize = false"});
  EXPECT_EQ(err("ai_suggest_topic_records", {{"root", root()}, {"topicNodeId", t}}),
            "AI 生成工作记录失败: " + kOrganizeOff);
  // Disabled attempts appear in the call log with "failed disabled", beside the successful calls.
  EXPECT_EQ(call_log(), (std::vector<std::string>{"suggest_topic_records ok -", "suggest_topic_name ok -",
                                                  "suggest_topic_name ok -", "suggest_topic_name failed disabled",
                                                  "suggest_topic_records ok -",
                                                  "suggest_topic_records failed disabled"}));
}

// ---- goal suggestions ----

TEST_F(AiAssist, SuggestGoalsNeedsRecentRecords) {
  // Outside the window: further back than the limit, and in the future.
  put("2025-02-13", "太早", "09:00", "a");  // 31 days back
  put("2025-03-16", "明天", "09:00", "b");
  EXPECT_EQ(err("ai_suggest_goals", {{"root", root()}}), "近期无工作记录，无法推荐目标");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(call_log().empty());

  // Once a record is inside the window, the refusal becomes the disabled-switch text.
  put("2025-02-14", "一月前", "09:00", "b");  // 30th day back
  configure({"enableRecommend = false"});
  EXPECT_EQ(err("ai_suggest_goals", {{"root", root()}}), "AI 推荐目标失败: " + kRecommendOff);
}

TEST_F(AiAssist, SuggestGoalsPromptAndAnswer) {
  // Here the prompt uses the record's title, followed by its multi-line content.
  put("2025-03-15", "今天", "09:00", "内容\n两行", "今天的标题");
  put("2025-03-14", "昨天", "09:00", "c");
  topic("乙");
  topic("甲");
  // A second topic with the name 甲 but another id; the expected prompt names 甲 once.
  g_.nodes.push_back(graph::Node(graph::Node::Topic{"t_甲2", "甲", 0, 0}));
  save();
  // A suggested topic that does not exist is passed back unchanged.
  const Json four = Json::array({{{"name", "a"}, {"reason", "r"}, {"suggestedTopics", Json::array({"不存在"})}},
                                 {{"name", "b"}, {"reason", "r"}, {"suggestedTopics", Json::array()}},
                                 {{"name", "c"}, {"reason", "r"}, {"suggestedTopics", Json::array()}},
                                 {{"name", "d"}, {"reason", "r"}, {"suggestedTopics", Json::array()}}});
  reply(four);
  EXPECT_EQ(ok("ai_suggest_goals", {{"root", root()}}), four);
  EXPECT_EQ(prompts()[0],
            "现有目标：（无）\n现有主题：乙、甲\n\n近期工作记录：\n- 2025-03-15 今天的标题：内容\n两行\n"
            "- 2025-03-14 昨天：c\n\n请推荐 ≤3 个值得作为目标的工作方向；每个目标附 suggestedTopics（从现有主题里选）。");
  EXPECT_EQ(call_log(), std::vector<std::string>{"suggest_goals ok -"});
}

// ---- batch classification ----

class Batches : public AiAssist {
 protected:
  // The rejection text of a batch run called with the run id a cancel request names
  // (the command gives each run a new one).
  template <class UseCase>
  std::string err_of_run(const UseCase& run, const std::string& run_id) {
    // Calls the use case directly on a freshly opened workspace, so the test picks the run id a
    // cancel can name.
    auto ws = usecases::open_workspace(root(), storage::real_disk());
    if (!ws) return "cannot open: " + ws.error().message;
    auto r = run(*ws, run_id);
    EXPECT_FALSE(r) << "the run answered";
    return r ? std::string() : r.error().message;
  }
  // n unclassified records on consecutive minutes of 2025-03-10, each "n{i}".
  void records(int n) {
    for (int i = 0; i < n; ++i) {
      // Zero-pads to two digits: i=0 gives 08:00, and i=60 gives 09:00.
      const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
      put("2025-03-10", "n" + std::to_string(i), two(8 + i / 60) + ":" + two(i % 60), "内容" + std::to_string(i));
    }
    save();
  }
  static std::size_t record_lines(const std::string& prompt) {
    std::size_t n = 0;
    // Counts "\n- filename=" occurrences; the header line ends in "\n", so the first record line
    // is counted too.
    for (std::size_t at = 0; (at = prompt.find("\n- filename=", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  static Json suggestion(const std::string& file) {
    // One suggestion per reply, each for a single file.
    return Json::array({{{"filename", file}, {"topicName", "t"}, {"confidence", 0.5}, {"reason", ""}}});
  }
};

TEST_F(Batches, NothingToClassifyAsksNothing) {
  // With nothing to classify, both commands refuse without sending a request.
  EXPECT_EQ(err("ai_classify_uncategorized", {{"root", root()}}), "没有未分类记录，无需推荐");
  EXPECT_EQ(err("ai_classify_topics_to_goals", {{"root", root()}}), "没有待分配主题，无需推荐");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Batches, RecordsGoInBatchesOfThirty) {
  // 31 records make two batches, 30 and 1.
  records(31);
  reply(suggestion("a.md"));
  // A filename not in the batch is still passed through in the answer.
  reply(suggestion("不在批里.md"));
  const auto answer = ok("ai_classify_uncategorized", {{"root", root()}});
  EXPECT_EQ(json::dump_compact(answer),
            R"([{"filename":"a.md","topicName":"t","confidence":0.5,"reason":""},)"
            R"({"filename":"不在批里.md","topicName":"t","confidence":0.5,"reason":""}])");
  const auto p = prompts();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(record_lines(p[0]), 30u);
  EXPECT_EQ(record_lines(p[1]), 1u);
  // Newest first; the oldest record comes last, alone.
  EXPECT_EQ(p[1], "现有主题：（无现有主题）\n\n未分类记录：\n- filename=2025-03-10-n0.md｜n0：内容0\n\n"
                  "请为每条未分类记录推荐归入的主题（优先现有主题）。");
  EXPECT_EQ(call_log(), (std::vector<std::string>{"classify_uncategorized ok -", "classify_uncategorized ok -"}));
}

TEST_F(Batches, AFailedBatchDropsEarlierOnes) {
  // 61 records make three batches. Only one reply is queued, so the second request fails and the
  // first batch's result is dropped.
  records(61);
  reply(suggestion("a.md"));
  EXPECT_TRUE(err("ai_classify_uncategorized", {{"root", root()}})
                  .starts_with("AI 分类推荐失败（第 2/3 批）: AI 调用失败: "));
  EXPECT_EQ(server_.requests().size(), 2u);

  configure({"enableRecommend = false"});
  // Disabled is reported against the first of the three batches.
  EXPECT_EQ(err("ai_classify_uncategorized", {{"root", root()}}), "AI 分类推荐失败（第 1/3 批）: " + kRecommendOff);
}

TEST_F(Batches, ACancelStopsBeforeTheNextBatch) {
  records(61);
  llm::cancelled_runs()->insert("classify_fixed");  // a stale cancel is cleared at the start
  // The cancel arrives while the first request is being answered. The run stops before batch 2, so
  // one of three batches is reported as done.
  server_.on_request([](std::size_t n) {
    if (n == 1) llm::cancelled_runs()->insert("classify_fixed");
  });
  reply(suggestion("a.md"));
  EXPECT_EQ(err_of_run(usecases::classify_uncategorized, "classify_fixed"), "AI 分类推荐已取消（已完成 1/3 批）");
  EXPECT_EQ(server_.requests().size(), 1u);
  // The cancelled set is shared by the process, so the id is cleared before other tests run.
  llm::clear_cancelled_run("classify_fixed");
}

TEST_F(Batches, TopicsGoInBatchesOfTwentyFiveAndCanBeCancelled) {
  put("2025-03-10", "记录", "09:00", "c", "记录标题");
  const auto busy = topic("忙");
  link(graph::record_node_id("2025-03-10", "09:00"), busy);
  // With 忙, these make 26 topics: batches of 25 and 1.
  for (int i = 0; i < 25; ++i) topic("空" + std::to_string(i + 10));
  save();
  goal_file("目标甲", "");
  // One reply per batch; the empty array answers the second batch.
  reply(Json::array({{{"topicName", "忙"}, {"goalName", "目标甲"}, {"confidence", 1}, {"reason", ""}}}));
  reply(Json::array());
  EXPECT_EQ(ok("ai_classify_topics_to_goals", {{"root", root()}}).size(), 1u);
  const auto p = prompts();
  ASSERT_EQ(p.size(), 2u);
  // Each topic line shows its record count and one record title, empty when it has no records.
  EXPECT_TRUE(p[0].starts_with("现有目标：目标甲\n\n待分配主题：\n- 忙（1条记录，如「记录」）\n- 空10（0条记录，如「」）\n"))
      << p[0];
  EXPECT_EQ(p[1], "现有目标：目标甲\n\n待分配主题：\n- 空34（0条记录，如「」）\n\n请为每个待分配主题推荐归入的目标（优先现有目标）。");

  // Request 3 is the first of the next run, so that run stops after one of its two batches.
  server_.on_request([](std::size_t n) {
    if (n == 3) llm::cancelled_runs()->insert("topic_goal_fixed");
  });
  // Consumed by the first batch of the cancelled run.
  reply(Json::array());
  EXPECT_EQ(err_of_run(usecases::classify_topics_to_goals, "topic_goal_fixed"), "AI 主题归目标已取消（已完成 1/2 批）");
  llm::clear_cancelled_run("topic_goal_fixed");
  // With the cancel cleared and no reply queued, the next run fails at its first batch.
  EXPECT_TRUE(err("ai_classify_topics_to_goals", {{"root", root()}})
                  .starts_with("AI 主题归目标失败（第 1/2 批）: AI 调用失败: "));
}

// ---- text-to-graph extraction ----

class Extraction : public AiAssist {
 protected:
  // Every entity has type "project" and every relationship "包含".
  Json extraction(std::vector<std::string> entities, std::vector<std::array<std::string, 2>> relations) {
    Json e = Json::array(), r = Json::array();
    for (auto& n : entities) e.push_back({{"name", n}, {"type", "project"}});
    for (auto& [s, t] : relations) r.push_back({{"source", s}, {"target", t}, {"relation", "包含"}});
    return {{"entities", e}, {"relationships", r}};
  }
  Json stored() const { return json::parse(read_file(ws_.path() / ".system" / "graph.json")).value(); }
};

TEST_F(Extraction, ChunksAreMergedIntoTheGraphAsItIsAtTheEnd) {
  topic("已有");
  save();
  // 8001 characters are split into two chunks: 8000 'a's, then "b".
  const std::string text = std::string(8000, 'a') + "b";
  // Names are trimmed. "已有" already exists and is not new, and the relation from the unknown "未知"
  // adds no edge.
  reply(extraction({"相图计算", " 青苗计划 ", "已有"}, {{"相图计算", "青苗计划"}, {"青苗计划", "已有"}, {"未知", "已有"}}));
  // The self-relation of 技术路线图 adds no edge; the expected `newEdgeIds` list only the two cross
  // links from this chunk.
  reply(extraction({"技术路线图"}, {{"技术路线图", "相图计算"}, {"青苗计划", "相图计算"}, {"技术路线图", "技术路线图"}}));
  // While the model answers the first chunk, another command saves a graph change.
  server_.on_request([&](std::size_t n) {
    if (n != 1) return;
    auto guard = tesselog::testing::lock_at(ws_.path());
    auto g = graph::load_graph(ws_.path());
    graph::ensure_topic_node(g, "并发的编辑");
    ASSERT_TRUE(graph::save_graph(ws_.path(), g));
  });
  const auto out = ok("extract_text_to_graph", {{"root", root()}, {"text", text}});
  const auto p = prompts();
  ASSERT_EQ(p.size(), 2u);
  // The first chunk's prompt: the extraction prompt, the instruction, the chunk, then the guidance
  // line for 1500.
  EXPECT_EQ(server_.requests()[0].json["messages"][1]["content"],
            std::string(usecases::ai::kExtractionPrompt) + "\n\n从下面这段工作文本中抽取实体与关系：\n\n" +
                std::string(8000, 'a') + llm::guidance_line(1500));
  EXPECT_TRUE(p[1].ends_with("\n\nb"));
  EXPECT_EQ(system_prompt(), usecases::ai::kExtractionPrompt);

  EXPECT_EQ(out["newTopicIds"], Json::array({"t_相图计算", "t_青苗计划", "t_技术路线图"}));
  EXPECT_EQ(out["newTopicNames"], Json::array({"相图计算", "青苗计划", "技术路线图"}));
  EXPECT_EQ(out["newEdgeIds"], Json::array({"e_t_相图计算_t_青苗计划", "e_t_青苗计划_t_已有", "e_t_技术路线图_t_相图计算",
                                             "e_t_青苗计划_t_相图计算"}));
  EXPECT_EQ(out["failedChunks"], 0);
  EXPECT_EQ(out["graph"], stored());
  const Json saved = stored();
  std::vector<std::string> topics;
  for (const auto& n : saved["nodes"]) topics.push_back(n["name"]);
  EXPECT_EQ(topics, (std::vector<std::string>{"已有", "并发的编辑", "相图计算", "青苗计划", "技术路线图"}));
  for (const auto& e : saved["edges"]) {
    EXPECT_EQ(e["source"], "llm");
    EXPECT_EQ(e["confirmed"], false);
    EXPECT_EQ(e["weight"], 0.8);
  }
  // Extraction writes no call log.
  EXPECT_FALSE(fs::exists(ws_.path() / ".system" / "llm_calls.jsonl"));
}

TEST_F(Extraction, FailedChunksAreCountedLoggedAndTheOthersSaved) {
  LogCapture logs;
  // The first reply is no JSON and is retried with a parse-error prompt. The second reply serves
  // chunk 1, and chunk 2 then gets HTTP 500.
  reply_text("不是 JSON");
  reply(extraction({"甲乙"}, {}));
  server_.push({500, R"({"error":{"message":"down"}})", {}, {}});
  const auto out = ok("extract_text_to_graph", {{"root", root()}, {"text", std::string(8001, 'x')}});
  EXPECT_EQ(out["failedChunks"], 1);
  EXPECT_EQ(out["newTopicNames"], Json::array({"甲乙"}));
  // The second request is the retry, which tells the model the parse error.
  EXPECT_TRUE(prompts()[1].starts_with("Your previous response was not valid JSON. Parse error: "));
  EXPECT_EQ(logs.count("[llm] complete_json first parse failed ("), 1u);
  EXPECT_EQ(logs.count("[extract] chunk 2/2 failed: HTTP 500"), 1u) << ::testing::PrintToString(logs.lines());
}

// No chunk succeeded: nothing to add, so the run fails with the model's cause (of its
// kind, for the page to say what to do) and the graph file stays as it was.
TEST_F(Extraction, NoChunkSucceededIsAFailureThatWritesNothing) {
  topic("已有");
  save();
  const std::string graph_file = read_file(ws_.path() / ".system" / "graph.json");
  struct Case {
    std::string text;
    std::size_t failing_replies;
    std::string message;
  } cases[] = {
      {"", 1, "AI 调用失败: HTTP 500 Internal Server Error: down"},
      {std::string(8001, 'x'), 2, "AI 调用失败（2 块均失败）: HTTP 500 Internal Server Error: down"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    for (std::size_t i = 0; i < c.failing_replies; ++i) server_.push({500, R"({"error":{"message":"down"}})", {}, {}});
    const auto r = call("extract_text_to_graph", {{"root", root()}, {"text", c.text}});
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, ErrorCode::Unavailable);
    EXPECT_EQ(r.error().message, c.message);
    // A failed run leaves the graph file byte for byte as it was.
    EXPECT_EQ(read_file(ws_.path() / ".system" / "graph.json"), graph_file);
    EXPECT_EQ(logs.count("failed: HTTP 500"), c.failing_replies) << ::testing::PrintToString(logs.lines());
  }
  EXPECT_TRUE(prompts()[0].ends_with("抽取实体与关系：\n\n"));
}

TEST_F(Extraction, SwitchedOffOrUnconfiguredAsksNothingAndWritesNothing) {
  configure({"enableRecommend = false"});
  EXPECT_EQ(err("extract_text_to_graph", {{"root", root()}, {"text", "t"}}), kRecommendOff);
  // An empty configuration fails at client setup. No `graph.json` appears, since this test never
  // saved one.
  write_ai_config(ws_.path(), {});
  EXPECT_TRUE(err("extract_text_to_graph", {{"root", root()}, {"text", "t"}}).starts_with("初始化 AI 客户端失败: 尚未配置 AI 模型"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(ws_.path() / ".system" / "graph.json"));
}

// A feature switched off in the settings is answered as such, its own kind beside
// the unchanged text: the page then says where to turn it on, not that the AI
// service failed.
TEST_F(AiAssist, ASwitchedOffFeatureIsAnsweredAsDisabled) {
  // All three switches off, so every command below meets its own switch.
  configure({"enableOrganize = false", "enableRecommend = false", "enableReportAi = false"});
  const struct {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"ai_organize",
       {{"root", root()}, {"draft", "x"}, {"userRatings", Json::array({0, 0, 0, 0, 0})}},
       "AI 整理失败: " + kOrganizeOff},
      {"ai_recommend_topics", {{"root", root()}}, "AI 推荐失败: " + kRecommendOff},
      {"ai_extract_key_topics", {{"root", root()}}, "「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）"},
      {"ai_generate_report",
       {{"root", root()}, {"kind", "daily"}, {"period", "2025-02-04"}},
       "AI 报告生成失败: 「AI 报告」未启用（设置 → AI 行为 → 关闭了 enable_report_ai）"},
  };
  for (const auto& c : cases) {
    auto reply = json::parse(shell::encode_bridge_reply(call(c.command, c.args)));
    ASSERT_TRUE(reply) << c.command;
    ASSERT_TRUE(reply->contains("steps")) << c.command;
    const Json steps = (*reply)["steps"];
    // Without `steps`, the reply must be exactly these three fields.
    reply->erase("steps");
    EXPECT_EQ(*reply, (Json{{"ok", false}, {"error", c.text}, {"kind", "disabled"}})) << c.command;
    // The last step names the switch that is off.
    EXPECT_TRUE(c.text.ends_with(steps.back().get<std::string>())) << steps.dump();
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tesselog::testing
