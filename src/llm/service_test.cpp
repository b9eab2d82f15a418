/*
 * Tests the AI task runner, its JSON repair retry, the JSONL call log and progress events, using a
 * fake provider server and a temporary workspace. The RunLlmTask fixture writes an AI config that
 * points at that server, queues canned replies, runs a task with the user prompt "USER" and then
 * checks three things: the requests the server received, the warnings the client logged and the
 * lines in .system/llm_calls.jsonl. A run, including one with a retry, is expected to leave
 * exactly one call-log line. The call-log tests plant pipes, links and directories at the log path
 * and expect the record to be dropped with one debug line instead of blocking or writing
 * elsewhere.
 */
#include "llm/service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <latch>
#include <thread>

#include "llm/prompts.h"
#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/log.h"

namespace tesselog::llm {
namespace {

using namespace std::chrono_literals;
using testing::FakeEnv;
using testing::FakeProvider;
using testing::TempDir;
using testing::write_ai_config;

// Reads the workspace call log and parses it one JSON object per line. A last line with no line
// feed fails the test and is not parsed, so a torn or half-written append shows up as a failure
// rather than a parse error.
std::vector<json::Json> call_log(const std::filesystem::path& root) {
  std::vector<json::Json> out;
  const auto text = testing::read_file(root / ".system" / "llm_calls.jsonl");
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    EXPECT_NE(nl, std::string::npos) << "every line ends with a line feed";
    if (nl == std::string::npos) break;
    out.push_back(json::Json::parse(text.substr(start, nl - start)));
    start = nl + 1;
  }
  return out;
}

// Returns n copies of s, or an empty string when n is zero or negative. With "字", which is three
// bytes in UTF-8, repeat("字", 1000) gives 1000 characters and 3000 bytes.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each test gets a fresh workspace, a fake environment, a fake provider and a log capture, so its
// requests and log lines start empty.
class RunLlmTask : public ::testing::Test {
 protected:
  // With no agent lines, the model is deepseek-chat with a dummy key and the fake server as its
  // base. The ai lines are extra settings such as reportTone. A second call rewrites the whole
  // config, so settings from the first call are dropped.
  void configure(std::vector<std::string> ai = {}, std::vector<std::string> agent = {}) {
    if (agent.empty()) agent = {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""};
    write_ai_config(ws_.path(), agent, ai);
  }
  template <class T>
  auto run(const LlmTaskSpec& task, const ReplyParser<T>& parse, const RunContext* ctx = nullptr) {
    return run_llm_task<T>(ws_.path(), task, "USER", ctx, parse);
  }
  // Keeps only warn-level lines from the client logger; debug and info lines are ignored.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& l : logs_.lines("tesselog_lib::llm::client")) {
      if (l.level == spdlog::level::warn) out.push_back(l.message);
    }
    return out;
  }
  // messages[1] is the user message of request i; messages[0] is the system prompt.
  std::string user_text(std::size_t i) const { return server_.requests().at(i).json["messages"][1]["content"]; }

  TempDir ws_;
  FakeEnv env_;
  FakeProvider server_;
  log::Capture logs_;
  const ReplyParser<ReportInsight> insight_ = parse_report_insight;
};

// A reply wrapped in a json code fence is accepted without a retry. With the coaching tone, the
// system prompt is the period-report head, then the tone word, then the tail.
TEST_F(RunLlmTask, AFencedReplyParsesAtTheFirstAttempt) {
  configure({"reportTone = \"coaching\""});
  server_.push_text(Provider::DeepSeek, "```json\n{\"pattern\":\"p\",\"suggestion\":\"s\"}\n```");
  auto r = run(kReportWeeklyTask, insight_);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->pattern, "p");
  ASSERT_EQ(server_.requests().size(), 1u);
  // The weekly task appends strict-JSON guidance after a blank line, with its own token hint of
  // about 500.
  EXPECT_EQ(user_text(0),
            "USER\n\n[guidance] Respond with strict JSON only. Aim for at most ~500 tokens. Do not include prose, "
            "markdown, or code fences.");
  const json::Json body = server_.requests()[0].json;
  EXPECT_EQ(body["messages"][0]["content"],
            std::string(kPeriodReportPromptHead) + "coaching" + std::string(kPeriodReportPromptTail));
  EXPECT_EQ(body["temperature"], 0.5);
  EXPECT_TRUE(warnings().empty());
  auto lines = call_log(ws_.path());
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = lines[0];
  std::vector<std::string> keys;
  for (const auto& [k, _] : line.items()) keys.push_back(k);
  // The keys must appear in exactly this order, not only be present.
  EXPECT_EQ(keys, (std::vector<std::string>{"taskId", "promptVersion", "model", "latencyMs", "ok", "error", "timestamp"}));
  EXPECT_EQ(line["taskId"], "report_weekly");
  EXPECT_EQ(line["promptVersion"], "v2.0");
  EXPECT_EQ(line["model"], "deepseek-chat");
  EXPECT_EQ(line["ok"], true);
  EXPECT_TRUE(line["error"].is_null());
  // The timestamp is in milliseconds since the epoch; a value in seconds would fail this lower
  // bound.
  EXPECT_GT(line["timestamp"].get<std::uint64_t>(), 1'600'000'000'000u);
}

// Opening a FIFO for writing blocks when nothing reads it, so must_finish_within checks that
// logging this run neither hangs nor fails the call.
TEST_F(RunLlmTask, ANamedPipeInPlaceOfTheCallLogDoesNotStopTheCall) {
  configure();
  std::filesystem::create_directories(ws_.path() / ".system");
  ASSERT_EQ(::mkfifo((ws_.path() / ".system" / "llm_calls.jsonl").c_str(), 0644), 0);
  server_.push_text(Provider::DeepSeek, "{\"pattern\":\"p\",\"suggestion\":\"s\"}");
  testing::must_finish_within(60s, "an AI call with a named pipe as its log", [&] {
    auto r = run(kReportWeeklyTask, insight_);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->pattern, "p");
  });
}

// The first reply is valid JSON followed by prose. The second reply is delayed by 50 ms, which
// shows that the logged latency covers both attempts.
TEST_F(RunLlmTask, ProseAfterTheJsonGetsExactlyOneRepairPrompt) {
  configure();
  const std::string first = "{\"pattern\":\"p\",\"suggestion\":\"s\"} hope this helps";
  server_.push_text(Provider::DeepSeek, first);
  server_.push_text(Provider::DeepSeek, "{\"pattern\":\"p2\",\"suggestion\":\"s2\"}", 50ms);
  auto r = run(kReportDailyTask, insight_);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->pattern, "p2");
  ASSERT_EQ(server_.requests().size(), 2u);
  // The object in the first reply ends at column 32. The parser skips the space and reports the
  // 'h' of "hope" at column 34.
  const std::string error = "trailing characters at line 1 column 34";
  EXPECT_EQ(user_text(1), "Your previous response was not valid JSON. Parse error: " + error +
                              "\n\nPrevious response (truncated):\n" + first +
                              "\n\nPlease respond again with STRICT JSON only, matching the schema requested earlier. "
                              "No prose, no code fences.");
  const json::Json retry = server_.requests()[1].json;
  EXPECT_EQ(retry["messages"].size(), 2u);  // system and one user message: no history
  EXPECT_EQ(retry["messages"][0], server_.requests()[0].json["messages"][0]);
  // The warning quotes the same parse error that the repair prompt carries.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"[llm] complete_json first parse failed (" + error + "); retrying once"}));
  auto lines = call_log(ws_.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ok"], true);
  EXPECT_GE(lines[0]["latencyMs"].get<std::uint64_t>(), 50u);
}

// The first reply is 1000 CJK characters and not JSON at all. The second reply, "[]", is valid
// JSON of the wrong shape. Both errors go into the final message.
TEST_F(RunLlmTask, TwoBrokenRepliesFailWithBothErrorsAndTheStartOfTheFirst) {
  configure();
  const std::string first = repeat("字", 1000);
  server_.push_text(Provider::DeepSeek, first);
  server_.push_text(Provider::DeepSeek, "[]");
  auto r = run(kReportMonthlyTask, insight_);
  ASSERT_FALSE(r.has_value());
  // The repair prompt quotes the first 800 characters, not bytes, of the first reply, that is 2400
  // of its 3000 bytes, so no character is cut in half.
  EXPECT_NE(user_text(1).find("\n\nPrevious response (truncated):\n" + repeat("字", 800) + "\n\nPlease"),
            std::string::npos);
  // The user-facing message quotes only the first 200 characters of the first reply.
  EXPECT_EQ(
      r.error().message,
      "AI 调用失败: AI 的回复无法读取。重试一次后仍不是可用的 JSON。第一次：expected value at line 1 column 1；"
      "第二次：invalid length 0, expected struct ReportInsight with 4 elements at line 1 column 2；第一次回复的开头：" +
          repeat("字", 200));
  // The service gave nothing usable: the page offers a retry and the model's settings.
  EXPECT_EQ(error_code_name(r.error().code), error_code_name(ErrorCode::Unavailable));
  EXPECT_EQ(server_.requests().size(), 2u);
  auto lines = call_log(ws_.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ok"], false);
  // A run whose replies never parse is logged with the error kind "call".
  EXPECT_EQ(lines[0]["error"], "call");
}

// The retry has a deadline of its own: its time-out is the answer. The provider
// answers at once, then never, on the test's own clock.
TEST(CompleteJson, ATimeOutOnTheRetryIsTheError) {
  // The base address is never contacted, because the Exchange below stands in for the network.
  const LlmClient client{.provider = Provider::DeepSeek, .base = "http://127.0.0.1:9", .model = "deepseek-chat",
                         .timeout_secs = 1};
  // The fake clock starts at the steady_clock epoch and moves only when perform advances it.
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::optional<std::chrono::milliseconds>> timeouts;
  const Exchange exchange{
      .perform =
          [&](const net::Request& r) {
            timeouts.push_back(r.timeout);
            // The first attempt answers after 10 ms with content that is not JSON, which forces a
            // retry.
            if (timeouts.size() == 1) {
              clock += 10ms;
              return net::Response{.status = 200, .body = R"({"choices":[{"message":{"content":"nope"}}]})"};
            }
            // The retry uses up its whole time-out, so the reported error is a time-out rather
            // than a parse failure.
            clock += *r.timeout;
            return net::Response{.error = net::ErrorKind::Timeout, .message = "Operation timed out"};
          },
      .now = [&] { return clock; }};
  const ReplyParser<ReportInsight> insight = parse_report_insight;
  auto r = complete_json<ReportInsight>(client, "USER", 500, insight, exchange);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "AI 请求超时（1 秒）");
  EXPECT_TRUE(r.error().is(ErrorCode::Unavailable));
  // The retry also gets the full 1 s, not the 990 ms left from the first attempt.
  EXPECT_EQ(timeouts, (std::vector<std::optional<std::chrono::milliseconds>>{1s, 1s}));
}

// A feature switched off in settings ends the run before any request, and the run is still logged,
// with the error "disabled".
TEST_F(RunLlmTask, ASwitchedOffFeatureCallsNothing) {
  configure({"enableOrganize = false"});
  const ReplyParser<std::vector<RecordDraft>> drafts = parse_record_drafts;
  auto r = run(kSuggestTopicRecordsTask, drafts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）");
  EXPECT_TRUE(server_.requests().empty());
  auto lines = call_log(ws_.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "disabled");
  EXPECT_EQ(lines[0]["taskId"], "suggest_topic_records");

  // Rewriting the config drops enableOrganize = false. Organize then runs again, while the
  // topic-name task, which belongs to recommend, is refused.
  configure({"enableRecommend = false"});
  server_.push_text(Provider::DeepSeek, "[]");
  EXPECT_TRUE(run(kSuggestTopicRecordsTask, drafts).has_value());
  const ReplyParser<std::vector<TopicNameCandidate>> names = parse_topic_name_candidates;
  auto off = run(kSuggestTopicNameTask, names);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error().message, "「AI 推荐」未启用（设置 → AI 行为 → 关闭了 enable_recommend）");
}

// Only a provider is configured and no key is set, so the client cannot be built. That failure is
// logged with the error kind "init".
TEST_F(RunLlmTask, AClientThatCannotBeBuiltIsAnInitLine) {
  configure({}, {"provider = \"deepseek\""});
  // The model comes from the environment; the key is still missing.
  env_.set("NAVO_MODEL", "deepseek-chat");
  auto r = run(kReportYearlyTask, ReplyParser<YearlySummary>(parse_yearly_summary));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().message,
      "初始化 AI 客户端失败: 尚未配置 API key。请在「设置 → AI 模型」填写，或设置环境变量 DEEPSEEK_API_KEY（或通用 "
      "NAVO_API_KEY）后重启应用。");
  auto lines = call_log(ws_.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "init");
  EXPECT_EQ(lines[0]["model"], "");  // the stored setting, not the model in use
}

// The detailed tone changes neither the yearly system prompt nor the structure of the request.
// Only the token hint in the guidance (2000) and max_tokens (4096) differ from the weekly task.
TEST_F(RunLlmTask, YearlyHintOnlyChangesTheGuidance) {
  configure({"reportTone = \"detailed\""});
  server_.push_text(Provider::DeepSeek, R"({"overview":"o","suggestion":"s"})");
  auto r = run(kReportYearlyTask, ReplyParser<YearlySummary>(parse_yearly_summary));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(user_text(0).ends_with("Aim for at most ~2000 tokens. Do not include prose, markdown, or code fences."));
  EXPECT_EQ(server_.requests()[0].json["max_tokens"], 4096);
  EXPECT_EQ(server_.requests()[0].json["messages"][0]["content"], std::string(kYearlyReportPrompt));
}

// The broken first reply forces a retry, yet the context receives a single "calling" event.
TEST_F(RunLlmTask, ARunContextGetsOneCallingEventEvenWithARetry) {
  configure();
  std::vector<std::pair<std::string, json::Json>> events;
  std::mutex m;
  // The callback appends under a mutex, so the vector is written from one thread at a time.
  RunContext ctx{[&](std::string_view name, const json::Json& payload) {
                   std::lock_guard lock(m);
                   events.emplace_back(std::string(name), payload);
                 },
                 "run-1", "report_weekly", "v2.0", std::nullopt, AiFeature::Report};
  server_.push_text(Provider::DeepSeek, "broken");
  server_.push_text(Provider::DeepSeek, R"({"pattern":"p","suggestion":"s"})");
  ASSERT_TRUE(run(kReportWeeklyTask, insight_, &ctx).has_value());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "llm-progress");
  auto payload = events[0].second;
  EXPECT_GT(payload["timestamp"].get<std::uint64_t>(), 0u);
  // The timestamp is zeroed after its check so that the rest of the payload can be compared as a
  // fixed string, including null fields and the key order.
  payload["timestamp"] = 0;
  EXPECT_EQ(json::dump_compact(payload),
            R"({"runId":"run-1","parentRunId":null,"taskId":"report_weekly","feature":"report","phase":"calling","status":"running","message":"调用 AI","detail":null,"progress":null,"timestamp":0,"version":"v2.0"})");
}

// ---- call log and progress events ----

LlmCallRecord sample_record() { return {"organize", "v3.0", "模型", 12, true, std::nullopt, 1700000000000}; }

// The call-log folder does not exist beforehand; record_llm_call creates it and writes one compact
// line ending with a line feed.
TEST(CallLog, CreatesTheFolderAndWritesOneCompactLine) {
  TempDir ws;
  record_llm_call(ws.path(), sample_record());
  EXPECT_EQ(testing::read_file(ws.path() / ".system" / "llm_calls.jsonl"),
            "{\"taskId\":\"organize\",\"promptVersion\":\"v3.0\",\"model\":\"模型\",\"latencyMs\":12,\"ok\":true,"
            "\"error\":null,\"timestamp\":1700000000000}\n");
}

// A directory at the log path makes opening the file fail. The record is dropped and one debug
// line is logged; record_llm_call does not throw.
TEST(CallLog, AFailureIsOneDebugLine) {
  TempDir ws;
  std::filesystem::create_directories(ws.path() / ".system" / "llm_calls.jsonl");
  log::Capture logs;
  record_llm_call(ws.path(), sample_record());
  auto lines = logs.lines("tesselog_lib::llm::observability");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::debug);
  EXPECT_TRUE(lines[0].message.starts_with("[observability] llm_calls.jsonl append failed (ignored): 打开 llm_calls.jsonl 失败: "))
      << lines[0].message;

  auto bad = sample_record();
  bad.model = "\xff";  // not UTF-8: cannot be serialised
  record_llm_call(ws.path(), bad);
  // A serialisation failure is reported through the same debug channel, with its own message.
  EXPECT_TRUE(logs.lines("tesselog_lib::llm::observability").back().message.find("序列化失败: ") != std::string::npos);
}

// Hostile things planted where the log goes: the record is dropped with one debug
// line, never blocks, and nothing outside the workspace is written.
TEST(CallLog, NeverBlocksNorWritesThroughALink) {
  // The victim file lives outside the workspace; each case checks that its content survives.
  TempDir outside;
  const auto victim = outside.path() / "victim.txt";
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& sys)> plant;
  };
  const std::vector<Case> cases = {
      {"named pipe", [](const std::filesystem::path& sys) { ASSERT_EQ(::mkfifo((sys / "llm_calls.jsonl").c_str(), 0644), 0); }},
      {"link out of the workspace",
       [&](const std::filesystem::path& sys) { std::filesystem::create_symlink(victim, sys / "llm_calls.jsonl"); }},
      {"hard link to a file elsewhere",
       [&](const std::filesystem::path& sys) { std::filesystem::create_hard_link(victim, sys / "llm_calls.jsonl"); }},
      {".system is a link out of the workspace",
       [&](const std::filesystem::path& sys) {
         // The real .system folder is replaced by a link to the outside directory, so the log path
         // resolves outside the workspace.
         std::filesystem::remove(sys);
         std::filesystem::create_directory_symlink(outside.path(), sys);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir ws;
    // The victim is rewritten for each case, so one case's check does not depend on an earlier
    // case.
    testing::write_file(victim, "private\n");
    // Any log that an earlier case left outside is removed, so the existence check below applies
    // to this case alone.
    std::filesystem::remove(outside.path() / "llm_calls.jsonl");
    std::filesystem::create_directories(ws.path() / ".system");
    c.plant(ws.path() / ".system");
    log::Capture logs;
    testing::must_finish_within(30s, "record_llm_call on a " + c.name,
                                [&] { record_llm_call(ws.path(), sample_record()); });
    auto lines = logs.lines("tesselog_lib::llm::observability");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::debug);
    EXPECT_TRUE(lines[0].message.starts_with("[observability] llm_calls.jsonl append failed (ignored): ")) << lines[0].message;
    EXPECT_EQ(testing::read_file(victim), "private\n");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "llm_calls.jsonl"));
  }
}

// Eight threads each append 50 records at once, 400 lines in total. Each thread writes a model of
// 2000+t copies of its own letter, for example 2003 'd's for thread 3, so bytes mixed in from
// another thread show up as a line that does not parse or as a model with mixed letters.
TEST(CallLog, ConcurrentRecordsGiveWholeLines) {
  TempDir ws;
  constexpr int kThreads = 8, kEach = 50;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto r = sample_record();
      r.model = std::string(2000 + t, static_cast<char>('a' + t));
      // The latch holds every thread until all eight are ready, so their appends overlap.
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) record_llm_call(ws.path(), r);
    });
  }
  for (auto& t : threads) t.join();
  auto lines = call_log(ws.path());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& l : lines) {
    const auto model = l["model"].get<std::string>();
    EXPECT_EQ(model, std::string(model.size(), model[0]));
  }
}

// The progress pair serialises as a two-element array, and an absent version serialises as null.
TEST(ProgressEvents, PayloadAndFailures) {
  LlmProgressEvent e{"r", "parent", "t", AiFeature::Organize, ProgressPhase::Persisting, ProgressStatus::Cancelled,
                     "m", "d", std::pair<std::uint64_t, std::uint64_t>{3, 10}, 5, std::nullopt};
  EXPECT_EQ(json::dump_compact(to_json(e)),
            R"({"runId":"r","parentRunId":"parent","taskId":"t","feature":"organize","phase":"persisting","status":"cancelled","message":"m","detail":"d","progress":[3,10],"timestamp":5,"version":null})");

  log::Capture logs;
  // An emitter that throws is caught inside emit_llm_progress; the exception becomes one debug
  // line.
  RunContext ctx{[](std::string_view, const json::Json&) { throw std::runtime_error("window gone"); }, "r", "t",
                 std::nullopt, std::nullopt, AiFeature::Recommend};
  emit_llm_progress(ctx, ProgressPhase::Done, ProgressStatus::Success, "done");
  auto lines = logs.lines("tesselog_lib::llm::progress");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::debug);
  EXPECT_EQ(lines[0].message, "[llm-progress] emit failed (ignored): window gone");
}

}  // namespace
}  // namespace tesselog::llm
