// The goal commands: create, read, list, re-rate, rename and delete goals. The four
// that change files call the goal use cases (usecases/goals.h).
#include <algorithm>

#include "commands/replies.h"
#include "commands/table.h"
#include "goals/store.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "usecases/goals.h"
#include "util/json.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;

Result<Json> create_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto goal = usecases::create_goal(*ws, name);
  if (!goal) return fail(goal.error());
  return goals::goal_to_json(*goal);
}

Result<Json> read_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto goal = goals::read_goal_file(*root, name);
  if (!goal) return fail(goal.error());
  std::string out;
  out.reserve(goals::goal_json_size(*goal));
  json::TextWriter w(out, false);
  goals::write_goal(w, *goal);
  return json::raw_json(out);
}

Result<Json> list_goals(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  // Each goal written as it is read: the answer is never a tree. The answer's bytes
  // are written where the reply keeps them (no copy of the whole at the end), a goal
  // at a time through one piece of text used again. Their room is taken at once from
  // the goal files' sizes (an answer takes about three to four bytes per byte of
  // file; room not written is never touched), and grows, at least twofold, when a
  // goal would not fit.
  std::uint64_t file_bytes = 0;
  for (const auto& e : storage::disk().entries(goals::goals_dir(*root))) {
    storage::FileInfo info;
    if (!storage::disk().stat(goals::goals_dir(*root) / e.name, info) && info.kind == storage::EntryKind::File) {
      file_bytes += info.size;
    }
  }
  json::Json::binary_t::container_type bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file_bytes * 4 + 4096, std::uint64_t{1} << 30)));
  bytes.push_back('[');
  std::string piece;
  goals::for_each_goal_file(*root, goals::GoalDetail::Full, [&](goals::Goal&& g) {
    piece.clear();
    if (bytes.size() > 1) piece.push_back(',');
    json::TextWriter w(piece, false);
    goals::write_goal(w, g);
    if (const auto need = bytes.size() + piece.size() + 1; need > bytes.capacity()) {
      bytes.reserve(std::max(need, 2 * bytes.capacity()));
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(piece.data());
    bytes.insert(bytes.end(), data, data + piece.size());  // same-typed pointers: copied as one block
  });
  bytes.push_back(']');
  return json::raw_json(std::move(bytes));
}

Result<Json> update_goal_progress(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  const auto progress = a.required<std::uint8_t>("progress");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::update_goal_progress(*ws, name, progress));
}

Result<Json> rename_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto old_name = a.required<std::string>("oldName");
  const auto new_name = a.required<std::string>("newName");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::rename_goal(*ws, old_name, new_name));
}

Result<Json> delete_goal(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto name = a.required<std::string>("name");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::delete_goal(*ws, name));
}

}  // namespace

std::vector<Command> goals_commands() {
  return {
      {"list_goals", Mode::Async, {"root"}, list_goals},
      {"read_goal", Mode::Async, {"root", "name"}, read_goal},
      {"create_goal", Mode::Async, {"root", "name"}, create_goal, usecases::create_goal},
      {"delete_goal", Mode::Async, {"root", "name"}, delete_goal, usecases::delete_goal},
      {"rename_goal", Mode::Async, {"root", "oldName", "newName"}, rename_goal, usecases::rename_goal},
      {"update_goal_progress", Mode::Async, {"root", "name", "progress"}, update_goal_progress,
       usecases::update_goal_progress},
  };
}

}  // namespace tesselog::commands
