// The journal commands: saving, reading, listing and deleting records, the date
// tree, and the draft. The commands that change files (save_record, delete_record
// and the two draft writers) hold the workspace's write lock for their whole run,
// follow-up steps included.
#include "commands/journal_cmd.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "commands/table.h"
#include "derived/views.h"
#include "goals/store.h"
#include "journal/draft.h"
#include "journal/parse.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/metrics.h"
#include "storage/lock.h"
#include "storage/record_topics.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::commands {

Status sync_after_record_save(const std::filesystem::path& root) { return derived::rebuild_recent_graph(root); }

namespace {

std::mutex hooks_mutex;
SaveRecordHooks save_hooks;

void run_hook(std::function<void(const journal::Record&)> SaveRecordHooks::*which, const journal::Record& record) {
  std::function<void(const journal::Record&)> hook;
  {
    std::lock_guard lock(hooks_mutex);
    hook = save_hooks.*which;
  }
  if (hook) hook(record);
}

}  // namespace

void set_save_record_hooks_for_testing(SaveRecordHooks hooks) {
  std::lock_guard lock(hooks_mutex);
  save_hooks = std::move(hooks);
}

namespace {

namespace fs = std::filesystem;

// The record a file held before a save or delete changes it: as it reads, or only
// its name and the date of its name when it no longer reads as a record; absent
// when there is no such file.
std::optional<goals::EarlierRecord> earlier_record(const fs::path& path, std::string_view filename,
                                                   std::string_view date) {
  auto text = storage::read_text_if_exists(path);
  if (text && !*text) return std::nullopt;
  if (text) {
    if (auto record = journal::parse_record_markdown(**text, date, filename)) return goals::EarlierRecord{*record, true};
  }
  journal::Record named;
  named.date = std::string(date);
  named.filename = std::string(filename);
  named.title = journal::title_from_filename(filename);
  return goals::EarlierRecord{std::move(named), false};
}

// The file of a record name: dated names live in the month folder of their date,
// others in the month folder of the record's date.
fs::path record_path(const fs::path& root, std::string_view filename, std::string_view date) {
  auto ymd = journal::parse_ymd(journal::record_filename_date(filename).value_or(std::string(date)));
  return journal::month_dir(root, ymd->year, ymd->month) / std::string(filename);
}

Result<Json> save_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto record = a.required<journal::Record>("record");
  const bool keep_draft = a.optional<bool>("skipClearDraft").value_or(false);
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  // A record that cannot be written is refused before anything, the lock's file included.
  if (auto ok = journal::check_record_fields(record); !ok) return fail(ok.error());

  run_hook(&SaveRecordHooks::before_lock, record);
  auto guard = storage::lock_workspace(*root);
  run_hook(&SaveRecordHooks::locked, record);

  if (text::is_blank(record.date)) record.date = clock::today();
  // An edit that changes the date moves the record to a file named for its new date:
  // the old file's date would otherwise win on the next read.
  std::optional<std::string> moved_from;
  std::optional<goals::EarlierRecord> earlier;
  if (!text::is_blank(record.filename) && journal::is_safe_record_name(record.filename) &&
      journal::parse_ymd(record.date)) {
    const auto name_date = journal::record_filename_date(record.filename);
    const fs::path old_path = record_path(*root, record.filename, record.date);
    earlier = earlier_record(old_path, record.filename, name_date.value_or(record.date));
    if (name_date && *name_date != record.date && clock::parse_date(record.date)) {
      const auto ymd = journal::parse_ymd(record.date);
      const fs::path dir = journal::month_dir(*root, ymd->year, ymd->month);
      moved_from = record.filename;
      record.filename = journal::unique_file_name(dir, record.date + record.filename.substr(10));
    }
  }

  auto saved = journal::write_record_file(*root, record);
  if (!saved) return fail(saved.error());
  if (moved_from) {
    const fs::path old_path = record_path(*root, *moved_from, *moved_from);
    if (auto removed = storage::remove_file(old_path); !removed) {
      // Two files of one record would read as two records: keep the old one only.
      (void)storage::remove_file(record_path(*root, saved->filename, saved->date));
      return fail("移动日记文件失败: " + removed.error().detail);
    }
  }
  // Answer what the file now holds, as a read would give it back.
  journal::Record stored = std::move(*saved);
  if (auto back = journal::parse_record_markdown(journal::render_record_markdown(stored), stored.date, stored.filename)) {
    back->topics = std::move(stored.topics);
    stored = std::move(*back);
  }

  // Follow-up steps keep derived data in step; none of them fails the save, each
  // runs whatever the one before did, and a failure is logged.
  derived::after_record_saved(*root, stored, earlier, moved_from);
  derived::run_step("raise_metric", storage::raise_metric(*root, storage::Counter::Records));
  if (!keep_draft) derived::run_step("clear_draft", journal::clear_draft_file(*root));
  run_hook(&SaveRecordHooks::done, record);
  return journal::record_to_json_value(stored);
}

Result<Json> delete_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto filename = a.required<std::string>("filename");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  // A name that cannot be a record file is refused before the lock's file is made.
  if (auto ok = journal::check_record_name(filename); !ok) return fail(ok.error());

  auto guard = storage::lock_workspace(*root);
  // Read before removing: its own goal line is found from what its file held. A file
  // that no longer parses still left a line when it was saved; its name finds it.
  std::optional<goals::EarlierRecord> earlier;
  if (auto date = journal::record_filename_date(filename); date && journal::is_safe_record_name(filename)) {
    earlier = earlier_record(record_path(*root, filename, *date), filename, *date);
    if (earlier && !earlier->goal_known && journal::title_from_filename(filename).empty()) earlier.reset();
  }
  if (auto removed = journal::delete_record_file(*root, filename); !removed) return fail(removed.error());
  derived::after_record_deleted(*root, filename, earlier);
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
  record->topics = storage::read_topics_of_record(*root, filename);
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
  return json::or_null(draft);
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
      {"save_record", Mode::Async, save_record, Writes::Workspace},
      {"read_record", Mode::Async, read_record, Writes::No},
      {"list_records_by_date", Mode::Async, list_records_by_date, Writes::No},
      {"list_records_by_month", Mode::Async, list_records_by_month, Writes::No},
      {"list_year_month_day_tree", Mode::Async, list_year_month_day_tree, Writes::No},
      {"read_draft", Mode::Async, read_draft, Writes::No},
      {"write_draft", Mode::Async, write_draft, Writes::Workspace},
      {"delete_record", Mode::Async, delete_record, Writes::Workspace},
      {"clear_draft", Mode::Async, clear_draft, Writes::Workspace},
  };
}

}  // namespace tesselog::commands
