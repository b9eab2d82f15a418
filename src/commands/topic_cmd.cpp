// The board and topic commands: the topic and goal boards (usecases/reads.h), and
// the topic changes, each its topic use case (usecases/topics.h).
#include "commands/table.h"
#include "derived/boards.h"
#include "graph/graph_text.h"
#include "usecases/reads.h"
#include "usecases/topics.h"
#include "util/json.h"

namespace tesselog::commands {
namespace {

// The boards are rendered as text and wrapped with json::raw_json, not built up as JSON fields.
Json topic_board_answer(const derived::TopicBoardData& board) {
  return json::raw_json(derived::topic_board_text(board));
}

Json goal_board_answer(const derived::GoalBoardData& board) { return json::raw_json(derived::goal_board_text(board)); }

// The commands that change topics answer the resulting graph through graph::graph_reply.
Json topic_graph_answer(const graph::Graph& g) { return graph::graph_reply(g); }

// The reply always has graph and merged. mergedInto is added only when merged is true, so a reader
// must check merged before relying on it.
Json renamed_answer(const usecases::TopicRenamed& renamed) {
  Json reply{{"graph", graph::graph_reply(renamed.graph)}, {"merged", renamed.merged}};
  if (renamed.merged) reply["mergedInto"] = renamed.merged_into;
  return reply;
}

// Answers the graph after the deletion together with the use case's deleted value.
Json deleted_answer(const usecases::TopicsDeleted& done) {
  return Json{{"graph", graph::graph_reply(done.graph)}, {"deleted", done.deleted}};
}

// Each argument reader returns a tuple whose order follows the argument names of its entry, with
// the workspace first.
auto root_and_topics(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::vector<std::string>>("topicNodeIds")};
}

// This names the topic by its name and the records by a list of filenames, while most other topic
// changes name the topic by node id.
auto link_records_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("topicName"),
                    a.required<std::vector<std::string>>("filenames")};
}

// The topic is named by node id and the goal by name.
auto link_goal_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("topicNodeId"), a.required<std::string>("goalName")};
}

}  // namespace

std::vector<Command> topic_commands() {
  namespace u = usecases;
  // Each entry joins a use case type to its command name, mode, argument names, an argument reader
  // and an answer function that shapes the use case's result. unlink_topic_from_goal needs only
  // the node id, so it reuses root_and_topic.
  return {
      entry<u::ReadTopicBoard>("get_topic_board", Mode::Async, {"root"}, root_only, topic_board_answer),
      entry<u::ReadGoalBoard>("get_goal_board", Mode::Async, {"root"}, root_only, goal_board_answer),
      entry<u::CreateTopic>("create_topic", Mode::Async, {"root", "name"}, root_and_name, topic_graph_answer),
      entry<u::RenameTopic>("rename_topic", Mode::Async, {"root", "oldName", "newName"}, rename_args, renamed_answer),
      entry<u::DeleteTopic>("delete_topic", Mode::Async, {"root", "topicNodeId"}, root_and_topic, topic_graph_answer),
      entry<u::DeleteEmptyTopics>("delete_empty_topics", Mode::Async, {"root", "topicNodeIds"}, root_and_topics,
                                  deleted_answer),
      entry<u::LinkRecordsToTopic>("link_records_to_topic", Mode::Async, {"root", "topicName", "filenames"},
                                   link_records_args, topic_graph_answer),
      entry<u::LinkTopicToGoal>("link_topic_to_goal", Mode::Async, {"root", "topicNodeId", "goalName"},
                                link_goal_args, topic_graph_answer),
      entry<u::UnlinkTopicFromGoal>("unlink_topic_from_goal", Mode::Async, {"root", "topicNodeId"}, root_and_topic,
                                    topic_graph_answer),
  };
}

}  // namespace tesselog::commands
