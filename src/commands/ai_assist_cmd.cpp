// The AI suggestion commands, each its run of usecases/ai_assist.h: each takes its
// arguments, runs its use case on the workspace and answers the reply as JSON.
#include "commands/table.h"
#include "graph/graph_text.h"
#include "journal/record.h"
#include "usecases/ai_assist.h"

namespace tesselog::commands {
namespace {

// Converts each item with llm::to_json and keeps the order; an empty list gives an empty JSON
// array.
template <class T>
Json array_answer(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(llm::to_json(i));
  return out;
}

// Copies plain strings into a JSON array, in order.
Json string_array(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(i);
  return out;
}

// Yields the workspace and draft as a tuple for the use case.
auto organize_args(const Args& a) {
  auto root = workspace_arg(a);
  auto draft = a.required<std::string>("draft");
  (void)a.required<journal::Ratings>("userRatings");
  return std::tuple{std::move(root), std::move(draft)};
}

Json organize_answer(const llm::OrganizeResult& reply) { return llm::to_json(reply); }

auto root_and_text(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("text")}; }

// The edges the run added are reduced to their ids, in order. New topics are answered as parallel
// id and name arrays.
Json extraction_answer(const usecases::ExtractionRun& run) {
  std::vector<std::string> edge_ids;
  for (const auto& e : run.added.edges) edge_ids.push_back(e.id);
  Json out = Json::object();
  out["graph"] = graph::graph_reply(run.graph);
  out["newTopicIds"] = string_array(run.added.topic_ids);
  out["newTopicNames"] = string_array(run.added.topic_names);
  out["newEdgeIds"] = string_array(edge_ids);
  // The count of failed chunks is passed through as the run reports it.
  out["failedChunks"] = run.failed_chunks;
  return out;
}

// A command whose only argument is `root`, answering its run's list of proposals.
template <class U>
Command listing(std::string name) {
  // Every listing is a Remote entry whose only argument is root, taken through root_only.
  return entry<U>(std::move(name), Mode::Remote, {"root"}, root_only, [](const auto& items) {
    return array_answer(items);
  });
}

}  // namespace

std::vector<Command> ai_assist_commands() {
  namespace u = usecases;
  // Every entry here is Mode::Remote, so each runs on the remote lane. The two topic suggestions
  // also take topicNodeId through root_and_topic, and extract_text_to_graph takes text.
  return {
      entry<u::OrganizeDraft>("ai_organize", Mode::Remote, {"root", "draft", "userRatings"}, organize_args,
                              organize_answer),
      listing<u::RecommendTopics>("ai_recommend_topics"),
      listing<u::ExtractKeyTopics>("ai_extract_key_topics"),
      entry<u::SuggestTopicRecords>("ai_suggest_topic_records", Mode::Remote, {"root", "topicNodeId"}, root_and_topic,
                                    [](const auto& items) { return array_answer(items); }),
      entry<u::SuggestTopicName>("ai_suggest_topic_name", Mode::Remote, {"root", "topicNodeId"}, root_and_topic,
                                 [](const auto& items) { return array_answer(items); }),
      listing<u::SuggestGoals>("ai_suggest_goals"),
      listing<u::ClassifyUncategorized>("ai_classify_uncategorized"),
      listing<u::ClassifyTopicsToGoals>("ai_classify_topics_to_goals"),
      entry<u::ExtractTextToGraph>("extract_text_to_graph", Mode::Remote, {"root", "text"}, root_and_text,
                                   extraction_answer),
  };
}

}  // namespace tesselog::commands
