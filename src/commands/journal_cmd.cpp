// The journal commands: saving, reading, listing and deleting records, the date
// tree, and the draft. The commands that change files (save_record, delete_record
// and the two draft writers) hold the workspace's write lock for their whole run,
// follow-up steps included.
#include "commands/journal_cmd.h"

#include "commands/table.h"
#include "derived/views.h"
#include "goals/store.h"
#include "journal/draft.h"
#include "journal/parse.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "stats/metrics.h"
#include "stats/snapshot.h"
#include "storage/lock.h"
#include "storage/record_topics.h"
#include "storage/store.h"
#include "util/clock.h"

namespace tesselog::commands {

Status sync_after_record_save(const std::filesystem::path& root) { return derived::rebuild_recent_graph(root); }

namespace {

namespace fs = std::filesystem;

Result<Json> save_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto record = a.required<journal::Record>("record");
  const bool keep_draft = a.optional<bool>("skipClearDraft").value_or(false);
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());

  auto guard = storage::lock_workspace(*root);
  auto saved = journal::write_record_file(*root, record);
  if (!saved) return fail(saved.error());
  record.date = saved->date;
  record.filename = saved->filename;

  // Follow-up steps keep derived data in step; none of them fails the save, and
  // each runs whatever the one before did.
  (void)storage::update_record_topics(*root, record.filename, record.topics);
  (void)goals::place_record_in_goal(*root, record);
  (void)sync_after_record_save(*root);
  (void)derived::write_goals_index(*root);
  (void)derived::write_topics_index(*root);
  stats::write_stats_snapshot(*root, clock::today(), goals::list_goal_files(*root));
  (void)stats::raise_metric(*root, stats::Counter::Records);
  if (!keep_draft) (void)journal::clear_draft_file(*root);
  return journal::record_to_json_value(record);
}

Result<Json> delete_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto filename = a.required<std::string>("filename");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());

  auto guard = storage::lock_workspace(*root);
  // Read before removing: its goal lines are found by its date and title. A file that
  // no longer parses still left lines when it was saved; its name alone finds them.
  auto record = journal::read_record_by_name(*root, filename);
  if (!record && !journal::title_from_filename(filename).empty()) {
    journal::Record named;
    named.date = filename.substr(0, 10);
    named.filename = filename;
    record = std::move(named);
  }
  if (auto removed = journal::delete_record_file(*root, filename); !removed) return fail(removed.error());

  auto topics = storage::read_record_topics(*root);
  if (topics.erase(filename) > 0) (void)storage::write_record_topics(*root, topics);
  // Its goal lines go too, or the goal could never be deleted.
  if (record) (void)goals::remove_record_from_goals(*root, *record);
  derived::refresh_derived_views(*root, derived::DerivedChange::RecordDeleted);
  return Json(nullptr);
}

Result<Json> read_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto filename = a.required<std::string>("filename");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto record = journal::read_record_by_name(*root, filename);
  if (!record) return fail(record.error());
  // The editor sends these topics back when it saves an edit, and the save replaces
  // the stored assignment with them: answer what is stored, not an empty list.
  const auto topics = storage::read_record_topics(*root);
  if (auto it = topics.find(filename); it != topics.end()) record->topics = it->second;
  return journal::record_to_json_value(*record);
}

Result<Json> list_records_by_date(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto date = a.required<std::string>("date");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto records = journal::read_day_records(*root, date);
  if (!records) return fail(records.error());
  Json out = Json::array();
  for (const auto& r : *records) out.push_back(journal::record_to_json_value(r));
  return out;
}

Result<Json> list_records_by_month(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::int32_t>("year");
  const auto month = a.required<std::int32_t>("month");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  Json out = Json::array();
  if (month < 0) return out;  // no month folder can be named by a negative number
  for (const auto& s : journal::list_month_records(*root, year, static_cast<std::uint32_t>(month))) {
    out.push_back(journal::record_summary_to_json_value(s));
  }
  return out;
}

Result<Json> list_year_month_day_tree(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  return journal::record_tree_to_json_value(journal::build_record_tree(*root));
}

Result<Json> read_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto draft = journal::read_draft_text(*root);
  return draft ? Json(*draft) : Json(nullptr);
}

Result<Json> write_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto content = a.required<std::string>("content");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  if (auto w = journal::write_draft_text(*root, content); !w) return fail(w.error());
  return Json(nullptr);
}

Result<Json> clear_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  auto guard = storage::lock_workspace(*root);
  if (auto c = journal::clear_draft_file(*root); !c) return fail(c.error());
  return Json(nullptr);
}

}  // namespace

std::vector<Command> journal_commands() {
  return {
      {"save_record", Mode::Async, save_record},
      {"read_record", Mode::Async, read_record},
      {"list_records_by_date", Mode::Async, list_records_by_date},
      {"list_records_by_month", Mode::Async, list_records_by_month},
      {"list_year_month_day_tree", Mode::Async, list_year_month_day_tree},
      {"read_draft", Mode::Async, read_draft},
      {"write_draft", Mode::Async, write_draft},
      {"delete_record", Mode::Async, delete_record},
      {"clear_draft", Mode::Async, clear_draft},
  };
}

}  // namespace tesselog::commands
