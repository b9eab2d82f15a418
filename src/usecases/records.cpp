// The record use cases. Each holds the workspace's write lock for its whole run,
// follow-up steps included.
#include "usecases/records.h"

#include <optional>

#include "goals/store.h"
#include "graph/model.h"
#include "graph/store.h"
#include "journal/draft.h"
#include "journal/parse.h"
#include "journal/store.h"
#include "storage/lock.h"
#include "storage/metrics.h"
#include "storage/store.h"
#include "topic_map/record_topic_map.h"
#include "usecases/follow_ups.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::usecases {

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

// Names a save links the record to follow the rule of names made by hand: its goal
// and the goal's section (see goals::check_record_goal_names) and its topics, each
// as given, before it is matched to anything stored.
Status check_names_made(const fs::path& root, const journal::Record& record) {
  if (record.goal) {
    if (auto ok = goals::check_record_goal_names(root, *record.goal); !ok) return ok;
  }
  for (const auto& topic : record.topics) {
    if (auto ok = graph::check_new_topic_name(topic); !ok) return ok;
  }
  return {};
}

// What a record write leaves for the follow-up steps: the record as a read would
// give it back, what its file held before, and the name it had when it moved.
struct Written {
  journal::Record stored;
  std::optional<goals::EarlierRecord> earlier;
  std::optional<std::string> moved_from;
};
using AfterSave = void (*)(const storage::WriteLock& lock, Written& written, const SaveOptions& options);

// The save of a record that both saves share, its follow-up steps given: the
// checks, the lock, the write (a move when the date changed), the follow-ups.
Result<journal::Record> save(const Workspace& ws, journal::Record record, const SaveOptions& options,
                             AfterSave after_save) {
  const fs::path& root = ws.root;
  // A record that cannot be written is refused before anything, the lock's file included.
  if (auto ok = journal::check_record_fields(record); !ok) return fail(ok.error());
  if (auto ok = check_names_made(root, record); !ok) return fail(ok.error());

  auto guard = lock(ws);

  if (text::is_blank(record.date)) record.date = clock::today();
  // An edit that changes the date moves the record to a file named for its new date:
  // the old file's date would otherwise win on the next read.
  std::optional<std::string> moved_from;
  std::optional<goals::EarlierRecord> earlier;
  if (!text::is_blank(record.filename) && journal::is_safe_record_name(record.filename) &&
      journal::parse_ymd(record.date)) {
    const auto name_date = journal::record_filename_date(record.filename);
    const fs::path old_path = record_path(root, record.filename, record.date);
    earlier = earlier_record(old_path, record.filename, name_date.value_or(record.date));
    if (name_date && *name_date != record.date && clock::parse_date(record.date)) {
      const auto ymd = journal::parse_ymd(record.date);
      const fs::path dir = journal::month_dir(root, ymd->year, ymd->month);
      moved_from = record.filename;
      record.filename = journal::unique_file_name(dir, record.date + record.filename.substr(10));
    }
  }

  auto saved = journal::write_record_file(root, record);
  if (!saved) {
    // A moved record's file has a name no file had: a write that failed after its
    // rename (the folder flush) leaves it behind, and with the old file kept it would
    // read as a second record.
    if (moved_from) (void)storage::remove_file(record_path(root, record.filename, record.date));
    return fail(saved.error());
  }
  if (moved_from) {
    const fs::path old_path = record_path(root, *moved_from, *moved_from);
    if (auto removed = storage::remove_file(old_path); !removed) {
      // Two files of one record would read as two records: keep the old one only.
      (void)storage::remove_file(record_path(root, saved->filename, saved->date));
      return fail(removed.error().code(), "移动日记文件失败: " + removed.error().detail);
    }
  }
  // Answer what the file now holds, as a read would give it back.
  Written written{std::move(*saved), std::move(earlier), std::move(moved_from)};
  if (auto back = journal::parse_record_markdown(journal::render_record_markdown(written.stored), written.stored.date,
                                                 written.stored.filename)) {
    back->topics = std::move(written.stored.topics);
    written.stored = std::move(*back);
  }

  after_save(guard, written, options);
  return std::move(written.stored);
}

// The page's save: every derived file follows; none of the steps fails the save,
// each runs whatever the one before did, and a failure is logged.
// The answer is the record as stored: topics whose entry could not be written are
// answered as the map still holds them.
void after_page_save(const storage::WriteLock& lock, Written& written, const SaveOptions& options) {
  const fs::path& root = lock.root();
  if (!after_record_saved(lock, written.stored, written.earlier, written.moved_from))
    written.stored.topics = topic_map::RecordTopicMap(root).topics_of(written.stored.filename);
  run_step("raise_metric", storage::raise_metric(lock, storage::Counter::Records));
  if (options.clear_draft) run_step("clear_draft", journal::clear_draft_file(lock));
}

// The debug bridge's save: the goal line, the graph and the counter, failures dropped.
void after_bridge_save(const storage::WriteLock& lock, Written& written, const SaveOptions&) {
  const fs::path& root = lock.root();
  (void)goals::append_record_to_goal(root, written.stored);
  (void)rebuild_recent_graph(lock);
  (void)storage::raise_metric(lock, storage::Counter::Records);
}

}  // namespace

Result<journal::Record> SaveRecord::operator()(const Workspace& ws, journal::Record record,
                                               const SaveOptions& options) const {
  return save(ws, std::move(record), options, after_page_save);
}

Result<journal::Record> SaveBridgeRecord::operator()(const Workspace& ws, journal::Record record) const {
  return save(ws, std::move(record), {}, after_bridge_save);
}

Status DeleteRecord::operator()(const Workspace& ws, std::string_view filename, const DeleteOptions& options) const {
  const fs::path& root = ws.root;
  // A name that cannot be a record file is refused before the lock's file is made.
  if (auto ok = journal::check_record_name(filename); !ok) return fail(ok.error());

  auto guard = lock(ws);
  // Read before removing: its own goal line is found from what its file held. A file
  // that no longer parses still left a line when it was saved; its name finds it.
  std::optional<goals::EarlierRecord> earlier;
  if (auto date = journal::record_filename_date(filename); date && journal::is_safe_record_name(filename)) {
    earlier = earlier_record(record_path(root, filename, *date), filename, *date);
    if (earlier && !earlier->goal_known && journal::title_from_filename(filename).empty()) earlier.reset();
  }
  if (auto removed = journal::delete_record_file(root, filename); !removed) return fail(removed.error());
  if (options.follow_ups == FollowUps::All) after_record_deleted(guard, std::string(filename), earlier);
  return {};
}

Status WriteDraft::operator()(const Workspace& ws, std::string_view content) const {
  auto guard = lock(ws);
  return journal::write_draft_text(guard, content);
}

Status ClearDraft::operator()(const Workspace& ws) const {
  auto guard = lock(ws);
  return journal::clear_draft_file(guard);
}

}  // namespace tesselog::usecases
