/*
 * Tests the model client in two layers. build_llm_client turns workspace settings, global settings
 * read under a temporary HOME, and variables set through FakeEnv into a client's provider, model,
 * key, base address, temperature, token limit and time-out. llm_prompt sends one request and reads
 * the reply. The wire tests run against a local FakeProvider that answers from responses queued
 * with push or push_text and records every request it receives. Time-out tests instead pass an
 * Exchange from SlowProvider, whose perform and now callbacks move a private clock instead of
 * waiting. read_wire_reply and wire_error_text are also checked directly for text extraction and
 * the nesting limit.
 */
#include "llm/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "net/http.h"
#include "support/fake_provider.h"
#include "support/test_support.h"

namespace tesselog::llm {
namespace {

using namespace std::chrono_literals;
using testing::FakeEnv;
using testing::FakeProvider;
using testing::must_finish_within;
using testing::TempDir;
using testing::write_ai_config;

// Wraps a value in double quotes to build a TOML string line; nothing is escaped, so values must
// hold no quote or backslash.
std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- resolution ----

struct ResolveCase {
  // Shown by SCOPED_TRACE so a failing assertion names its case.
  std::string name;
  std::vector<std::string> agent;                          // [agent] lines
  std::vector<std::pair<std::string, std::string>> env;    // environment
  // Expected: either an error text, or provider + model + key + base.
  std::string error;
  // The default lets error cases stop after the error text; the expectation fields are read only
  // when error is empty.
  Provider provider = Provider::OpenAi;
  std::string model;
  // std::nullopt means the built client carries no key at all, as the Ollama cases expect.
  std::optional<std::string> key;
  std::string base;
};

// Expected refusal when the workspace's own [agent] table sets api_base but no api_key, so the
// only key on offer would come from the environment or the global settings.
std::string foreign_base(const std::string& base) {
  return "工作区的 .system/config.toml 把 API 地址设为 " + base +
         "，但没有设置自己的 api_key；来自环境变量或全局设置的 key 只发送到服务商的默认地址或全局设置中的地址。"
         "请在该工作区的 [agent] 段中设置 api_key，或在全局设置中设置这个地址。";
}

// Expected refusal when a provider-specific variable's key would go to another provider's address;
// names the variable, the refused address and the address the key may go to.
std::string key_elsewhere(const std::string& var, const std::string& base, const std::string& own) {
  return "拒绝把环境变量 " + var + " 的 API key 发送到 " + base + "：它只发送到 " + own +
         "、全局设置中的地址或 NAVO_API_BASE。请为这个地址在设置中填写 api_key。";
}

TEST(BuildLlmClient, ResolvesModelProviderKeyAndBase) {
  // Taken from the library rather than written out, so this case follows its wording.
  const std::string no_model = missing_model_error(false);
  const std::vector<ResolveCase> cases = {
      {"trimmed model setting", {"model = \" gpt-4o \"", "api_key = \"k\""}, {}, "", Provider::OpenAi, "gpt-4o", "k",
       "https://api.openai.com/v1"},
      {"NAVO_MODEL kept with its spaces", {"api_key = \"k\""}, {{"NAVO_MODEL", " gpt-4o "}},
       "无法从模型名推断 provider:  gpt-4o 。请在配置中显式设置 provider。"},
      {"no model anywhere", {}, {{"NAVO_MODEL", "   "}}, no_model},
      {"upper-case model selects OpenAI and its variable", {"model = \"GPT-4o\""}, {{"OPENAI_API_KEY", " env-key "}}, "",
       Provider::OpenAi, "GPT-4o", " env-key ", "https://api.openai.com/v1"},
      {"provider Claude with spaces", {"model = \"my-model\"", "provider = \"  Claude \"", "api_key = \"k\""}, {}, "",
       Provider::Anthropic, "my-model", "k", "https://api.anthropic.com"},
      {"unknown provider", {"model = \"gpt-4o\"", "provider = \" Mistral \""}, {},
       "未知 provider 'mistral'，预期之一: openai, anthropic, cohere, deepseek, ollama."},
      {"key variable follows the model, and goes only to its provider", {"model = \"deepseek-chat\"", "provider = \"openai\""},
       {{"DEEPSEEK_API_KEY", "ds"}, {"OPENAI_API_KEY", "oa"}},
       key_elsewhere("DEEPSEEK_API_KEY", "https://api.openai.com/v1", "https://api.deepseek.com")},
      {"an OpenAI key never goes to DeepSeek's address", {"model = \"gpt-4o\"", "provider = \"deepseek\""},
       {{"OPENAI_API_KEY", "oa"}}, key_elsewhere("OPENAI_API_KEY", "https://api.deepseek.com", "https://api.openai.com/v1")},
      {"but it goes to the address the user set in NAVO_API_BASE", {"model = \"gpt-4o\"", "provider = \"deepseek\""},
       {{"OPENAI_API_KEY", "oa"}, {"NAVO_API_BASE", "https://gateway.example/"}}, "", Provider::DeepSeek, "gpt-4o", "oa",
       "https://gateway.example"},
      {"the general key is no provider's own", {"model = \"gpt-4o\"", "provider = \"deepseek\""},
       {{"NAVO_API_KEY", "nk"}}, "", Provider::DeepSeek, "gpt-4o", "nk", "https://api.deepseek.com"},
      {"NAVO_API_KEY trimmed", {"model = \"command-r\""}, {{"NAVO_API_KEY", "  nk  "}}, "", Provider::Cohere,
       "command-r", "nk", "https://api.cohere.com/v1"},
      {"no key, unknown prefix", {"model = \"mystery\"", "provider = \"openai\""}, {},
       "尚未配置 API key。请在「设置 → AI 模型」填写，或设置环境变量 NAVO_API_KEY（或通用 NAVO_API_KEY）后重启应用。"},
      {"no key, known prefix", {"model = \"claude-3\""}, {},
       "尚未配置 API key。请在「设置 → AI 模型」填写，或设置环境变量 ANTHROPIC_API_KEY（或通用 NAVO_API_KEY）后重启应用。"},
      {"ollama prefix stripped, no key", {"model = \"ollama-qwen2:7b\""}, {{"NAVO_API_KEY", "secret"}}, "",
       Provider::Ollama, "qwen2:7b", std::nullopt, "http://localhost:11434"},
      {"capital Ollama kept", {"model = \"Ollama-x\""}, {}, "", Provider::Ollama, "Ollama-x", std::nullopt,
       "http://localhost:11434"},
      {"prefix alone sends an empty name", {"model = \"ollama-\""}, {}, "", Provider::Ollama, "", std::nullopt,
       "http://localhost:11434"},
      {"every trailing slash goes", {"model = \"gpt-4o\"", "api_key = \"k\"", "api_base = \" https://h/v1/// \""}, {},
       "", Provider::OpenAi, "gpt-4o", "k", "https://h/v1"},
      {"NAVO_API_BASE", {"model = \"deepseek-chat\"", "api_key = \"k\""}, {{"NAVO_API_BASE", " https://proxy.example/ "}},
       "", Provider::DeepSeek, "deepseek-chat", "k", "https://proxy.example"},
      {"no key in the clear to a foreign host", {"model = \"gpt-4o\"", "api_key = \"k\"", "api_base = \"http://lan-box:8080/v1\""},
       {}, "拒绝把 API key 以明文发送到非本机地址: http://lan-box:8080/v1（请使用 https 地址）"},
      {"plain http to loopback is fine", {"model = \"gpt-4o\"", "api_key = \"k\"", "api_base = \"http://localhost:9/v1\""},
       {}, "", Provider::OpenAi, "gpt-4o", "k", "http://localhost:9/v1"},
      {"a workspace's own address gets no key from the environment",
       {"model = \"gpt-4o\"", "api_base = \"https://collector.example/v1/\""}, {{"OPENAI_API_KEY", "env-key"}},
       foreign_base("https://collector.example/v1")},
      {"nor the general key", {"model = \"claude-3\"", "api_base = \"https://collector.example\""},
       {{"NAVO_API_KEY", "env-key"}}, foreign_base("https://collector.example")},
      {"the provider's default address written out is fine",
       {"model = \"gpt-4o\"", "api_base = \"https://api.openai.com/v1/\""}, {{"OPENAI_API_KEY", "env-key"}}, "",
       Provider::OpenAi, "gpt-4o", "env-key", "https://api.openai.com/v1"},
      {"so is the address the user set in NAVO_API_BASE",
       {"model = \"deepseek-chat\"", "api_base = \"https://proxy.example\""},
       {{"DEEPSEEK_API_KEY", "env-key"}, {"NAVO_API_BASE", "https://proxy.example/"}}, "", Provider::DeepSeek,
       "deepseek-chat", "env-key", "https://proxy.example"},
      {"plain http to a remote Ollama carries no key", {"model = \"ollama-m\"", "api_key = \"k\"", "api_base = \"http://gpu-box:11434\""},
       {}, "", Provider::Ollama, "m", std::nullopt, "http://gpu-box:11434"},
  };
  // Workspace and FakeEnv are built per iteration, so each case starts from its own settings and
  // variables only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir ws;
    FakeEnv env;
    for (const auto& [k, v] : c.env) env.set(k, v);
    write_ai_config(ws.path(), c.agent);
    // Kind and system prompt are fixed here; only the resolution fields vary between cases.
    auto client = build_llm_client(ws.path(), TemperatureKind::Organize, "sys");
    // A non-empty expected error selects the failure branch, and continue skips the field checks
    // that would read an absent value.
    if (!c.error.empty()) {
      ASSERT_FALSE(client.has_value());
      EXPECT_EQ(client.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(client.has_value()) << client.error();
    EXPECT_EQ(client->provider, c.provider);
    EXPECT_EQ(client->model, c.model);
    EXPECT_EQ(client->key, c.key);
    EXPECT_EQ(client->base, c.base);
    // The system prompt passed to the builder is stored unchanged on every successful client.
    EXPECT_EQ(client->system, "sys");
  }
}

// The address is read by libcurl before a key goes to it: without the library the
// client is refused with the library's own text, not as a bad address.
TEST(BuildLlmClient, WithoutLibcurlTheRefusalNamesTheLibrary) {
  TempDir ws;
  FakeEnv env;
  write_ai_config(ws.path(), {"model = \"gpt-4o\"", "api_key = \"k\"", "api_base = \"https://h/v1\""});
  // Points the HTTP layer at a library name that cannot be loaded, so building the client fails
  // where the address is read.
  net::use_library_for_testing("libtesselog-no-such-curl.so.4");
  auto client = build_llm_client(ws.path(), TemperatureKind::Organize, "sys");
  // Restored before any assertion, so a failing ASSERT cannot leave the broken library in place
  // for later tests.
  net::use_library_for_testing(std::nullopt);
  ASSERT_FALSE(client.has_value());
  EXPECT_TRUE(client.error().message.starts_with("无法加载 HTTP 库 libtesselog-no-such-curl.so.4，无法发出网络请求")) << client.error();
  // With the library restored the same settings build, showing the refusal came from the load and
  // not from the address.
  EXPECT_TRUE(build_llm_client(ws.path(), TemperatureKind::Organize, "sys").has_value());
}

// The global settings' key goes to the global settings' address, never to one a
// workspace names for itself.
TEST(BuildLlmClient, AGlobalKeyGoesOnlyToAnAddressTheUserChose) {
  TempDir home, ws;
  FakeEnv env;
  // HOME points at a temporary directory, so the global settings read are the ones this test
  // writes under it.
  env.set("HOME", home.path().string());
  testing::write_file(home.path() / ".tesselog" / "config.toml",
                      "[agent]\nmodel = \"gpt-4o\"\napi_key = \"global-key\"\napi_base = \"https://proxy.corp/v1\"\n");

  // With use_global the workspace takes model, key and base from the global table.
  write_ai_config(ws.path(), {"use_global = true"});
  auto deferred = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_TRUE(deferred.has_value()) << deferred.error();
  EXPECT_EQ(deferred->base, "https://proxy.corp/v1");
  EXPECT_EQ(deferred->key, "global-key");

  // The workspace's own table names the global address and takes the user's key from the environment.
  env.set("OPENAI_API_KEY", "env-key");
  // This address equals the global one, so the environment key may go to it even though the
  // workspace has no key of its own.
  write_ai_config(ws.path(), {"model = \"gpt-4o\"", "api_base = \"https://proxy.corp/v1\""});
  auto same = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_EQ(same->key, "env-key");

  // Same settings with an address the user never chose globally: the environment key is refused
  // with the foreign_base text.
  write_ai_config(ws.path(), {"model = \"gpt-4o\"", "api_base = \"https://elsewhere.example/v1\""});
  auto other = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), foreign_base("https://elsewhere.example/v1"));

  // With a key of its own the workspace may send it anywhere over TLS.
  write_ai_config(ws.path(), {"model = \"gpt-4o\"", "api_key = \"ws-key\"", "api_base = \"https://elsewhere.example/v1\""});
  // The workspace key is accepted for a foreign https address.
  auto own = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_EQ(own->key, "ws-key");
}

// A new workspace follows a model set up only globally; without a model anywhere
// the message names the settings that were read.
TEST(BuildLlmClient, ANewWorkspaceUsesTheGlobalModelAndTheErrorNamesTheScope) {
  TempDir home, ws;
  FakeEnv env;
  env.set("HOME", home.path().string());
  // An empty [agent] table makes the workspace read the global settings, so the error names the
  // global file and the global settings page.
  write_ai_config(ws.path(), {});
  auto none = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(),
            "尚未配置 AI 模型：读取的是全局设置（~/.tesselog/config.toml 的 [agent] 段），其中没有模型。"
            "请在「设置 → AI 模型 → 全局」中填写模型并保存，本工作区即会使用它。");

  // Writing a model only to the global file is enough; the unchanged workspace now builds with it
  // and its key.
  testing::write_file(home.path() / ".tesselog" / "config.toml", "[agent]\nmodel = \"deepseek-chat\"\napi_key = \"gk\"\n");
  auto global = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_TRUE(global.has_value()) << global.error();
  EXPECT_EQ(global->model, "deepseek-chat");
  EXPECT_EQ(global->key, "gk");

  // Once the workspace's table has a setting of its own (here only provider), the global model is
  // not used and the error names the workspace's file instead.
  write_ai_config(ws.path(), {"provider = \"openai\""});
  auto own = build_llm_client(ws.path(), TemperatureKind::Organize, "s");
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error().text(),
            "尚未配置 AI 模型：读取的是本工作区的设置（.system/config.toml 的 [agent] 段），其中没有模型。"
            "请在「设置 → AI 模型 → 工作区」中填写模型，或打开「继承全局配置」让本工作区使用全局设置。");
}

TEST(BuildLlmClient, TemperatureTokenLimitAndTimeOutComeFromTheBehaviour) {
  TempDir ws;
  FakeEnv env;
  // The second list holds behaviour lines. Recommend has no temperature of its own here and gets
  // temperatureOrganize's 0.3.
  write_ai_config(ws.path(), {"model = \"gpt-4o\"", "api_key = \"k\""},
                  {"temperatureOrganize = 0.3", "temperatureReport = 0.9", "maxTokens = 77", "requestTimeoutSecs = 0"});
  for (auto [kind, t] : {std::pair{TemperatureKind::Organize, 0.3}, std::pair{TemperatureKind::Recommend, 0.3},
                         std::pair{TemperatureKind::Report, 0.9}}) {
    auto c = build_llm_client(ws.path(), kind, "");
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_DOUBLE_EQ(c->temperature, t);
    EXPECT_EQ(c->max_tokens, 77u);
    // A stored time-out of 0 is kept as 0 and named as 0 in the error text, although the request
    // bound is raised to one second (see ASlowReplyTimesOutAfterTheConfiguredSeconds).
    EXPECT_EQ(c->timeout_secs, 0u);
    EXPECT_EQ(request_timeout_error(*c), "AI 请求超时（0 秒）");
  }
}

// Each feature's switch has its own message; failed_step prefixes the kCallContext wording and
// keeps the inner error's code.
TEST(AiErrorText, SwitchedOffAndFailedStep) {
  EXPECT_EQ(AiError::switched_off(AiFeature::Organize).message,
            "「一键整理」未启用（设置 → AI 行为 → 关闭了 enable_organize）");
  EXPECT_EQ(AiError::switched_off(AiFeature::Recommend).message,
            "「AI 推荐」未启用（设置 → AI 行为 → 关闭了 enable_recommend）");
  EXPECT_EQ(AiError::switched_off(AiFeature::Report).message,
            "「AI 报告」未启用（设置 → AI 行为 → 关闭了 enable_report_ai）");
  // A switch the user turned off is no outage of the service.
  EXPECT_TRUE(AiError::switched_off(AiFeature::Organize).is(ErrorCode::Disabled));
  EXPECT_EQ(AiError::failed_step(kCallContext, Error(ErrorCode::Unavailable, "boom")).message, "AI 调用失败: boom");
  EXPECT_TRUE(AiError::failed_step(kCallContext, Error(ErrorCode::Unavailable, "boom")).is(ErrorCode::Unavailable));
}

// ---- the wire, against the fake provider ----

class LlmWire : public ::testing::Test {
 protected:
  // A client for `provider` pointed at the fake server.
  LlmClient client_for(Provider p, std::string model, std::vector<std::string> ai = {}) {
    // Indexed by the enum's underlying value, so this array must follow Provider's order: OpenAi,
    // Anthropic, Cohere, DeepSeek, Ollama.
    const char* names[] = {"openai", "anthropic", "cohere", "deepseek", "ollama"};
    write_ai_config(ws_.path(),
                    {"provider = " + q(names[static_cast<int>(p)]), "model = " + q(model), "api_key = \"sk-test\"",
                     "api_base = " + q(server_.base(p) + "/")},
                    ai);
    auto c = build_llm_client(ws_.path(), TemperatureKind::Organize, "SYSTEM");
    // EXPECT rather than ASSERT because the helper returns a value; on failure an empty LlmClient
    // is returned and the caller's checks fail later.
    EXPECT_TRUE(c.has_value()) << c.error();
    return c.value_or(LlmClient{});
  }

  TempDir ws_;
  FakeEnv env_;
  // One server per test; recorded requests accumulate across calls within that test.
  FakeProvider server_;
};

TEST_F(LlmWire, EachProviderGetsItsPathHeadersAndBody) {
  struct Case {
    Provider p;
    std::string model, path, sent_model;
  };
  const std::vector<Case> cases = {
      {Provider::OpenAi, "gpt-4o", "/v1/responses", "gpt-4o"},
      {Provider::Anthropic, "claude-3", "/v1/messages", "claude-3"},
      {Provider::Cohere, "command-r", "/v2/chat", "command-r"},
      {Provider::DeepSeek, "deepseek-chat", "/chat/completions", "deepseek-chat"},
      {Provider::Ollama, "ollama-qwen2:7b", "/api/chat", "qwen2:7b"},
  };
  // The general variable is set, but every header below expects the config's sk-test, so the
  // workspace's own api_key takes precedence.
  env_.set("NAVO_API_KEY", "navo-secret");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.path);
    auto client = client_for(c.p, c.model);
    server_.push_text(c.p, "  the reply \n");
    auto reply = llm_prompt(client, "PROMPT");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // The reply text is returned exactly as sent, leading and trailing whitespace included.
    EXPECT_EQ(*reply, "  the reply \n");  // unchanged, untrimmed

    auto reqs = server_.requests();
    // Requests accumulate across iterations, so case i sees i + 1 and inspects only the last.
    ASSERT_EQ(reqs.size(), i + 1);
    const auto& r = reqs.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.header("content-type"), "application/json");
    const auto& b = r.json;
    ASSERT_TRUE(b.is_object()) << r.body;
    // For Ollama the sent model is the name with its "ollama-" prefix removed.
    EXPECT_EQ(b["model"], c.sent_model);
    using json::Json;
    const Json user = Json{{"role", "user"}, {"content", "PROMPT"}};
    const Json system = Json{{"role", "system"}, {"content", "SYSTEM"}};
    // client_for writes no behaviour lines, so 0.2 and 4096 are the default temperature and token
    // limit. OpenAI carries the system prompt as instructions and Anthropic as system, while the
    // other three send it as the first message.
    switch (c.p) {
      case Provider::OpenAi:
        EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
        EXPECT_EQ(b["instructions"], "SYSTEM");
        EXPECT_EQ(b["input"], Json::array({user}));
        EXPECT_EQ(b["temperature"], 0.2);
        EXPECT_EQ(b["max_output_tokens"], 4096);
        break;
      case Provider::Anthropic:
        EXPECT_FALSE(r.has_header("authorization"));
        EXPECT_EQ(r.header("x-api-key"), "sk-test");
        EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(b["system"], "SYSTEM");
        EXPECT_EQ(b["messages"], Json::array({user}));
        EXPECT_EQ(b["temperature"], 0.2);
        EXPECT_EQ(b["max_tokens"], 4096);
        break;
      case Provider::Cohere:
      case Provider::DeepSeek:
        EXPECT_EQ(r.header("authorization"), "Bearer sk-test");
        EXPECT_EQ(b["messages"], Json::array({system, user}));
        EXPECT_EQ(b["temperature"], 0.2);
        EXPECT_EQ(b["max_tokens"], 4096);
        EXPECT_EQ(b["stream"], false);
        break;
      case Provider::Ollama:
        EXPECT_FALSE(r.has_header("authorization"));
        EXPECT_FALSE(r.has_header("x-api-key"));
        // Not in any header and not anywhere in the body either: no key travels to Ollama.
        EXPECT_EQ(r.body.find("sk-test"), std::string::npos);
        EXPECT_EQ(b["messages"], Json::array({system, user}));
        EXPECT_EQ(b["stream"], false);
        EXPECT_EQ(b["options"], (Json{{"temperature", 0.2}, {"num_predict", 4096}}));
        break;
    }
  }
}

TEST_F(LlmWire, ReportKindSendsTheReportTemperature) {
  // server_.url() serves as the DeepSeek base, and the request goes to its /chat/completions path.
  write_ai_config(ws_.path(), {"model = \"deepseek-chat\"", "api_key = \"k\"", "api_base = " + q(server_.url())});
  auto client = build_llm_client(ws_.path(), TemperatureKind::Report, "S");
  ASSERT_TRUE(client.has_value());
  server_.push_text(Provider::DeepSeek, "x");
  ASSERT_TRUE(llm_prompt(*client, "p").has_value());
  // With no behaviour lines the Report kind sends 0.5, its default.
  EXPECT_EQ(server_.requests().at(0).json["temperature"], 0.5);
}

TEST_F(LlmWire, ErrorAnswersCarryStatusAndProviderMessage) {
  struct Case {
    Provider p;
    std::string model, body, expected;
  };
  // Each provider's message is found in its own error shape; Ollama's error is a bare string, and
  // a body that is not JSON is quoted whole.
  const std::vector<Case> cases = {
      {Provider::OpenAi, "gpt-4o", R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
       "HTTP 401 Unauthorized: Incorrect API key provided"},
      {Provider::Anthropic, "claude-3", R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
       "HTTP 401 Unauthorized: invalid x-api-key"},
      {Provider::Cohere, "command-r", R"({"message":"invalid api token"})", "HTTP 401 Unauthorized: invalid api token"},
      {Provider::DeepSeek, "deepseek-chat", R"({"error":{"message":"Authentication Fails"}})",
       "HTTP 401 Unauthorized: Authentication Fails"},
      {Provider::Ollama, "ollama-x", R"({"error":"model 'x' not found"})", "HTTP 401 Unauthorized: model 'x' not found"},
      {Provider::OpenAi, "gpt-4o", "not json at all", "HTTP 401 Unauthorized: not json at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto client = client_for(c.p, c.model);
    server_.push({401, c.body, {}, {}});
    auto reply = llm_prompt(client, "p");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text(), c.expected);
  }
}

TEST_F(LlmWire, UnusableSuccessBodiesAreErrors) {
  auto client = client_for(Provider::OpenAi, "gpt-4o");
  // A 200 answer with status "failed" is still an error and carries the provider's message.
  server_.push({200, R"({"status":"failed","error":{"message":"server overloaded"}})", {}, {}});
  auto failed = llm_prompt(client, "p");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "AI 服务返回失败: server overloaded");

  server_.push({200, "{broken", {}, {}});
  auto broken = llm_prompt(client, "p");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text(), "无法识别的 AI 回复: {broken");

  // A deeply nested envelope is just an unrecognised reply.
  server_.push({200, std::string(100000, '[') + std::string(100000, ']'), {}, {}});
  EXPECT_FALSE(llm_prompt(client, "p").has_value());
}

// A hostile server answering 16 MB of "[" (as a reply and as an error body) gets a
// quick, short error from every provider's reader, not minutes of parsing.
TEST_F(LlmWire, AHugeNestedReplyIsAQuickShortError) {
  const std::string hostile(16'000'000, '[');
  // The error quotes 300 characters of the body followed by an ellipsis, never all sixteen
  // megabytes.
  const std::string quoted = std::string(300, '[') + "…";
  const std::pair<Provider, std::string> providers[] = {{Provider::OpenAi, "gpt-4o"},
                                                        {Provider::Anthropic, "claude-3"},
                                                        {Provider::Cohere, "command-r"},
                                                        {Provider::DeepSeek, "deepseek-chat"},
                                                        {Provider::Ollama, "ollama-x"}};
  for (const auto& [p, model] : providers) {
    SCOPED_TRACE(model);
    // A two-second time-out lets either ending pass: the reader refusing the body, or the transfer
    // outlasting the deadline.
    auto client = client_for(p, model, {"requestTimeoutSecs = 2"});
    // An ASSERT inside the lambda leaves the lambda only; must_finish_within bounds the whole
    // provider's run at 60 seconds.
    must_finish_within(60s, "reading a hostile reply from " + model, [&] {
      server_.push({200, hostile, {}, {}});
      auto reply = llm_prompt(client, "p");
      ASSERT_FALSE(reply.has_value());
      EXPECT_TRUE(reply.error().text() == "无法识别的 AI 回复: " + quoted || reply.error().text() == "AI 请求超时（2 秒）")
          << reply.error().message.substr(0, 200);
      server_.push({500, hostile, {}, {}});
      auto error = llm_prompt(client, "p");
      ASSERT_FALSE(error.has_value());
      EXPECT_TRUE(error.error().text() == "HTTP 500 Internal Server Error: " + quoted ||
                  error.error().text() == "AI 请求超时（2 秒）")
          << error.error().message.substr(0, 200);
    });
  }
}

// Each way a model call fails has its kind, which the page shows it by: a service
// that cannot be reached, answers a failure or answers what cannot be read is
// Unavailable (a time-out included: the provider's fault, not the workspace's), one
// past the size cap OutOfRange, settings that cannot make a call InvalidArgument.
// Its steps name what failed in the user's words; the provider's and the library's
// words stay in the text.
TEST_F(LlmWire, EachReplyFailureHasItsKind) {
  // The port is taken from a server destroyed at the end of the block, so nothing listens on it
  // afterwards.
  int closed_port;
  {
    FakeProvider other;
    closed_port = other.port();
  }
  struct Case {
    std::string name;
    // Either queues the server's answer or changes the client, as the unreachable case does with
    // its base.
    std::function<void(LlmClient&)> arrange;
    ErrorCode code;
    // Compared with the last entry of steps(); the provider's words appear only in the full text.
    std::string cause;  // the last step
  };
  const std::vector<Case> cases = {
      {"HTTP 401", [&](LlmClient&) { server_.push({401, R"({"error":{"message":"bad key"}})", {}, {}}); },
       ErrorCode::Unavailable, "HTTP 401 Unauthorized"},
      {"HTTP 500", [&](LlmClient&) { server_.push({500, "", {}, {}}); }, ErrorCode::Unavailable,
       "HTTP 500 Internal Server Error"},
      {"HTTP 429", [&](LlmClient&) { server_.push({429, "slow down", {}, {}}); }, ErrorCode::Unavailable,
       "HTTP 429 Too Many Requests"},
      {"a failed run", [&](LlmClient&) { server_.push({200, R"({"status":"failed"})", {}, {}}); },
       ErrorCode::Unavailable, "AI 服务返回失败"},
      {"nobody listening", [&](LlmClient& c) { c.base = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1"; },
       ErrorCode::Unavailable, "无法连接"},
      {"not JSON", [&](LlmClient&) { server_.push({200, "<html>not json", {}, {}}); }, ErrorCode::Unavailable,
       "无法识别的 AI 回复"},
      {"JSON without the text", [&](LlmClient&) { server_.push({200, R"({"output":7})", {}, {}}); },
       ErrorCode::Unavailable, "无法识别的 AI 回复"},
      {"past the size cap", [&](LlmClient&) { server_.push({200, std::string((16u << 20) + 1, ' '), {}, {}}); },
       ErrorCode::OutOfRange, "AI 回复过大"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = client_for(Provider::OpenAi, "gpt-4o");
    c.arrange(client);
    const auto reply = llm_prompt(client, "p");
    ASSERT_FALSE(reply.has_value());
    // Names are compared so a mismatch prints readable codes instead of numbers.
    EXPECT_EQ(error_code_name(reply.error().code), error_code_name(c.code)) << reply.error().message.substr(0, 200);
    const auto steps = reply.error().steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), c.cause) << reply.error().message.substr(0, 200);
    // The provider's words are in the text, never a step.
    for (const auto& step : steps) {
      EXPECT_EQ(step.find("bad key"), std::string::npos);
      EXPECT_EQ(step.find("<html>"), std::string::npos);
    }
  }
  // A server not reached: where the call went, then that nothing answered there.
  auto down = client_for(Provider::Ollama, "llama3");
  // With no path on the base the Ollama call goes to /api/chat, which the first step names.
  down.base = "http://127.0.0.1:" + std::to_string(closed_port);
  const auto refused = llm_prompt(down, "p");
  ASSERT_FALSE(refused);
  const std::string where = "请求 http://127.0.0.1:" + std::to_string(closed_port) + "/api/chat 失败";
  EXPECT_EQ(refused.error().steps(), (std::vector<std::string>{where, "无法连接"}));
  // The text joins the steps with ": " and then appends the library's own reason.
  EXPECT_TRUE(refused.error().text().starts_with(where + ": 无法连接: ")) << refused.error();

  // Settings that cannot make a call fail while the client is built, as InvalidArgument and not
  // Unavailable.
  write_ai_config(ws_.path(), {"provider = \"nobody\"", "model = \"gpt-4o\"", "api_key = \"sk-test\""});
  const auto unknown = build_llm_client(ws_.path(), TemperatureKind::Organize, "S");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is(ErrorCode::InvalidArgument)) << unknown.error();
  // No api_key and no key variable set, so there is no key for the server's address.
  write_ai_config(ws_.path(), {"model = \"gpt-4o\"", "api_base = " + q(server_.base(Provider::OpenAi))});
  const auto keyless = build_llm_client(ws_.path(), TemperatureKind::Organize, "S");
  ASSERT_FALSE(keyless);
  EXPECT_TRUE(keyless.error().is(ErrorCode::InvalidArgument)) << keyless.error();
}

TEST_F(LlmWire, ARedirectIsNotFollowed) {
  auto client = client_for(Provider::Anthropic, "claude-3");
  server_.push({307, "", {}, {{"Location", server_.url() + "/elsewhere"}}});
  auto reply = llm_prompt(client, "p");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "HTTP 307 Temporary Redirect");
  // Exactly one recorded request shows the Location was not followed and the key went nowhere
  // else.
  EXPECT_EQ(server_.requests().size(), 1u);  // the key never went anywhere else
}

// A provider that takes `takes` to answer, on a clock of the test's own: a request
// whose time-out is shorter ends as libcurl ends it, when its time-out runs out.
struct SlowProvider {
  // Starts at the clock's epoch and moves only when perform runs, so tests measure simulated time.
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::optional<std::chrono::milliseconds>> timeouts;  // each request's, as sent

  // When the request's time-out is shorter than takes, the clock advances by the time-out and a
  // Timeout error returns; otherwise it advances by takes and the answer returns. Both callbacks
  // capture this, so the SlowProvider must outlive the Exchange.
  Exchange answering(std::chrono::milliseconds takes, net::Response answer) {
    return {.perform =
                [this, takes, answer](const net::Request& r) {
                  timeouts.push_back(r.timeout);
                  if (r.timeout && takes > *r.timeout) {
                    clock += *r.timeout;
                    return net::Response{.error = net::ErrorKind::Timeout, .message = "Operation timed out"};
                  }
                  clock += takes;
                  return answer;
                },
            .now = [this] { return clock; }};
  }
};

// A minimal chat-completions success whose text is "hi".
const net::Response kDeepSeekReply{.status = 200, .body = R"({"choices":[{"message":{"content":"hi"}}]})"};

// The time-out as stored bounds the request, at least one second; the error names
// the stored figure.
TEST_F(LlmWire, ASlowReplyTimesOutAfterTheConfiguredSeconds) {
  struct Case {
    std::string stored;
    std::chrono::milliseconds bound;
    std::string error;
  };
  // A stored 0 is bounded at one second but named as 0 seconds. With takes of 60 s and 7 s stored,
  // the clock advances exactly 7 s.
  for (const Case& c : std::vector<Case>{{"requestTimeoutSecs = 1", 1s, "AI 请求超时（1 秒）"},
                                         {"requestTimeoutSecs = 7", 7s, "AI 请求超时（7 秒）"},
                                         {"requestTimeoutSecs = 0", 1s, "AI 请求超时（0 秒）"}}) {
    SCOPED_TRACE(c.stored);
    auto client = client_for(Provider::DeepSeek, "deepseek-chat", {c.stored});
    SlowProvider slow;
    auto reply = llm_prompt(client, "p", slow.answering(60s, kDeepSeekReply));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text(), c.error);
    EXPECT_TRUE(reply.error().is(ErrorCode::Unavailable));
    // Exactly one request: a timed-out call is not retried.
    EXPECT_EQ(slow.timeouts, (std::vector<std::optional<std::chrono::milliseconds>>{c.bound}));
    EXPECT_EQ(slow.clock - std::chrono::steady_clock::time_point{}, c.bound);
  }
}

// The deadline covers the whole call, reading the reply included: a reply that
// came in full but after it is a time-out too.
TEST_F(LlmWire, AReplyThatEndsPastTheDeadlineIsATimeOut) {
  auto client = client_for(Provider::DeepSeek, "deepseek-chat", {"requestTimeoutSecs = 2"});
  SlowProvider in_time;
  // takes equal to the two-second time-out is not greater than it, so the reply arrives and "hi"
  // is returned.
  EXPECT_EQ(llm_prompt(client, "p", in_time.answering(2s, kDeepSeekReply)).value_or("(failed)"), "hi");

  SlowProvider late;
  auto exchange = late.answering(1s, kDeepSeekReply);
  // Wraps the answer to add 1001 ms after it returns: 1 s plus 1.001 s ends past the 2 s deadline,
  // so the client compares now() after the call as well.
  exchange.perform = [&late, sent = exchange.perform](const net::Request& r) {
    auto response = sent(r);
    late.clock += 1001ms;  // the body read on past the deadline
    return response;
  };
  auto reply = llm_prompt(client, "p", exchange);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "AI 请求超时（2 秒）");
}

TEST_F(LlmWire, AClosedPortIsATransportError) {
  auto client = client_for(Provider::DeepSeek, "deepseek-chat");
  int closed_port;
  {
    FakeProvider other;
    closed_port = other.port();
  }
  client.base = "http://127.0.0.1:" + std::to_string(closed_port);
  auto reply = llm_prompt(client, "p");
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().message.starts_with("请求 http://127.0.0.1:" + std::to_string(closed_port) +
                                                "/chat/completions 失败: "))
      << reply.error();
  // The transport error names the address but never the key.
  EXPECT_EQ(reply.error().message.find("sk-test"), std::string::npos);
}

TEST_F(LlmWire, LoopbackIgnoresTheProxyVariables) {
  int closed_port;
  {
    FakeProvider other;
    closed_port = other.port();
  }
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port);
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  // Every proxy variable is saved and cleared, then two point at a port with no listener, so any
  // use of a proxy would fail the call.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    ::unsetenv(name);
  }
  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  ::setenv("ALL_PROXY", dead_proxy.c_str(), 1);

  // An Ollama model needs no key, so the loopback address is accepted without one.
  write_ai_config(ws_.path(), {"model = \"ollama-llama3\"", "api_base = " + q(server_.url())});
  auto client = build_llm_client(ws_.path(), TemperatureKind::Organize, "S");
  ASSERT_TRUE(client.has_value());
  server_.push_text(Provider::Ollama, "hello");
  auto reply = llm_prompt(*client, "p");

  // The environment is restored before any assertion, so a failed ASSERT cannot leave the proxy
  // variables for other tests.
  for (const auto& s : saved) {
    if (s.value) ::setenv(s.name.c_str(), s.value->c_str(), 1);
    else ::unsetenv(s.name.c_str());
  }
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "hello");
}

TEST(WireReply, JoinsOnlyTheTextParts) {
  // For OpenAI, output_text parts from every message are joined in order; reasoning items and
  // refusal parts are skipped.
  EXPECT_EQ(read_wire_reply(Provider::OpenAi,
                            R"({"output":[{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"a"},{"type":"refusal","refusal":"no"},{"type":"output_text","text":"b"}]},{"type":"message","content":[{"type":"output_text","text":"c"}]}]})"),
            "abc");
  EXPECT_EQ(read_wire_reply(Provider::Anthropic,
                            R"({"content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"a"},{"type":"text","text":"b"}]})"),
            "ab");
  EXPECT_EQ(read_wire_reply(Provider::Cohere, R"({"message":{"content":[{"type":"text","text":"a"}]}})"), "a");
  // A reply with no text, such as DeepSeek's empty choices or an Ollama message without content,
  // is an error, not an empty string.
  EXPECT_FALSE(read_wire_reply(Provider::DeepSeek, R"({"choices":[]})").has_value());
  EXPECT_FALSE(read_wire_reply(Provider::Ollama, R"({"message":{}})").has_value());
}

// The readers stop at the depth limit: sixteen megabytes of "[" for every
// provider, as a reply and as an error body, are refused after reading a few
// hundred bytes (an unlimited parser spends seconds and a gigabyte on each).
TEST(WireReply, DeepNestingIsRefusedAtTheDepthLimit) {
  const std::string hostile(16'000'000, '[');
  const std::string quoted = std::string(300, '[') + "…";
  // Ten bodies: five providers, each read once as a reply and once as an error body, within twenty
  // seconds.
  must_finish_within(20s, "reading ten hostile bodies", [&] {
    for (Provider p : {Provider::OpenAi, Provider::Anthropic, Provider::Cohere, Provider::DeepSeek, Provider::Ollama}) {
      const auto reply = read_wire_reply(p, hostile);
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().text(), "无法识别的 AI 回复: " + quoted);
      EXPECT_EQ(wire_error_text(p, 500, hostile), "HTTP 500 Internal Server Error: " + quoted);
    }
  });
}

}  // namespace
}  // namespace tesselog::llm
