// The goal use cases. Each holds the workspace's write lock for its whole run.
#include "usecases/goals.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "derived/views.h"
#include "goals/store.h"
#include "graph/goal_nodes.h"
#include "graph/history.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "journal/queries.h"
#include "storage/disk.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "usecases/follow_ups.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;

Error missing_goal(std::string_view name) {
  return Error(ErrorCode::NotFound, "目标「" + json::excerpt(name) + "」不存在");
}

bool file_exists(const fs::path& p) { return storage::disk_at(p).exists(p); }

struct GoalFile {
  fs::path path;
  std::string text;
};

// An existing goal's file and its text; a refused name, "目标「{name}」不存在", or the
// read error otherwise.
Result<GoalFile> open_goal_file(const fs::path& root, const std::string& name) {
  if (auto ok = goals::check_goal_name(name); !ok) return fail(ok.error());
  fs::path path = goals::goal_file_path(root, name);
  if (!file_exists(path)) return fail(missing_goal(name));
  auto text = goals::read_goal_text(path);
  if (!text) return fail(text.error());
  return GoalFile{std::move(path), std::move(*text)};
}

// A line of a goal file, without its line end ("\n" or "\r\n").
struct Span {
  std::size_t start, end;
};

std::vector<Span> line_spans(std::string_view text) {
  std::vector<Span> lines;
  // A byte-order mark before the first line stays where it is, outside the line.
  for (std::size_t start = text.size() - text::without_bom(text).size(); start < text.size();) {
    const auto nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (nl != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    lines.push_back({start, end});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The file with its first "# " line made `heading`, or `heading` on top when it has
// none. Every other byte stays as it was (line ends included).
std::string with_heading(std::string_view text, const std::string& heading) {
  for (const auto& l : line_spans(text)) {
    if (text.substr(l.start, l.end - l.start).starts_with("# ")) {
      return std::string(text.substr(0, l.start)).append(heading).append(text.substr(l.end));
    }
  }
  return heading + "\n" + std::string(text);
}

// The file after its progress line is set. The progress line the reader takes (the
// last ">" line holding a "|") is rewritten, earlier ones stay as they are; without
// one, an empty line and the progress line go after the first heading, or on top. A
// ">" line without a "|" is the user's quote, not a progress line, and is never
// replaced. Every other byte of the file stays as it was (line ends included).
std::string with_progress_line(std::string_view text, const std::string& progress_line) {
  const auto lines = line_spans(text);
  std::optional<std::size_t> progress;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto t = text::trim_start(text.substr(lines[i].start, lines[i].end - lines[i].start));
    if (t.starts_with('>') && t.find('|') != std::string_view::npos) progress = i;
  }
  std::string out;
  if (progress) {
    out.append(text.substr(0, lines[*progress].start)).append(progress_line).append(text.substr(lines[*progress].end));
    return out;
  }
  std::size_t insert = 0;  // a line index: the new lines go before it
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (text.substr(lines[i].start, lines[i].end - lines[i].start).starts_with('#')) {
      insert = i + 1;
      break;
    }
  }
  const std::size_t cut = insert < lines.size() ? lines[insert].start : text.size();
  out.append(text.substr(0, cut));
  if (!out.empty() && !out.ends_with('\n')) out.push_back('\n');
  out.append("\n").append(progress_line).append("\n").append(text.substr(cut));
  return out;
}

// Record files whose goal, before its first "/" and trimmed, is exactly `name`.
std::size_t count_records_naming(const fs::path& root, std::string_view name) {
  std::size_t n = 0;
  journal::for_each_month_entry(root, [&](const journal::MonthEntry& e) {
    const std::string file = e.path.filename().native();
    if (!file.ends_with(".md") || file.size() < 10 || !text::is_char_boundary(file, 10)) return;
    auto body = storage::read_text_if_exists(e.path);
    if (!body || !*body) return;
    auto record = journal::parse_record_markdown(**body, file.substr(0, 10), e.name);
    if (!record || !record->goal) return;
    const std::string_view goal = *record->goal;
    if (text::trim(goal.substr(0, goal.find('/'))) == name) ++n;
  });
  return n;
}

}  // namespace

Result<goals::Goal> CreateGoal::operator()(const Workspace& ws, const std::string& name, FollowUps follow_ups) const {
  const fs::path& root = ws.root;
  // Names are checked before the lock, so a refused call leaves the folder as it was.
  if (auto ok = goals::check_new_goal_name(name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  auto goal = graph::create_goal_with_node(root, name);
  if (!goal) return fail(goal.error());
  if (follow_ups == FollowUps::All) refresh_derived_views(guard, derived::DerivedChange::GoalCreated);
  return std::move(*goal);
}

Status UpdateGoalProgress::operator()(const Workspace& ws, const std::string& name, std::uint8_t progress) const {
  const fs::path& root = ws.root;
  if (auto ok = goals::check_goal_name(name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  auto file = open_goal_file(root, name);
  if (!file) return fail(file.error());

  const std::string line = "> " + std::to_string(progress) + "% | " + clock::today();
  if (auto w = storage::write_file_atomic(file->path, with_progress_line(file->text, line)); !w) {
    return fail(w.error().code(), "写入目标文件失败: " + w.error().text());
  }
  auto g = graph::load_graph(root);
  graph::ensure_goal_node(g, name, progress);
  if (auto saved = graph::save_graph(root, std::move(g)); !saved) return fail(saved.error());
  refresh_derived_views(guard, derived::DerivedChange::GoalProgress);
  return {};
}

Status RenameGoal::operator()(const Workspace& ws, const std::string& old_name, const std::string& new_name) const {
  const fs::path& root = ws.root;
  if (text::is_blank(new_name)) return fail(ErrorCode::InvalidArgument, "新目标名不能为空");
  if (auto ok = goals::check_goal_name(old_name); !ok) return fail(ok.error());
  if (auto ok = goals::check_new_goal_name(new_name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  const fs::path old_path = goals::goal_file_path(root, old_name);
  const fs::path new_path = goals::goal_file_path(root, new_name);
  if (!file_exists(old_path)) return fail(missing_goal(old_name));
  if (new_path != old_path && file_exists(new_path))
    return fail(ErrorCode::Conflict, "目标「" + json::excerpt(new_name) + "」已存在");

  // Every check that can refuse the rename runs before any file changes.
  const std::string node_name(text::trim(new_name));
  const std::string old_id = graph::goal_node_id(old_name);
  const std::string new_id = graph::goal_node_id(node_name);
  auto g = graph::load_graph(root);
  if (new_id != old_id) {
    const graph::Node* taken = graph::find_node(g, new_id);
    const auto* other = taken ? taken->as<graph::Node::Goal>() : nullptr;
    if (other && other->name != node_name) {
      return fail(ErrorCode::Conflict,
                  "新名「" + json::excerpt(node_name) + "」与现有目标「" + other->name + "」标识冲突，请换一个名字");
    }
  }
  auto text = goals::read_goal_text(old_path);
  if (!text) return fail(text.error());

  const std::string renamed = with_heading(*text, "# " + new_name);
  if (auto w = storage::write_file_atomic(new_path, renamed); !w) {
    return fail(w.error().code(), "写入新目标文件失败: " + w.error().text());
  }
  if (new_path != old_path) {
    (void)storage::remove_file(old_path);  // the goal already lives in its new file
  }

  // A goal whose node went missing gets one, as a progress update would.
  const auto current = goals::parse_goal_markdown(node_name, renamed);
  graph::Node* node = graph::find_node(g, old_id);
  auto* old_node = node ? node->as<graph::Node::Goal>() : nullptr;
  if (!old_node) {
    graph::ensure_goal_node(g, node_name, current.progress);
  } else if (new_id == old_id) {
    old_node->name = node_name;
  } else {
    const graph::Node::Goal copy = *old_node;
    graph::move_goal_node(g, copy, new_id, node_name);
  }
  if (auto saved = graph::save_graph(root, std::move(g)); !saved) return fail(saved.error());
  // The kept undo history follows, so that an undo acts on the renamed node.
  graph::carry_node_rename(guard, ws.state->histories, old_id, new_id);
  refresh_derived_views(guard, derived::DerivedChange::GoalRenamed);
  return {};
}

Status DeleteGoal::operator()(const Workspace& ws, const std::string& name) const {
  const fs::path& root = ws.root;
  if (auto ok = goals::check_goal_name(name); !ok) return fail(ok.error());
  auto guard = lock(ws);
  auto file = open_goal_file(root, name);
  if (!file) return fail(file.error());

  std::size_t n = 0;
  for (auto line : text::split_lines(file->text)) n += text::trim_start(line).starts_with("- ");
  n += count_records_naming(root, name);
  if (n > 0) {
    return fail(ErrorCode::Conflict, "目标「" + json::excerpt(name) + "」下还有 " + std::to_string(n) +
                                         " 条记录，无法删除。请先迁移或删除这些记录后再删除目标。");
  }
  auto removed = storage::remove_file(file->path);
  if (!removed || !*removed) {
    return fail(removed ? ErrorCode::NotFound : removed.error().code(), "删除目标文件失败: " +
                (removed ? std::error_code(ENOENT, std::generic_category()).message() : removed.error().detail));
  }
  refresh_derived_views(guard, derived::DerivedChange::GoalDeleted);
  return {};
}

}  // namespace tesselog::usecases
