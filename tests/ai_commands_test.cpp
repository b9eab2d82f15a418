// The AI commands through the dispatcher, against the fake provider.
#include <gtest/gtest.h>

#include "support/fake_provider.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

// The fixture pairs a workspace with a fake provider, and each test points the workspace's AI
// config at server_.url().
class AiTestConnection : public WorkspaceTest {
 protected:
  FakeEnv env_;
  // Replies queued with push or push_text are returned to the command's requests, and requests()
  // records what the command sent.
  FakeProvider server_;
};

// The command counts any reply as success: the text "not OK at all" still gives ok true, and
// neither the call log file nor any log line is written.
TEST_F(AiTestConnection, AnyReplyIsOkAndNothingIsLogged) {
  write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "\""});
  server_.push_text(llm::Provider::DeepSeek, "not OK at all");
  LogCapture logs;
  auto answer = ok("ai_test_connection", {{"root", root()}});
  EXPECT_EQ(answer["ok"], true);
  EXPECT_TRUE(answer["latencyMs"].is_number_unsigned());
  EXPECT_LT(answer["latencyMs"].get<std::uint64_t>(), 5000u);
  EXPECT_TRUE(answer["error"].is_null());
  // Key order matters here: the serialized answer must begin with "ok".
  EXPECT_EQ(answer.dump().substr(0, 6), "{\"ok\":");
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].json["messages"][0]["content"], "You are a connectivity test responder.");
  EXPECT_EQ(reqs[0].json["messages"][1]["content"], "Reply with exactly: OK");
  EXPECT_FALSE(fs::exists(ws_.path() / ".system" / "llm_calls.jsonl"));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(AiTestConnection, ProviderErrorsAndTimeOutsAreAnswers) {
  // A 1 second timeout against a reply delayed by 2 seconds forces the timeout path on the second
  // call.
  write_ai_config(ws_.path(), {"model = \"gpt-4o\"", "api_key = \"k\"", "api_base = \"" + server_.url() + "/v1\""},
                  {"requestTimeoutSecs = 1"});
  server_.push({401, R"({"error":{"message":"bad key"}})", {}, {}});
  auto denied = ok("ai_test_connection", {{"root", root()}});
  EXPECT_EQ(denied["ok"], false);
  // The error combines the status code, its reason phrase and the provider's error.message.
  EXPECT_EQ(denied["error"], "HTTP 401 Unauthorized: bad key");

  server_.push_text(llm::Provider::OpenAi, "late", std::chrono::seconds(2));
  auto late = ok("ai_test_connection", {{"root", root()}});
  EXPECT_EQ(late["ok"], false);
  EXPECT_EQ(late["error"], "AI 请求超时（1 秒）");
  // Latency still counts the wait up to the timeout, so about 1000 ms; 900 leaves slack for the
  // timer.
  EXPECT_GE(late["latencyMs"].get<std::uint64_t>(), 900u);
}

TEST_F(AiTestConnection, AClientThatCannotBeBuiltAnswersWithZeroLatency) {
  // With no model configured the client cannot be built, so no request is sent and the latency is
  // 0.
  write_ai_config(ws_.path(), {});
  auto answer = ok("ai_test_connection", {{"root", root()}});
  EXPECT_EQ(answer, (json::Json{{"ok", false},
                                {"latencyMs", 0},
                                {"error", "初始化客户端失败: 尚未配置 AI 模型：读取的是全局设置（~/.tesselog/config.toml 的 "
                                          "[agent] 段），其中没有模型。请在「设置 → AI 模型 → 全局」中填写模型并保存，"
                                          "本工作区即会使用它。"}}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AiTestConnection, RootIsRequiredAndResolved) {
  // call returns the raw result, so the argument error text can be compared.
  auto missing = call("ai_test_connection", json::Json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(),
            "invalid args `root` for command `ai_test_connection`: command ai_test_connection missing required key root");
  const std::string nowhere = (ws_.path() / "nope").string();
  auto unresolved = call("ai_test_connection", {{"root", nowhere}});
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error().text(), "路径不存在: " + nowhere);
}

}  // namespace
}  // namespace tesselog::testing
