// The system prompts of the AI tasks. The period-report prompt is the head, the
// configured tone, then the tail (see resolve_system_prompt).
#pragma once

#include <string_view>

namespace tesselog::llm {

extern const std::string_view kOrganizePrompt;
extern const std::string_view kRecommendTopicsPrompt;
extern const std::string_view kExtractKeyTopicsPrompt;
extern const std::string_view kSuggestTopicRecordsPrompt;
extern const std::string_view kSuggestTopicNamePrompt;
extern const std::string_view kClassifyUncategorizedPrompt;
extern const std::string_view kSuggestGoalsPrompt;
extern const std::string_view kClassifyTopicsToGoalsPrompt;
extern const std::string_view kPeriodReportPromptHead;
extern const std::string_view kPeriodReportPromptTail;
extern const std::string_view kYearlyReportPrompt;

}  // namespace tesselog::llm
