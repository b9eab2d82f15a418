// AI period reports and the yearly report through the dispatcher, against the fake
// provider: the prompts sent, the report files written, the progress events, the
// grounding checks, cancellation and a final write that fails.
// Date-sensitive suites: ReportRuns YearlyRuns SaveYearlyInsight
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <future>
#include <mutex>

#include "journal/record.h"
#include "llm/cancel.h"
#include "llm/prompts.h"
#include "llm/report.h"
#include "llm/service.h"
#include "shell_core/command_table.h"
#include "stats/daily.h"
#include "stats/monthly.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using namespace std::chrono;
using json::Json;

// The events of one run as "phase/status/message".
struct RunResult {
  Result<Json> answer;
  std::vector<Json> events;

  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      out.push_back(e["phase"].get<std::string>() + "/" + e["status"].get<std::string>() + "/" +
                    e["message"].get<std::string>());
    }
    return out;
  }
};

class ReportRuns : public WorkspaceTest {
 protected:
  void SetUp() override {
    write_ai_config(ws_.path(),
                    {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""});
  }

  // Runs ai_generate_report with an event sink; `on_event` sees each event as it
  // is emitted, on the run's own thread.
  RunResult generate(const std::string& kind, const std::string& period,
                     std::function<void(const Json&)> on_event = {}) {
    // The event list, its mutex and the context are held by shared_ptr and captured by value, so
    // the emit callback never refers to this stack frame. The mutex is needed because emit runs on
    // the run's own thread while this function waits on the future.
    auto events = std::make_shared<std::vector<Json>>();
    auto mutex = std::make_shared<std::mutex>();
    auto ctx = std::make_shared<commands::Context>();
    // Every event the report command emits must use the name "llm-progress"; any other name fails
    // the expectation from inside the run.
    ctx->emit = [=](std::string_view name, const Json& payload) {
      EXPECT_EQ(name, "llm-progress");
      // on_event runs before the payload is recorded and on the run's thread. A callback can
      // therefore mark the run cancelled or lower the file-size limit, and the run meets that
      // change at its next step.
      if (on_event) on_event(payload);
      std::lock_guard g(*mutex);
      events->push_back(payload);
    };
    // dispatch_command hands its answer to the callback rather than returning it, so a promise
    // carries the result back. f.get() blocks until the run has finished.
    std::promise<Result<Json>> p;
    auto f = p.get_future();
    const Json args = {{"root", root()}, {"kind", kind}, {"period", period}};
    // Only the boolean that dispatch_command returns is checked here; the command's actual answer
    // arrives through the callback.
    EXPECT_TRUE(shell::dispatch_command(
        "ai_generate_report", args, [&p](Result<Json> r) { p.set_value(std::move(r)); }, ctx));
    // The events are copied under the lock only after the answer is in, so the copy holds every
    // event emitted before the result, in emission order.
    RunResult out{f.get(), {}};
    std::lock_guard g(*mutex);
    out.events = *events;
    return out;
  }

  // Writes one journal record at <root>/YYYY/MM/<date>-<title>.md. The date must be "YYYY-MM-DD",
  // because substr(0, 4) and substr(5, 2) cut the year and the month: "2025-02-03" with title 评审
  // lands in 2025/02/2025-02-03-评审.md.
  void put(const std::string& date, const std::string& title, const std::string& time, const std::string& content) {
    journal::Record r;
    r.date = date;
    r.time = time;
    r.title = title;
    r.content = content;
    write_file(ws_.path() / date.substr(0, 4) / date.substr(5, 2) / (date + "-" + title + ".md"),
               journal::render_record_markdown(r));
  }

  // Queues one canned DeepSeek reply on the fake server. The scripted replies answer requests in
  // the order they were queued.
  void reply(const Json& body) { server_.push_text(llm::Provider::DeepSeek, body.dump()); }
  // A minimal period-report reply. Its suggestion "继续" shows up as the 下一步推进 bullet in the
  // expected files, and because efficiencyNote is empty those files carry no 效能附注 line.
  static Json insight(const std::string& pattern, Json sections = Json::array()) {
    return {{"pattern", pattern}, {"suggestion", "继续"}, {"efficiencyNote", ""}, {"sections", std::move(sections)}};
  }

  // The user prompts sent, without the guidance line, and the system prompts.
  std::vector<std::string> prompts() const {
    // messages[1] is the user prompt. rfind cuts at the last "\n\n[guidance]", so the comparisons
    // see only the prompt text built from the records and the statistics.
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      std::string user = r.json["messages"][1]["content"].get<std::string>();
      const auto cut = user.rfind("\n\n[guidance]");
      out.push_back(cut == std::string::npos ? user : user.substr(0, cut));
    }
    return out;
  }
  // messages[0] of each request is the system prompt, collected in request order.
  std::vector<std::string> systems() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.json["messages"][0]["content"].get<std::string>());
    return out;
  }

  // Report files live at <root>/summary/<kind>/<period>.md. A weekly report is named by the date
  // passed in, or by the week's Monday when the yearly run regenerates it.
  fs::path report(const std::string& kind, const std::string& period) const {
    return ws_.path() / "summary" / kind / (period + ".md");
  }

  // Builds the expected report text: the title, the AI stamp carrying the fixed clock's instant,
  // the review heading, the caller's bullets (which must already include any summary sections),
  // and then the statistics JSON inside a details block.
  static std::string file_text(const std::string& title, const std::string& bullets, const std::string& stats) {
    return "# " + title + "\n\n> AI 回看 · 生成于 2025-03-01T08:15:00Z\n\n## 本期工作回顾\n\n" + bullets +
           "\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n" + stats + "\n```\n\n</details>\n";
  }

  // Members are built in declaration order before SetUp runs, so server_.url() is ready when SetUp
  // writes the AI config.
  FakeEnv env_;
  FakeProvider server_;
  // Fixes "now" at 2025-03-01 08:15 UTC. That instant is the stamp in file_text, and it is why the
  // suites listed as date-sensitive depend on this clock.
  clock::ScopedFixedClock clock_{sys_days{2025y / March / 1} + 8h + 15min};
};

TEST_F(ReportRuns, MonthlyReportPromptFileEventsAndReadBack) {
  // The double space and the line break in this content come out as single spaces in the snippet
  // line "- 2025-02-03 写了 评审 意见".
  put("2025-02-03", "评审", "09:00", "写了  评审\n意见");
  put("2025-02-10", "发布", "10:00", "发布 v2");
  // The statistics are computed separately after the records are written. The prompt and the
  // report file must embed exactly this serialization.
  const std::string stats = stats::serialize_monthly_stat(stats::compute_monthly_stat(ws_.path(), 2025, 2));
  // The efficiencyNote has surrounding spaces. The answer keeps them and the file writes them as
  // they are, but the reader trims them back to "专注偏低".
  reply({{"pattern", "推进评审与发布"},
         {"suggestion", "完成终稿"},
         {"efficiencyNote", " 专注偏低 "},
         {"sections",
          Json::array({{{"title", "进展"}, {"content", "第一行\n第二行"}}, {{"title", "风险"}, {"content", "无"}}})}});

  auto run = generate("monthly", "2025-02");
  ASSERT_TRUE(run.answer) << run.answer.error();
  EXPECT_EQ(json::dump_compact(*run.answer),
            R"({"pattern":"推进评审与发布","suggestion":"完成终稿","efficiencyNote":" 专注偏低 ","sections":[)"
            R"({"title":"进展","content":"第一行\n第二行"},{"title":"风险","content":"无"}]})");

  // The prompt, byte for byte, under the period-report system prompt.
  ASSERT_EQ(prompts().size(), 1u);
  // A monthly prompt lists content snippets (正文片段清单), whereas daily and weekly prompts list record
  // titles.
  EXPECT_EQ(prompts()[0],
            "周期：月报 2025-02\n\n本期记录正文片段清单（pattern 须引用其中具体工作内容）：\n"
            "- 2025-02-03 写了 评审 意见\n- 2025-02-10 发布 v2\n\n统计：\n" +
                stats);
  // The user message actually sent is the prompt followed by guidance_line(500).
  EXPECT_EQ(server_.requests()[0].json["messages"][1]["content"], prompts()[0] + llm::guidance_line(500));
  // With no override given, the period-report system prompt is the one resolved for the "concise"
  // style.
  EXPECT_EQ(systems()[0], llm::resolve_system_prompt(std::nullopt, "concise"));

  // The file in the report layout.
  EXPECT_EQ(read_file(report("monthly", "2025-02")),
            file_text("月报 2025-02",
                      "- **本期工作**：推进评审与发布\n- **下一步推进**：完成终稿\n- **效能附注**： 专注偏低 \n\n"
                      "## 月度工作总结\n\n### 进展\n\n第一行\n第二行\n\n### 风险\n\n无\n",
                      stats));

  // The events, in order, on one run.
  EXPECT_EQ(run.steps(),
            (std::vector<std::string>{"queued/running/准备生成月报（2025-02）", "grounding/running/汇总周期数据",
                                      "calling/running/调用 AI", "persisting/running/写入报告缓存",
                                      "done/success/已生成月报（2025-02）"}));
  // The run id is read from the first event; every later event must carry the same id.
  const std::string run_id = run.events[0]["runId"];
  EXPECT_TRUE(run_id.starts_with("report_"));
  // The id is the 7-character "report_" prefix followed by 36 more characters.
  EXPECT_EQ(run_id.size(), 7u + 36u);
  // On a successful run, every event carries the same run id, a taskId of report_<kind> and the
  // feature "report", and its detail, progress and parentRunId are all null.
  for (const auto& e : run.events) {
    EXPECT_EQ(e["runId"], run_id);
    EXPECT_EQ(e["taskId"], "report_monthly");
    EXPECT_EQ(e["feature"], "report");
    EXPECT_TRUE(e["detail"].is_null());
    EXPECT_TRUE(e["progress"].is_null());
    EXPECT_TRUE(e["parentRunId"].is_null());
  }
  // The report readers read the file back. The statistics block after the last
  // section is no heading, so the readers keep it in that section's content.
  const std::string details =
      "\n\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n" + stats + "\n```\n\n</details>";
  // fromAi is true because the file starts with the AI stamp line. The reader also trims the
  // efficiencyNote that the file stored with spaces.
  EXPECT_EQ(ok("read_monthly_insight", {{"root", root()}, {"period", "2025-02"}}),
            (Json{{"pattern", "推进评审与发布"},
                  {"suggestion", "完成终稿"},
                  {"efficiencyNote", "专注偏低"},
                  {"sections", Json::array({{{"title", "进展"}, {"content", "第一行\n第二行"}},
                                            {{"title", "风险"}, {"content", "无" + details}}})},
                  {"fromAi", true}}));
  EXPECT_EQ(ok("list_monthly_summaries", {{"root", root()}}), Json::array({"2025-02"}));

  // A second run has a run id of its own and replaces the file.
  reply(insight("再来"));
  // A new run draws a new run id and overwrites the report, so reading it back gives the second
  // reply's pattern.
  EXPECT_NE(generate("monthly", "2025-02").events[0]["runId"], run_id);
  EXPECT_EQ(ok("read_monthly_insight", {{"root", root()}, {"period", "2025-02"}})["pattern"], "再来");
}

TEST_F(ReportRuns, DailyAndWeeklyGroundingAndNoSections) {
  // Both entries fall on the same day. 改文档 at 09:30 is listed before 写测试 at 11:00, even though it
  // was written second.
  put("2025-02-04", "写测试", "11:00", "c");
  put("2025-02-04", "改文档", "09:30", "c");
  // Sections are supplied in the reply, yet the daily and weekly files written below contain no
  // summary section at all.
  const Json sections = Json::array({{{"title", "不写"}, {"content", "x"}}});

  // A day without records still gets its report.
  reply(insight("空的一天", sections));
  // For a day without records the prompt shows （本期无记录标题）, and the report is still written.
  auto empty_day = generate("daily", "2025-02-05");
  ASSERT_TRUE(empty_day.answer) << empty_day.answer.error();
  const auto empty_stats = stats::serialize_daily_stat(stats::compute_daily_stat(ws_.path(), "2025-02-05").value());
  EXPECT_EQ(prompts()[0],
            "周期：日报 2025-02-05\n\n本期记录标题清单（pattern 须引用其中具体词）：\n（本期无记录标题）\n\n统计：\n" +
                empty_stats);
  EXPECT_EQ(read_file(report("daily", "2025-02-05")),
            file_text("日报 2025-02-05", "- **本期工作**：空的一天\n- **下一步推进**：继续", empty_stats));

  // One line per entry of the day, in time order.
  reply(insight("两件事"));
  ASSERT_TRUE(generate("daily", "2025-02-04").answer);
  // The second request, for 2025-02-04, lists the two titles in time order.
  EXPECT_NE(prompts()[1].find("：\n- 2025-02-04 改文档\n- 2025-02-04 写测试\n\n统计：\n"), std::string::npos);

  // A week is named by the date given; its label comes from the statistic.
  reply(insight("一周", sections));
  // 2025-02-06 falls in 2025-w06, which runs from 2025-02-03 to 2025-02-09. The prompt uses that
  // label, while the file and the final message keep the date as given.
  auto week = generate("weekly", "2025-02-06");
  ASSERT_TRUE(week.answer) << week.answer.error();
  const auto wstats = stats::serialize_weekly_stat(stats::compute_weekly_stat(ws_.path(), "2025-02-06").value());
  EXPECT_EQ(prompts()[2],
            "周期：周报 2025-w06（2025-02-03 ~ 2025-02-09）\n\n本期记录标题清单（pattern 须引用其中具体词）：\n"
            "- 2025-02-04 改文档\n- 2025-02-04 写测试\n\n统计：\n" +
                wstats);
  EXPECT_EQ(read_file(report("weekly", "2025-02-06")),
            file_text("周报 2025-02-06", "- **本期工作**：一周\n- **下一步推进**：继续", wstats));
  EXPECT_EQ(week.events[0]["taskId"], "report_weekly");
  EXPECT_EQ(week.steps().back(), "done/success/已生成周报（2025-02-06）");
}

TEST_F(ReportRuns, PeriodsAreCheckedBeforeAnyPathIsFormed) {
  // Each bad period fails in the grounding step, before any path is built. That is why, after all
  // cases, no request has been sent and no summary folder exists.
  const struct {
    std::string kind, period, error, label;
  } cases[] = {
      {"monthly", "2025-3", "月报周期格式应为 YYYY-MM: 2025-3", "月报"},
      {"monthly", "2025/03", "月报周期格式应为 YYYY-MM: 2025/03", "月报"},
      {"monthly", "25-03-1", "月报周期格式应为 YYYY-MM: 25-03-1", "月报"},
      {"monthly", "../../x", "月报周期格式应为 YYYY-MM: ../../x", "月报"},
      {"daily", "2025-02-30", "非法日期: 2025-02-30", "日报"},
      {"daily", "../../../x", "非法日期: ../../../x", "日报"},
      {"weekly", "2025-02-06/..", "非法日期: 2025-02-06/..", "周报"},
  };
  // Each failure yields exactly three events, and the last event's detail equals the error text.
  for (const auto& c : cases) {
    auto run = generate(c.kind, c.period);
    ASSERT_FALSE(run.answer) << c.period;
    EXPECT_EQ(run.answer.error().text(), c.error);
    EXPECT_EQ(run.steps(), (std::vector<std::string>{"queued/running/准备生成" + c.label + "（" + c.period + "）",
                                                     "grounding/running/汇总周期数据", "done/error/汇总周期数据失败"}));
    EXPECT_EQ(run.events.back()["detail"], c.error);
  }
  // A year that is not an integer: the announced task still ends, as an error.
  for (const std::string period : {"abcd", "../x"}) {
    auto year = generate("yearly", period);
    EXPECT_EQ(year.answer.error().text(), "年报周期格式应为 YYYY: " + period);
    EXPECT_EQ(year.steps(), (std::vector<std::string>{"queued/running/准备生成年报（" + period + "）",
                                                      "done/error/年报周期格式不正确"}));
    EXPECT_EQ(year.events.back()["detail"], year.answer.error().text());
  }
  // An unknown kind is an argument error.
  EXPECT_EQ(err("ai_generate_report", {{"root", root()}, {"kind", "hourly"}, {"period", "2025"}}),
            "invalid args `kind` for command `ai_generate_report`: unknown variant `hourly`, expected one of `daily`, "
            "`weekly`, `monthly`, `yearly`");
  // None of the cases above reached the model or created the summary folder.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(ws_.path() / "summary"));
}

TEST_F(ReportRuns, ModelFailuresEndTheRunWithoutAFile) {
  // The extra line switches off enableReportAi. The run then fails after grounding, with no
  // calling step, and the detail holds the bare reason that the answer prefixes with "AI 报告生成失败:
  // ".
  write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""},
                  {"enableReportAi = false"});
  auto off = generate("daily", "2025-02-04");
  const std::string switched = "「AI 报告」未启用（设置 → AI 行为 → 关闭了 enable_report_ai）";
  EXPECT_EQ(off.answer.error().text(), "AI 报告生成失败: " + switched);
  EXPECT_EQ(off.steps(), (std::vector<std::string>{"queued/running/准备生成日报（2025-02-04）",
                                                   "grounding/running/汇总周期数据", "done/error/AI 报告生成失败"}));
  EXPECT_EQ(off.events.back()["detail"], switched);

  // Rewriting the config without the extra line switches report AI back on.
  write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""});
  // Both replies use a number where pattern should be. The service retries once and so consumes
  // both before it fails.
  reply(Json{{"pattern", 1}});
  reply(Json{{"pattern", 2}});
  auto broken = generate("daily", "2025-02-04");
  ASSERT_FALSE(broken.answer);
  EXPECT_TRUE(
      broken.answer.error().message.starts_with("AI 报告生成失败: AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次："))
      << broken.answer.error();
  // Neither of the model's replies was usable: the service gave no answer, and that
  // kind reaches the page (a retry, the model's settings).
  EXPECT_EQ(error_code_name(broken.answer.error().code), "unavailable");
  // A failed model call leaves no summary folder behind.
  EXPECT_EQ(broken.steps().back(), "done/error/AI 报告生成失败");
  EXPECT_FALSE(fs::exists(ws_.path() / "summary"));
}

// Lowers the process's file-size limit so that the next file write fails, and
// puts it back when destroyed. Works whoever runs the test (root ignores folder
// permissions, not this limit).
class FileSizeLimit {
 public:
  // Saves the current limit. SIGXFSZ is ignored because its default action would end the process;
  // ignored, a write past the limit just fails with an error.
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  // Sets only the soft limit, to 16 bytes, and keeps the hard limit. From then on, in the whole
  // process, a write that would grow a file past 16 bytes fails.
  void engage() {
    rlimit small = old_;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Restores both the limit and the previous signal handler, so later writes in the test process
  // succeed again.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  // Stays zeroed if getrlimit was never called; the constructor always fills it.
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(ReportRuns, AFailedFinalWriteIsAnErrorAndKeepsTheOldFile) {
  // An earlier report that must survive the failed write unchanged.
  write_file(report("monthly", "2025-02"), "旧的报告\n");
  reply(insight("新的"));
  LogCapture logs;
  RunResult run;
  {
    FileSizeLimit limit;
    // The limit is lowered from the persisting event, which fires on the run's thread before the
    // final write. Grounding and the model call therefore run normally, and only the report write
    // hits the limit.
    run = generate("monthly", "2025-02", [&](const Json& e) {
      if (e["phase"] == "persisting") limit.engage();
    });
  }
  ASSERT_FALSE(run.answer);
  EXPECT_TRUE(run.answer.error().message.starts_with("写入报告缓存失败: IO 错误: ")) << run.answer.error();
  EXPECT_EQ(run.steps().back(), "done/error/写入报告缓存失败");
  EXPECT_EQ("写入报告缓存失败: " + run.events.back()["detail"].get<std::string>(), run.answer.error().text());
  // The old content is intact and the folder holds exactly one entry, so the failed write leaves
  // no extra file behind.
  EXPECT_EQ(read_file(report("monthly", "2025-02")), "旧的报告\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(report("monthly", "2025-02").parent_path()), fs::directory_iterator()),
            1);
  // The failure is logged exactly once, at warning level, naming the kind and the period.
  EXPECT_EQ(
      logs.count("[warning] tesselog_lib::commands::report: [report] writing the monthly report 2025-02 failed: "), 1u);
}

// Marking the run id as cancelled when the grounding event arrives stops the run before it calls
// the model. It ends with the "cancelled" code and never writes a file.
TEST_F(ReportRuns, ACancelledRunStopsBeforeTheModelCall) {
  auto run = generate("monthly", "2025-02", [](const Json& e) {
    if (e["phase"] == "grounding") llm::cancelled_runs()->insert(e["runId"].get<std::string>());
  });
  EXPECT_EQ(run.answer.error().text(), "AI 报告生成已取消");
  EXPECT_EQ(error_code_name(run.answer.error().code), "cancelled");
  EXPECT_EQ(run.steps(),
            (std::vector<std::string>{"queued/running/准备生成月报（2025-02）", "grounding/running/汇总周期数据",
                                      "done/cancelled/AI 报告生成已取消"}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(ws_.path() / "summary"));
  // The run's id does not stay in the set.
  EXPECT_FALSE(llm::is_run_cancelled(run.events[0]["runId"].get<std::string>()));
}

// The same fixture under its own suite name, which is one of the date-sensitive suites listed at
// the top.
class YearlyRuns : public ReportRuns {};

// January has weeks w02 and w03 with two entries each, and the later week, w03, is the one chosen.
// February has no records and is skipped.
TEST_F(YearlyRuns, MonthsAndRepresentativeWeeksThenTheYear) {
  // January: two weeks with two entries each (the later one is representative).
  put("2025-01-07", "一甲", "09:00", "一月第一周甲");
  put("2025-01-08", "一乙", "09:00", "一月第一周乙");
  put("2025-01-14", "一丙", "09:00", "一月第二周丙");
  put("2025-01-16", "一丁", "09:00", "一月第二周丁");
  // March: one week.
  put("2025-03-05", "三甲", "09:00", "三月工作");
  // Five replies, consumed in call order: January's month, January's week, March's month, March's
  // week, and then the year.
  reply(insight("一月主线", Json::array({{{"title", "里程碑"}, {"content", "甲\n乙"}}})));
  reply(insight("一月代表周"));
  reply(insight("三月主线"));
  reply(insight("三月代表周"));
  // The yearly reply uses "overview"; the answer returns it under "pattern".
  reply({{"overview", "全年主线"},
         {"sections", Json::array({{{"title", "成果"}, {"content", "很多"}}})},
         {"suggestion", "明年"},
         {"efficiencyNote", ""}});

  // "+2025" is accepted as year 2025. The queued message still shows "+2025", while every later
  // step uses 2025.
  auto run = generate("yearly", "+2025");
  ASSERT_TRUE(run.answer) << run.answer.error();
  EXPECT_EQ(*run.answer, json::parse(R"({"pattern":"全年主线","suggestion":"明年","efficiencyNote":"",)"
                                     R"("sections":[{"title":"成果","content":"很多"}]})")
                             .value());

  // Five calls, in order, each with its task's prompt.
  const auto jan = stats::compute_monthly_stat(ws_.path(), 2025, 1);
  const auto mar = stats::compute_monthly_stat(ws_.path(), 2025, 3);
  // The weekly statistic is keyed by a date inside the week; here that date is the Monday,
  // 2025-01-13.
  const auto w03 = stats::compute_weekly_stat(ws_.path(), "2025-01-13").value();
  const auto w10 = stats::compute_weekly_stat(ws_.path(), "2025-03-03").value();
  const auto year = stats::serialize_yearly_stat(stats::compute_yearly_stat(ws_.path(), 2025));
  const auto p = prompts();
  ASSERT_EQ(p.size(), 5u);
  // Each month's prompt equals what build_report_prompt_with_snippets produces from that month's
  // own statistic and snippets.
  EXPECT_EQ(p[0], llm::build_report_prompt_with_snippets("月报 2025-01", stats::serialize_monthly_stat(jan),
                                                         jan.record_snippets));
  EXPECT_EQ(p[1],
            "周期：周报 2025-w03（2025-01-13 ~ 2025-01-19）\n\n本期记录标题清单（pattern 须引用其中具体词）：\n"
            "- 2025-01-14 一丙\n- 2025-01-16 一丁\n\n统计：\n" +
                stats::serialize_weekly_stat(w03));
  EXPECT_EQ(p[2], llm::build_report_prompt_with_snippets("月报 2025-03", stats::serialize_monthly_stat(mar),
                                                         mar.record_snippets));
  EXPECT_NE(p[3].find("周期：周报 2025-w10（2025-03-03 ~ 2025-03-09）"), std::string::npos);
  // In the yearly prompt, line breaks in a section's content become spaces ("甲\n乙" becomes "甲 乙").
  // A month with no sections shows （无结构化章节）, and each representative week is listed as its label
  // plus the reply's pattern.
  EXPECT_EQ(p[4],
            "年度：2025\n全年统计：" + year +
                "\n\n重新生成的各月工作总结：\n"
                "- 2025-01:\n  主线：一月主线\n  章节：\n    - 里程碑：甲 乙\n\n"
                "- 2025-03:\n  主线：三月主线\n  章节：\n    （无结构化章节）\n\n"
                "各月代表周总结：\n- 2025-w03: 一月代表周\n- 2025-w10: 三月代表周\n\n"
                "请基于以上月度与周度总结，生成年度工作回顾。注意：不是简单罗列每月内容，而是跨月综合、提炼全年主线。");
  const auto sys = systems();
  EXPECT_EQ(sys[4], llm::kYearlyReportPrompt);
  EXPECT_EQ(sys[0], llm::resolve_system_prompt(std::nullopt, "concise"));

  // The regenerated files, weeks named by their Monday, and the year.
  EXPECT_EQ(read_file(report("monthly", "2025-01")),
            file_text("月报 2025-01",
                      "- **本期工作**：一月主线\n- **下一步推进**：继续\n\n## 月度工作总结\n\n### 里程碑\n\n甲\n乙\n",
                      stats::serialize_monthly_stat(jan)));
  // The regenerated week file is named by its Monday, not by any record date.
  EXPECT_EQ(read_file(report("weekly", "2025-01-13")),
            file_text("周报 2025-01-13", "- **本期工作**：一月代表周\n- **下一步推进**：继续",
                      stats::serialize_weekly_stat(w03)));
  // The week that was not chosen (2025-01-06) gets no file.
  EXPECT_FALSE(fs::exists(report("weekly", "2025-01-06")));
  EXPECT_TRUE(fs::exists(report("monthly", "2025-03")));
  EXPECT_TRUE(fs::exists(report("weekly", "2025-03-03")));
  EXPECT_EQ(
      read_file(report("yearly", "2025")),
      file_text("年报 2025",
                "- **本期工作**：全年主线\n- **下一步推进**：明年\n\n## 年度工作总结\n\n### 成果\n\n很多\n", year));
  // read_yearly_summary keeps the trailing statistics block inside the last section's content,
  // just as the monthly reader does.
  EXPECT_EQ(ok("read_yearly_summary", {{"root", root()}, {"year", "2025"}}),
            (Json{{"period", "2025"},
                  {"overview", "全年主线"},
                  {"sections",
                   Json::array({{{"title", "成果"},
                                 {"content", "很多\n\n\n<details><summary>统计数据（JSON）</summary>\n\n```json\n" +
                                                 year + "\n```\n\n</details>"}}})},
                  {"suggestion", "明年"},
                  {"efficiencyNote", ""},
                  {"fromAi", true}}));

  // The counter "(1/2)" counts only months that have records. Each regeneration and the yearly
  // synthesis add their own "调用 AI" step.
  EXPECT_EQ(run.steps(), (std::vector<std::string>{
                             "queued/running/准备生成年报（+2025）",
                             "grounding/running/汇总 2025 年度数据",
                             "grounding/running/重新生成 2025-01 月报（1/2）",
                             "calling/running/调用 AI",
                             "grounding/running/重新生成 2025-01 代表周报（2025-w03）",
                             "calling/running/调用 AI",
                             "grounding/running/重新生成 2025-03 月报（2/2）",
                             "calling/running/调用 AI",
                             "grounding/running/重新生成 2025-03 代表周报（2025-w10）",
                             "calling/running/调用 AI",
                             "calling/running/生成年度综合总结",
                             "calling/running/调用 AI",
                             "persisting/running/写入年报缓存",
                             "done/success/已生成年报（2025）",
                         }));
  // Every event of the yearly run, including the sub-runs for months and weeks, carries taskId
  // report_yearly.
  for (const auto& e : run.events) EXPECT_EQ(e["taskId"], "report_yearly");
}

TEST_F(YearlyRuns, AYearWithoutRecordsAsksOnce) {
  // The single reply serves the yearly synthesis, because a year without records has no months or
  // weeks to regenerate.
  reply({{"overview", "空"}, {"sections", Json::array()}, {"suggestion", ""}, {"efficiencyNote", ""}});
  auto run = generate("yearly", "2024");
  ASSERT_TRUE(run.answer) << run.answer.error();
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_NE(
      prompts()[0].find("\n\n重新生成的各月工作总结：\n（暂无月度总结）\n\n各月代表周总结：\n（暂无代表周总结）\n\n"),
      std::string::npos);
  // The six steps are: queued, the data summary, the synthesis, the AI call, persisting and done.
  EXPECT_EQ(run.steps().size(), 6u);
  EXPECT_TRUE(fs::exists(report("yearly", "2024")));
}

TEST_F(YearlyRuns, AFailedThirdMonthKeepsEarlierFilesAndWritesNoYear) {
  // One week spans January and February: it represents both and is regenerated twice.
  put("2025-01-30", "跨月甲", "09:00", "a");
  // Week 2025-01-27 to 2025-02-02 holds both entries and is the only week for January and for
  // February. It is therefore regenerated once for each month, with identical prompts.
  put("2025-02-01", "跨月乙", "09:00", "b");
  put("2025-03-10", "三月", "09:00", "c");
  // Only four replies are queued, so the fifth request, March's month, gets the fake provider's
  // 500.
  reply(insight("一月"));
  reply(insight("跨月周一"));
  reply(insight("二月"));
  reply(insight("跨月周二"));
  // The third month's call finds nothing scripted: the provider answers 500.
  auto run = generate("yearly", "2025");
  ASSERT_FALSE(run.answer);
  EXPECT_TRUE(run.answer.error().message.starts_with("AI 月报生成失败: AI 调用失败: ")) << run.answer.error();
  EXPECT_EQ(error_code_name(run.answer.error().code), "unavailable");
  EXPECT_EQ(run.steps().back(), "done/error/生成 2025-03 月报失败");
  EXPECT_EQ(run.events.back()["detail"], run.answer.error().text());
  // The five requests are the four scripted calls plus March's failed one; March's week is never
  // reached.
  EXPECT_EQ(prompts().size(), 5u);
  EXPECT_NE(prompts()[1].find("周报 2025-w05（2025-01-27 ~ 2025-02-02）"), std::string::npos);
  EXPECT_EQ(prompts()[3], prompts()[1]);
  EXPECT_TRUE(fs::exists(report("monthly", "2025-01")));
  EXPECT_TRUE(fs::exists(report("monthly", "2025-02")));
  // The second regeneration of the shared week overwrote the first, so its reply "跨月周二" is what
  // stays in the file.
  EXPECT_NE(read_file(report("weekly", "2025-01-27")).find("跨月周二"), std::string::npos);
  EXPECT_FALSE(fs::exists(report("monthly", "2025-03")));
  EXPECT_FALSE(fs::exists(report("yearly", "2025")));
}

TEST_F(YearlyRuns, CancelBetweenMonthsKeepsWhatWasWritten) {
  put("2025-01-07", "一月", "09:00", "a");
  put("2025-03-05", "三月", "09:00", "c");
  reply(insight("一月"));
  reply(insight("一月周"));
  // The cancel mark is set when March's regeneration is announced. The run checks it before
  // calling the model, so only January's two calls were made.
  auto run = generate("yearly", "2025", [](const Json& e) {
    if (e["message"] == "重新生成 2025-03 月报（2/2）") llm::cancelled_runs()->insert(e["runId"].get<std::string>());
  });
  EXPECT_EQ(run.answer.error().text(), "AI 报告生成已取消");
  EXPECT_EQ(error_code_name(run.answer.error().code), "cancelled");
  EXPECT_EQ(run.steps().back(), "done/cancelled/AI 报告生成已取消");
  EXPECT_EQ(run.steps()[run.steps().size() - 2], "grounding/running/重新生成 2025-03 月报（2/2）");
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(fs::exists(report("monthly", "2025-01")));
  // January's week is named by its Monday, 2025-01-06, the Monday of the entry on 2025-01-07.
  EXPECT_TRUE(fs::exists(report("weekly", "2025-01-06")));
  EXPECT_FALSE(fs::exists(report("monthly", "2025-03")));
  EXPECT_FALSE(fs::exists(report("yearly", "2025")));
}

// Uses no AI config; saving a yearly insight involves no model call.
class SaveYearlyInsight : public WorkspaceTest {
 protected:
  fs::path yearly(const std::string& year) const { return ws_.path() / "summary" / "yearly" / (year + ".md"); }
};

// The body is stored as given, including its "\r\n". Without the AI stamp line the answer reports
// fromAi false, and reading the file back gives the same answer.
TEST_F(SaveYearlyInsight, WritesTheBodyByteForByteAndAnswersItParsed) {
  const std::string body =
      "# 年报 2024\r\n\n- **本期工作**：自己写的总述\n- **下一步推进**：明年\n\n"
      "## 年度工作总结\n\n### 成果\n\n改过的内容\n";
  const auto answer = ok("save_yearly_insight", {{"root", root()}, {"year", "2024"}, {"body", body}});
  EXPECT_EQ(answer, json::parse(R"({"period":"2024","overview":"自己写的总述","sections":[{"title":"成果",)"
                                R"("content":"改过的内容"}],"suggestion":"明年","efficiencyNote":"","fromAi":false})")
                        .value());
  EXPECT_EQ(read_file(yearly("2024")), body);
  EXPECT_EQ(ok("read_yearly_summary", {{"root", root()}, {"year", "2024"}}), answer);

  // Saved again with the AI line: replaced whole, fromAi true.
  const std::string again = "> AI 回看 · 生成于 x\n- **本期工作**：二稿\n";
  // A body that starts with the AI stamp line reports fromAi true and replaces the earlier file
  // completely.
  EXPECT_EQ(ok("save_yearly_insight", {{"root", root()}, {"year", "2024"}, {"body", again}})["fromAi"], true);
  EXPECT_EQ(read_file(yearly("2024")), again);
}

// A body without the 本期工作 item is refused, and every refused year leaves no file, not even the
// summary folder.
TEST_F(SaveYearlyInsight, RefusedBodiesAndYearsWriteNothing) {
  const std::string good = "- **本期工作**：x\n";
  EXPECT_EQ(err("save_yearly_insight", {{"root", root()}, {"year", "2024"}, {"body", "没有要点"}}),
            "年报内容格式不正确，无法保存");
  // The last year is built with an explicit length so that it keeps the embedded NUL and the "x"
  // after it.
  for (const std::string& year :
       std::vector<std::string>{"../x", "", ".", "..", "a/b", "a\\b", "c:", std::string("2024\0x", 6)}) {
    EXPECT_EQ(err("save_yearly_insight", {{"root", root()}, {"year", year}, {"body", good}}),
              "年报年份不能作为文件名: " + year);
  }
  EXPECT_FALSE(fs::exists(ws_.path() / "summary"));
  EXPECT_FALSE(fs::exists(ws_.path() / "x.md"));
}

}  // namespace
}  // namespace tesselog::testing
