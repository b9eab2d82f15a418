// The AI suggestion commands, over the runs of usecases/ai_assist.h: each takes its
// arguments, runs its use case on the workspace and answers the reply as JSON.
#include "commands/table.h"
#include "graph/graph_text.h"
#include "journal/record.h"
#include "usecases/ai_assist.h"

namespace tesselog::commands {
namespace {

template <class T>
Result<Json> array_of(const Result<std::vector<T>>& items) {
  if (!items) return fail(items.error());
  Json out = Json::array();
  for (const auto& i : *items) out.push_back(llm::to_json(i));
  return out;
}

Json string_array(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(i);
  return out;
}

Result<Json> ai_organize(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto draft = a.required<std::string>("draft");
  (void)a.required<journal::Ratings>("userRatings");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto reply = usecases::organize_draft(*ws, draft);
  if (!reply) return fail(reply.error());
  return llm::to_json(*reply);
}

Result<Json> ai_suggest_topic_records(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return array_of(usecases::suggest_topic_records(*ws, topic_id));
}

Result<Json> ai_suggest_topic_name(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return array_of(usecases::suggest_topic_name(*ws, topic_id));
}

Result<Json> extract_graph(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto text = a.required<std::string>("text");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto run = usecases::extract_text_to_graph(*ws, text);
  if (!run) return fail(run.error());
  std::vector<std::string> edge_ids;
  for (const auto& e : run->added.edges) edge_ids.push_back(e.id);
  Json out = Json::object();
  out["graph"] = graph::graph_reply(run->graph);
  out["newTopicIds"] = string_array(run->added.topic_ids);
  out["newTopicNames"] = string_array(run->added.topic_names);
  out["newEdgeIds"] = string_array(edge_ids);
  out["failedChunks"] = run->failed_chunks;
  return out;
}

// A command whose only argument is `root`, answering its run's list of proposals.
template <const auto& run>
Result<Json> listing(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return array_of(run(*ws));
}

}  // namespace

std::vector<Command> ai_assist_commands() {
  namespace u = usecases;
  return {
      {"ai_organize", Mode::Remote, {"root", "draft", "userRatings"}, ai_organize, u::organize_draft},
      {"ai_recommend_topics", Mode::Remote, {"root"}, listing<u::recommend_topics>, u::recommend_topics},
      {"ai_extract_key_topics", Mode::Remote, {"root"}, listing<u::extract_key_topics>, u::extract_key_topics},
      {"ai_suggest_topic_records",
       Mode::Remote,
       {"root", "topicNodeId"},
       ai_suggest_topic_records,
       u::suggest_topic_records},
      {"ai_suggest_topic_name", Mode::Remote, {"root", "topicNodeId"}, ai_suggest_topic_name, u::suggest_topic_name},
      {"ai_suggest_goals", Mode::Remote, {"root"}, listing<u::suggest_goals>, u::suggest_goals},
      {"ai_classify_uncategorized",
       Mode::Remote,
       {"root"},
       listing<u::classify_uncategorized>,
       u::classify_uncategorized},
      {"ai_classify_topics_to_goals",
       Mode::Remote,
       {"root"},
       listing<u::classify_topics_to_goals>,
       u::classify_topics_to_goals},
      {"extract_text_to_graph", Mode::Remote, {"root", "text"}, extract_graph, u::extract_text_to_graph},
  };
}

}  // namespace tesselog::commands
