// Structured completion: every AI task reaches the model through run_llm_task,
// which checks the task's switch, builds the client, reports the calling phase,
// asks for strict JSON with one repair prompt, and writes exactly one call-log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/resolve.h"
#include "llm/client.h"
#include "llm/observability.h"
#include "llm/progress.h"
#include "llm/reply.h"
#include "util/clock.h"

namespace tesselog::llm {

struct LlmTaskSpec {
  std::optional<std::string_view> system;  // none: the period-report prompt with the tone
  std::string_view task_id;
  std::string_view prompt_version;
  std::uint32_t token_hint = 0;
  TemperatureKind temperature_kind = TemperatureKind::Organize;
  AiFeature feature = AiFeature::Organize;
};

extern const LlmTaskSpec kOrganizeTask;
extern const LlmTaskSpec kRecommendTopicsTask;
extern const LlmTaskSpec kExtractKeyTopicsTask;
extern const LlmTaskSpec kSuggestTopicRecordsTask;
extern const LlmTaskSpec kSuggestTopicNameTask;
extern const LlmTaskSpec kClassifyUncategorizedTask;
extern const LlmTaskSpec kSuggestGoalsTask;
extern const LlmTaskSpec kClassifyTopicsToGoalsTask;
extern const LlmTaskSpec kReportDailyTask;
extern const LlmTaskSpec kReportWeeklyTask;
extern const LlmTaskSpec kReportMonthlyTask;
extern const LlmTaskSpec kReportYearlyTask;

// The given system text, or the period-report prompt with the tone inserted raw.
std::string resolve_system_prompt(std::optional<std::string_view> system, std::string_view tone);

// "\n\n[guidance] Respond with strict JSON only. Aim for at most ~{hint} tokens. …".
std::string guidance_line(std::uint32_t token_hint);

// The repair prompt: the first parse error and the first 800 characters of the reply.
std::string retry_prompt(std::string_view first_error, std::string_view first_reply);

// The first sentence of the error when neither reply could be read: it says what
// went wrong in the user's words and ends there; the details follow it.
inline constexpr std::string_view kUnreadableReplies = "AI 的回复无法读取。重试一次后仍不是可用的 JSON。";
// Its step, as the page shows it.
inline constexpr std::string_view kUnreadableRepliesStep = "AI 的回复无法读取";

// kUnreadableReplies, then "第一次：{e1}；第二次：{e2}；第一次回复的开头：{first 200 chars}".
// The page shows the step; the details stay in the log and behind 复制.
std::string complete_json_retry_error(std::string_view first_reply, std::string_view first_error,
                                      std::string_view second_error);

// The warning before the retry, under "tesselog_lib::llm::client".
void log_first_parse_failure(std::string_view error);

template <class T>
using ReplyParser = std::function<Result<T>(std::string_view)>;

// Sends the user text with the guidance line; on a reply that does not parse,
// asks exactly once more with the repair prompt (fresh deadline, no history).
// Both go over `exchange` (tests hand in their own).
template <class T>
Result<T> complete_json(const LlmClient& client, std::string_view user, std::uint32_t token_hint,
                        const ReplyParser<T>& parse, const Exchange& exchange = Exchange{}) try {
  std::string prompt(user);
  prompt += guidance_line(token_hint);
  auto first = llm_prompt(client, prompt, exchange);
  if (!first) return fail(first.error());
  auto parsed = parse(*first);
  if (parsed) return parsed;
  const std::string first_error = parsed.error().text();
  log_first_parse_failure(first_error);
  auto second = llm_prompt(client, retry_prompt(first_error, *first), exchange);
  if (!second) return fail(second.error());
  auto reparsed = parse(*second);
  if (reparsed) return reparsed;
  // Two replies the task cannot use: the service gave no answer, as one that cannot
  // be reached gives none (the user retries or looks at the model's settings).
  return fail(Error(ErrorCode::Unavailable, complete_json_retry_error(*first, first_error, reparsed.error().message),
                    {std::string(kUnreadableRepliesStep)}));
} catch (const std::exception& e) {
  return fail(Error(ErrorCode::Internal, std::string("AI 请求失败: ") + e.what(), {"AI 请求失败"}));
}

namespace detail {
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since);
void record(const std::filesystem::path& root, const LlmTaskSpec& task, const std::string& model,
            std::chrono::steady_clock::time_point since, std::optional<std::string_view> error);
bool switch_on(const config::AiSection& ai, AiFeature f);
}  // namespace detail

// One AI task from the settings on disk to the parsed reply record.
template <class T>
Result<T> run_llm_task(const std::filesystem::path& root, const LlmTaskSpec& task, std::string_view user,
                       const RunContext* run, const ReplyParser<T>& parse) {
  const auto started = std::chrono::steady_clock::now();
  std::string model;
  try {
    const config::AiSection ai = config::resolve_ai_behavior(root);
    model = config::resolve_agent_config(root).model.value_or("");
    if (!detail::switch_on(ai, task.feature)) {
      detail::record(root, task, model, started, "disabled");
      return std::unexpected(AiError::switched_off(task.feature));
    }
    const std::string system = resolve_system_prompt(task.system, ai.report_tone);
    auto client = build_llm_client(root, task.temperature_kind, system);
    if (!client) {
      detail::record(root, task, model, started, "init");
      return std::unexpected(AiError::failed_step(kInitContext, client.error()));
    }
    if (run) emit_llm_progress(*run, ProgressPhase::Calling, ProgressStatus::Running, "调用 AI");
    auto reply = complete_json<T>(*client, user, task.token_hint, parse);
    if (!reply) {
      detail::record(root, task, model, started, "call");
      return std::unexpected(AiError::failed_step(kCallContext, reply.error()));
    }
    detail::record(root, task, model, started, std::nullopt);
    return std::move(*reply);
  } catch (const std::exception& e) {
    detail::record(root, task, model, started, "call");
    return std::unexpected(Error(ErrorCode::Internal, std::string(kCallContext) + ": " + e.what(), {std::string(kCallContext)}));
  }
}

}  // namespace tesselog::llm
