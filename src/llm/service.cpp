/*
 * Defines the table of AI task specs and the non-template helpers behind complete_json and
 * run_llm_task. Each spec gives a system prompt, task id, prompt version, token hint, temperature
 * kind and the feature switch that gates it. A task with no system prompt gets the period-report
 * prompt with the configured tone through resolve_system_prompt. The guidance, retry and error
 * texts shape the two-attempt JSON exchange. detail::record writes one call-log line per run, and
 * detail::switch_on reads the feature's switch.
 */
#include "llm/service.h"

#include "llm/prompts.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::llm {

// Fields in order: system prompt, task id, prompt version, token hint, temperature kind, feature
// switch.
const LlmTaskSpec kOrganizeTask{kOrganizePrompt, "organize", "v3.0", 600, TemperatureKind::Organize,
                                AiFeature::Organize};
const LlmTaskSpec kRecommendTopicsTask{kRecommendTopicsPrompt, "recommend_topics", "v2.0", 500,
                                       TemperatureKind::Recommend, AiFeature::Recommend};
const LlmTaskSpec kExtractKeyTopicsTask{kExtractKeyTopicsPrompt, "extract_key_topics", "v1.0", 600,
                                        TemperatureKind::Recommend, AiFeature::Recommend};
const LlmTaskSpec kSuggestTopicRecordsTask{kSuggestTopicRecordsPrompt, "suggest_topic_records", "v1.0", 800,
                                           TemperatureKind::Organize, AiFeature::Organize};
const LlmTaskSpec kSuggestTopicNameTask{kSuggestTopicNamePrompt, "suggest_topic_name", "v1.0", 400,
                                        TemperatureKind::Recommend, AiFeature::Recommend};
const LlmTaskSpec kClassifyUncategorizedTask{kClassifyUncategorizedPrompt, "classify_uncategorized", "v1.0", 800,
                                             TemperatureKind::Recommend, AiFeature::Recommend};
const LlmTaskSpec kSuggestGoalsTask{kSuggestGoalsPrompt, "suggest_goals", "v1.0", 500, TemperatureKind::Recommend,
                                    AiFeature::Recommend};
const LlmTaskSpec kClassifyTopicsToGoalsTask{kClassifyTopicsToGoalsPrompt, "classify_topics_to_goals", "v1.0", 600,
                                             TemperatureKind::Recommend, AiFeature::Recommend};
// No system text: the period-report prompt with the user's tone is used for the daily, weekly and
// monthly reports.
const LlmTaskSpec kReportDailyTask{std::nullopt, "report_daily", "v2.0", 500, TemperatureKind::Report,
                                   AiFeature::Report};
const LlmTaskSpec kReportWeeklyTask{std::nullopt, "report_weekly", "v2.0", 500, TemperatureKind::Report,
                                    AiFeature::Report};
const LlmTaskSpec kReportMonthlyTask{std::nullopt, "report_monthly", "v2.0", 500, TemperatureKind::Report,
                                     AiFeature::Report};
// The yearly report has its own system prompt and the largest hint, 2000 tokens.
const LlmTaskSpec kReportYearlyTask{kYearlyReportPrompt, "report_yearly", "v1.0", 2000, TemperatureKind::Report,
                                    AiFeature::Report};

// The tone is inserted raw between the fixed head and tail of the period-report prompt.
std::string resolve_system_prompt(std::optional<std::string_view> system, std::string_view tone) {
  if (system) return std::string(*system);
  std::string out(kPeriodReportPromptHead);
  out += tone;
  out += kPeriodReportPromptTail;
  return out;
}

// For a hint of 500 this reads "…Aim for at most ~500 tokens…", appended to the user text.
std::string guidance_line(std::uint32_t token_hint) {
  return "\n\n[guidance] Respond with strict JSON only. Aim for at most ~" + std::to_string(token_hint) +
         " tokens. Do not include prose, markdown, or code fences.";
}

// Quotes the parse error and at most the first 800 characters of the reply, so the model can see
// what it sent.
std::string retry_prompt(std::string_view first_error, std::string_view first_reply) {
  std::string out = "Your previous response was not valid JSON. Parse error: ";
  out += first_error;
  out += "\n\nPrevious response (truncated):\n";
  out += text::cut_chars(first_reply, 800);
  out += "\n\nPlease respond again with STRICT JSON only, matching the schema requested earlier. No prose, no code "
         "fences.";
  return out;
}

// The first reply is cut to 200 characters; the second reply's text is not included, only its
// error.
std::string complete_json_retry_error(std::string_view first_reply, std::string_view first_error,
                                      std::string_view second_error) {
  return std::string(kUnreadableReplies) + "第一次：" + std::string(first_error) + "；第二次：" +
         std::string(second_error) + "；第一次回复的开头：" + std::string(text::cut_chars(first_reply, 200));
}

void log_first_parse_failure(std::string_view error) {
  log::get("tesselog_lib::llm::client")->warn("[llm] complete_json first parse failed ({}); retrying once", error);
}

namespace detail {

// Measured on the steady clock so that wall-clock changes do not skew latency; the result is
// truncated to whole milliseconds.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto d = std::chrono::steady_clock::now() - since;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// ok is set only when no error text is given. The timestamp is wall-clock Unix milliseconds, while
// the latency comes from the steady clock.
void record(const std::filesystem::path& root, const LlmTaskSpec& task, const std::string& model,
            std::chrono::steady_clock::time_point since, std::optional<std::string_view> error) {
  LlmCallRecord r;
  r.task_id = std::string(task.task_id);
  r.prompt_version = std::string(task.prompt_version);
  r.model = model;
  r.latency_ms = elapsed_ms(since);
  r.ok = !error;
  if (error) r.error = std::string(*error);
  r.timestamp = clock::unix_millis(clock::now());
  record_llm_call(root, r);
}

// Maps each feature to its settings switch; the false return only serves a value outside the enum.
bool switch_on(const config::AiSection& ai, AiFeature f) {
  switch (f) {
    case AiFeature::Organize: return ai.enable_organize;
    case AiFeature::Recommend: return ai.enable_recommend;
    case AiFeature::Report: return ai.enable_report_ai;
  }
  return false;
}

}  // namespace detail
}  // namespace tesselog::llm
