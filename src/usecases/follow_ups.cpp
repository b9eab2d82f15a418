// The follow-up steps: each one's data file, in the order its use case runs them.
#include "usecases/follow_ups.h"

#include <algorithm>
#include <unordered_set>

#include "derived/rebuild.h"
#include "graph/store.h"
#include "pages/writer.h"
#include "stats/snapshot.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/names.h"

namespace tesselog::usecases {

namespace fs = std::filesystem;

void run_step(std::string_view step, const Status& result) {
  if (!result)
    log::get("tesselog_lib::storage::derived")->warn("[derived] {} failed (ignored): {}", step, result.error());
}

Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals) {
  // Only the entries of these records are wanted: keep no others in memory.
  std::unordered_set<std::string> names;
  for (const auto& r : records) names.insert(r.filename);
  const auto assigned =
      topic_map::RecordTopicMap(root).read_of([&](const std::string& name) { return names.contains(name); });
  return rebuild_graph_from_records(root, records, goals, assigned);
}

Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals,
                                                const topic_map::RecordTopics& assigned) {
  graph::Graph g = graph::load_graph(root);
  derived::rebuild_graph(g, records, goals, assigned);
  return graph::save_graph(root, std::move(g));
}

Status rebuild_recent_graph(const storage::WriteLock& lock) {
  const fs::path& root = lock.root();
  auto saved = rebuild_graph_from_records(root, derived::recent_records(root),
                                          goals::list_goal_files(root, goals::GoalDetail::Headers));
  if (!saved) return fail(saved.error());
  return {};
}

namespace {

void write_today_snapshot(const fs::path& root) {
  stats::write_stats_snapshot(root, clock::today(), goals::list_goal_files(root, goals::GoalDetail::Headers));
}

// The graph saved by a rebuild step, or the graph on disk when the step failed.
graph::Graph rebuilt_or_stored(const fs::path& root, Result<graph::Graph>& rebuilt) {
  run_step("rebuild_graph", rebuilt ? Status{} : fail(rebuilt.error()));
  return rebuilt ? std::move(*rebuilt) : graph::load_graph(root);
}

std::vector<std::string> record_names(const std::vector<journal::Record>& records) {
  std::vector<std::string> names;
  names.reserve(records.size());
  for (const auto& r : records) names.push_back(r.filename);
  return names;
}

// Applies the changes to the topic map and answers the entries of the records the
// graph is rebuilt from, as the file now holds them (when the write fails, as it
// still holds them).
topic_map::RecordTopics edit_topics_step(const fs::path& root, const topic_map::RecordTopics& changes,
                                       const std::vector<journal::Record>& records) {
  auto edit = topic_map::RecordTopicMap(root).edit_of(changes, record_names(records));
  if (edit.written || !edit.status) run_step("update_record_topics", edit.status);
  return std::move(edit.kept);
}

// The graph's node label of a record, as the rebuild gives it.
std::string record_label(const journal::Record& r) { return names::record_slug(r.filename).value_or(r.title); }

// The goal a record links to in the graph: the part of its goal before any "/".
std::optional<std::string_view> linked_goal(const journal::Record& r) {
  if (!r.goal) return std::nullopt;
  const std::string_view goal = *r.goal;
  return goal.substr(0, goal.find('/'));
}

// Whether the graph was last saved on today's local date, so that the window of
// records it was rebuilt from has not moved since: its `version` is the UTC time of
// that save ("YYYY-MM-DDTHH:MM:SS[.fraction]+00:00").
bool saved_today(std::string_view version) {
  const auto day = clock::parse_date(version.substr(0, 10));
  if (!day || version.size() < 19 || version[10] != 'T' || !version.ends_with("+00:00")) return false;
  const auto digits = [&](std::size_t from) {
    const int a = version[from] - '0', b = version[from + 1] - '0';
    return a >= 0 && a <= 9 && b >= 0 && b <= 9 ? a * 10 + b : -1;
  };
  const int h = digits(11), m = digits(14), sec = digits(17);
  if (h < 0 || m < 0 || sec < 0) return false;
  const clock::TimePoint saved =
      std::chrono::sys_days{*day} + std::chrono::hours{h} + std::chrono::minutes{m} + std::chrono::seconds{sec};
  return clock::local_civil_date(saved) == clock::local_civil_date(clock::now());
}

// Whether the graph is laid out as a rebuild lays it out, so that a rebuild from
// the same inputs gives it back unchanged: the topic nodes first, then one node per
// goal in the goals' order with their progress, then record nodes of the window's
// dates only; every edge with a topic at one end before every other edge (a rebuild
// keeps the former in place and appends the latter).
bool laid_out_as_rebuilt(const graph::Graph& g, const std::vector<goals::Goal>& goals) {
  const auto dates = derived::recent_dates(derived::kGraphWindowDays);
  std::unordered_set<std::string_view> window(dates.begin(), dates.end());
  std::unordered_set<std::string_view> topics;
  std::size_t at = 0;
  for (; at < g.nodes.size() && g.nodes[at].as<graph::Node::Topic>(); ++at) topics.insert(g.nodes[at].id());
  for (const auto& goal : goals) {
    const auto* node = at < g.nodes.size() ? g.nodes[at].as<graph::Node::Goal>() : nullptr;
    if (!node || node->name != goal.name || node->progress != goal.progress) return false;
    ++at;
  }
  for (; at < g.nodes.size(); ++at) {
    const auto* node = g.nodes[at].as<graph::Node::Record>();
    if (!node || !window.contains(node->date)) return false;
  }
  bool other_seen = false;
  for (const auto& e : g.edges) {
    const bool topic_edge = topics.contains(e.from) || topics.contains(e.to);
    if (topic_edge && other_seen) return false;
    other_seen = other_seen || !topic_edge;
  }
  return true;
}

// Whether a rebuild after this save would make the graph already on disk: the
// record is the one its file held (same file, read as a record), every field the
// graph shows of it (date, time, label, goal) is unchanged, its topics entry was
// left as it was, and the graph was saved today (its window has not moved since)
// and is laid out as a rebuild leaves it. Answers that graph then.
std::optional<graph::Graph> graph_unchanged_by_save(const fs::path& root, const journal::Record& record,
                                                    const std::optional<goals::EarlierRecord>& earlier,
                                                    const std::optional<std::string>& moved_from,
                                                    const topic_map::RecordTopicsEdit& topics,
                                                    const std::vector<goals::Goal>& goals) {
  if (!earlier || !earlier->goal_known || moved_from || topics.written || !topics.status) return std::nullopt;
  const journal::Record& was = earlier->record;
  if (was.filename != record.filename || was.date != record.date || was.time != record.time ||
      record_label(was) != record_label(record) || linked_goal(was) != linked_goal(record)) {
    return std::nullopt;
  }
  graph::Graph g = graph::load_graph(root);
  if (!saved_today(g.version) || !laid_out_as_rebuilt(g, goals)) return std::nullopt;
  return g;
}

}  // namespace

bool after_record_saved(const storage::WriteLock& lock, const journal::Record& record,
                        const std::optional<goals::EarlierRecord>& earlier,
                        const std::optional<std::string>& moved_from) {
  const fs::path& root = lock.root();
  topic_map::RecordTopics changes;
  if (moved_from && *moved_from != record.filename) changes[*moved_from] = {};
  changes[record.filename] = record.topics;
  // A save that leaves its entries as the map holds them (an edit that keeps its
  // topics) has nothing to write there: the map is searched, not read whole.
  const bool topics_held = topic_map::RecordTopicMap(root).holds(changes);
  topic_map::RecordTopicsEdit edit;
  std::optional<std::vector<journal::Record>> records;
  if (!topics_held) {
    // The graph follows a changed map: its records are read first, so that the edit
    // answers their entries.
    records = derived::recent_records(root);
    edit = topic_map::RecordTopicMap(root).edit_of(changes, record_names(*records));
    if (edit.written || !edit.status) run_step("update_record_topics", edit.status);
  }
  goals::GoalTexts goal_texts;
  run_step("place_record_in_goal", goals::place_record_in_goal(root, earlier, record, &goal_texts));

  const auto goals = goals::list_goal_files(root, goals::GoalDetail::Headers, &goal_texts);
  // An edit that changes nothing the graph shows leaves the graph as it is: the
  // window's records are not read again, nor the graph written.
  std::optional<graph::Graph> g = graph_unchanged_by_save(root, record, earlier, moved_from, edit, goals);
  if (!g) {
    if (!records) records = derived::recent_records(root);
    // The topic map's entries of the window's records, found without reading it whole.
    if (topics_held) edit.kept = topic_map::RecordTopicMap(root).named(record_names(*records));
    auto rebuilt = rebuild_graph_from_records(root, *records, goals, edit.kept);
    g = rebuilt_or_stored(root, rebuilt);
  }
  run_step("refresh_goals_index", pages::write_goals_index(root, goals));
  run_step("refresh_topics_index", pages::write_topics_index(root, *g));
  stats::write_stats_snapshot(root, clock::today(), goals);
  return topics_held || edit.status.has_value();
}

void after_record_deleted(const storage::WriteLock& lock, const std::string& filename,
                          const std::optional<goals::EarlierRecord>& earlier) {
  const fs::path& root = lock.root();
  const auto records = derived::recent_records(root);
  const auto topics = edit_topics_step(root, {{filename, {}}}, records);
  goals::GoalTexts goal_texts;
  if (earlier) {
    auto removed = goals::remove_record_from_goals(root, *earlier, &goal_texts);
    run_step("remove_record_from_goals", removed ? Status{} : fail(removed.error()));
  }
  const auto goals = goals::list_goal_files(root, goals::GoalDetail::Headers, &goal_texts);
  auto rebuilt = rebuild_graph_from_records(root, records, goals, topics);
  const graph::Graph g = rebuilt_or_stored(root, rebuilt);
  run_step("refresh_goals_index", pages::write_goals_index(root, goals));
  run_step("refresh_topics_index", pages::write_topics_index(root, g));
  run_step("refresh_topic_files", pages::write_topic_files(root, g, true));
}

void refresh_derived_views(const storage::WriteLock& lock, derived::DerivedChange kind) {
  const fs::path& root = lock.root();
  const auto rebuild = [&] { run_step("rebuild_graph", rebuild_recent_graph(lock)); };
  const auto goals_index = [&] { run_step("refresh_goals_index", pages::write_goals_index(root)); };
  const auto topics_index = [&] { run_step("refresh_topics_index", pages::write_topics_index(root)); };
  const auto topic_files = [&] { run_step("refresh_topic_files", pages::write_topic_files(root)); };
  switch (kind) {
    case derived::DerivedChange::Full:
      rebuild(), goals_index(), topics_index(), topic_files();
      write_today_snapshot(root);
      break;
    case derived::DerivedChange::RecordDeleted:
      rebuild(), goals_index(), topics_index(), topic_files();
      break;
    case derived::DerivedChange::GoalCreated:
    case derived::DerivedChange::GoalDeleted:
      goals_index(), rebuild();
      break;
    case derived::DerivedChange::GoalProgress:
    case derived::DerivedChange::GoalRenamed:
      goals_index();
      break;
    case derived::DerivedChange::TopicLinks:
    case derived::DerivedChange::TopicRenamed: {
      // One reading of the graph for both steps; a topic change alters only the
      // pages of the topics it touches, so only the pages whose text differs from
      // the file are written (a missing or stale page is written too).
      const graph::Graph g = graph::load_graph(root);
      run_step("refresh_topics_index", pages::write_topics_index(root, g));
      run_step("refresh_topic_files", pages::write_topic_files(root, g, true));
      break;
    }
  }
}

}  // namespace tesselog::usecases
