// The LLM client: turns a workspace's AI settings and the environment into a
// client for one of five chat-model providers, and sends one prompt under a
// deadline. Also the AI error every AI command shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "util/result.h"

namespace tesselog::llm {

enum class Provider { OpenAi = 0, Anthropic = 1, Cohere = 2, DeepSeek = 3, Ollama = 4 };

enum class TemperatureKind { Organize = 0, Report = 1, Recommend = 2 };

enum class AiFeature { Organize = 0, Recommend = 1, Report = 2 };

// "organize", "recommend", "report": the value in progress events.
std::string_view feature_value(AiFeature f);
// "一键整理", "AI 推荐", "AI 报告".
std::string_view feature_label(AiFeature f);
// "enable_organize", "enable_recommend", "enable_report_ai".
std::string_view feature_flag(AiFeature f);

// The error of an AI run; showing it shows its message only.
struct AiError {
  // "「{label}」未启用（设置 → AI 行为 → 关闭了 {flag}）", kind Disabled.
  static Error switched_off(AiFeature f);
  // "{context}: {source}", of the source's kind.
  static Error failed_step(std::string_view context, const Error& source);
};

inline constexpr std::string_view kInitContext = "初始化 AI 客户端失败";
inline constexpr std::string_view kCallContext = "AI 调用失败";
// The step of a call whose server was not reached (no such host, no connection taken).
inline constexpr std::string_view kNotReached = "无法连接";

struct LlmClient {
  Provider provider = Provider::OpenAi;
  std::string base;                // the base address, without trailing "/"
  std::optional<std::string> key;  // never set for Ollama
  std::string model;               // as sent to the provider
  std::string system;
  double temperature = 0;
  std::uint64_t max_tokens = 0;
  std::uint64_t timeout_secs = 0;  // as stored; llm_prompt applies the lower bound
};

// The provider's default base address.
std::string_view default_base(Provider p);

// The key variable chosen by the model name, or none.
std::optional<std::string_view> api_key_env_for_model(std::string_view model);

// "尚未配置 API key。…{env}（或通用 NAVO_API_KEY）后重启应用。".
std::string missing_api_key_error(std::string_view model);
// "No model": which settings were read (the workspace's own [agent] table, or the
// global one) and how to give the workspace a model.
std::string missing_model_error(bool read_workspace);

// Builds a client from the workspace's settings; makes no network call.
Result<LlmClient> build_llm_client(const std::filesystem::path& root, TemperatureKind kind, std::string_view system);

// Sends one prompt; answers the reply text as received, or an error text.
Result<std::string> llm_prompt(const LlmClient& client, std::string_view prompt);

// What a prompt is sent over and its deadline is measured by: libcurl and the
// steady clock. Tests hand in their own, so that a slow reply costs them no time.
struct Exchange {
  std::function<net::Response(const net::Request&)> perform = [](const net::Request& r) { return net::perform(r); };
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};
Result<std::string> llm_prompt(const LlmClient& client, std::string_view prompt, const Exchange& exchange);

// "AI 请求超时（{secs} 秒）" with the time-out as stored.
std::string request_timeout_error(const LlmClient& client);

// ---- the wire formats, exposed for tests ----

struct WireRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string body;
};
WireRequest build_wire_request(const LlmClient& client, std::string_view prompt);

// The reply text of a 2xx body, or an error text.
Result<std::string> read_wire_reply(Provider p, std::string_view body);

// The error text of a non-2xx answer: the status and the provider's message.
std::string wire_error_text(Provider p, long status, std::string_view body);

}  // namespace tesselog::llm
