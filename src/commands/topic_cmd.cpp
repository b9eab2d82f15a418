// The board and topic commands: the topic and goal boards, and the topic changes,
// which call the topic use cases (usecases/topics.h).
#include "commands/replies.h"
#include "commands/table.h"
#include "derived/boards.h"
#include "graph/graph_text.h"
#include "storage/store.h"
#include "usecases/topics.h"
#include "util/json.h"

namespace tesselog::commands {
namespace {

Result<Json> get_topic_board(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  return json::raw_json(derived::topic_board_text(derived::build_topic_board(*root)));
}

Result<Json> get_goal_board(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  auto board = derived::build_goal_board(*root);
  if (!board) return fail(board.error());
  return json::raw_json(derived::goal_board_text(*board));
}

Result<Json> create_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::create_topic(*ws, name));
}

Result<Json> rename_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto old_name = a.required<std::string>("oldName");
  const auto new_name = a.required<std::string>("newName");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto renamed = usecases::rename_topic(*ws, old_name, new_name);
  if (!renamed) return fail(renamed.error());
  Json reply{{"graph", graph::graph_reply(renamed->graph)}, {"merged", renamed->merged}};
  if (renamed->merged) reply["mergedInto"] = renamed->merged_into;
  return reply;
}

Result<Json> delete_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto id = a.required<std::string>("topicNodeId");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::delete_topic(*ws, id));
}

Result<Json> delete_empty_topics(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto ids = a.required<std::vector<std::string>>("topicNodeIds");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto done = usecases::delete_empty_topics(*ws, ids);
  if (!done) return fail(done.error());
  return Json{{"graph", graph::graph_reply(done->graph)}, {"deleted", done->deleted}};
}

Result<Json> link_records_to_topic(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_name = a.required<std::string>("topicName");
  const auto filenames = a.required<std::vector<std::string>>("filenames");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::link_records_to_topic(*ws, topic_name, filenames));
}

Result<Json> link_topic_to_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  const auto goal_name = a.required<std::string>("goalName");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::link_topic_to_goal(*ws, topic_id, goal_name));
}

Result<Json> unlink_topic_from_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto topic_id = a.required<std::string>("topicNodeId");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return graph_or_fail(usecases::unlink_topic_from_goal(*ws, topic_id));
}

}  // namespace

std::vector<Command> topic_commands() {
  return {
      {"get_topic_board", Mode::Async, {"root"}, get_topic_board},
      {"get_goal_board", Mode::Async, {"root"}, get_goal_board},
      {"create_topic", Mode::Async, {"root", "name"}, create_topic, usecases::create_topic},
      {"rename_topic", Mode::Async, {"root", "oldName", "newName"}, rename_topic, usecases::rename_topic},
      {"delete_topic", Mode::Async, {"root", "topicNodeId"}, delete_topic, usecases::delete_topic},
      {"delete_empty_topics", Mode::Async, {"root", "topicNodeIds"}, delete_empty_topics,
       usecases::delete_empty_topics},
      {"link_records_to_topic", Mode::Async, {"root", "topicName", "filenames"}, link_records_to_topic,
       usecases::link_records_to_topic},
      {"link_topic_to_goal", Mode::Async, {"root", "topicNodeId", "goalName"}, link_topic_to_goal,
       usecases::link_topic_to_goal},
      {"unlink_topic_from_goal", Mode::Async, {"root", "topicNodeId"}, unlink_topic_from_goal,
       usecases::unlink_topic_from_goal},
  };
}

}  // namespace tesselog::commands
