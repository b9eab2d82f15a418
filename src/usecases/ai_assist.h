// The AI suggestion runs: organising a draft, topic and record suggestions, goal
// suggestions, the two batch classifiers and text-to-graph extraction. Each grounds
// its prompt on the workspace (usecases/ai_prompts.h), asks the model and answers
// its reply; a model failure keeps its kind, with the run's words in front. Only
// the organiser (its usage counters) and the extraction (the graph) write; both
// take the workspace write lock only after the model has answered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/model.h"
#include "llm/reply.h"
#include "usecases/ai_run.h"
#include "usecases/extraction.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// A draft organised against the goals and their representative words; the
// answer is counted (and counted as adopted when it carries a title).
inline constexpr struct OrganizeDraft : Writing {
  Result<llm::OrganizeResult> operator()(const Workspace& ws, const std::string& draft) const;
} organize_draft{};

// Topics proposed from the last 14 days' records, beside the goals and topics.
inline constexpr struct RecommendTopics : Reading {
  Result<std::vector<llm::TopicCandidate>> operator()(const Workspace& ws) const;
} recommend_topics{};

// Key topics drawn from the generated monthly reports (the recommend switch on).
inline constexpr struct ExtractKeyTopics : Reading {
  Result<std::vector<llm::TopicCandidate>> operator()(const Workspace& ws) const;
} extract_key_topics{};

// Work items a topic's records do not hold yet.
inline constexpr struct SuggestTopicRecords : Reading {
  Result<std::vector<llm::RecordDraft>> operator()(const Workspace& ws, const std::string& topic_node_id) const;
} suggest_topic_records{};

// Better names for a topic, from its records.
inline constexpr struct SuggestTopicName : Reading {
  Result<std::vector<llm::TopicNameCandidate>> operator()(const Workspace& ws, const std::string& topic_node_id) const;
} suggest_topic_name{};

// Goals proposed from the last 30 days' records.
inline constexpr struct SuggestGoals : Reading {
  Result<std::vector<llm::GoalCandidate>> operator()(const Workspace& ws) const;
} suggest_goals{};

// The batch classifiers: one request per batch (30 records, 25 topics), a cancel
// of the run checked before each; the proposals of every batch in order, or the
// first cancel or failure. `run_id` names the run for a cancel request
// (llm/cancel.h); each run has a new one unless the caller names it.
inline constexpr struct ClassifyUncategorized : Reading {
  Result<std::vector<llm::ClassifySuggestion>> operator()(const Workspace& ws,
                                                          const std::string& run_id = new_run_id("classify_")) const;
} classify_uncategorized{};

inline constexpr struct ClassifyTopicsToGoals : Reading {
  Result<std::vector<llm::TopicGoalSuggestion>> operator()(const Workspace& ws,
                                                           const std::string& run_id = new_run_id("topic_goal_")) const;
} classify_topics_to_goals{};

struct ExtractionRun {
  graph::Graph graph;         // as saved
  ExtractionAdditions added;  // what the replies added that was still missing
  std::uint64_t failed_chunks = 0;
};

// Each chunk of the text is one request; a failed chunk is logged and counted. When
// no chunk succeeded the run fails with the first chunk's cause ("AI 调用失败: …", of
// its kind) and writes nothing. The graph is reloaded under the write lock only after the last answer and what
// the answers added is merged into it (merge_extraction), so graph changes saved
// while the model was answering stay.
inline constexpr struct ExtractTextToGraph : Writing {
  Result<ExtractionRun> operator()(const Workspace& ws, const std::string& text) const;
} extract_text_to_graph{};

}  // namespace tesselog::usecases
