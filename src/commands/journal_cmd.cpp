// The journal commands: saving, reading, listing and deleting records, the date
// tree, and the draft. Only save_record and delete_record take the workspace's
// write lock; they hold it through their follow-up steps.
#include "commands/table.h"
#include "journal/draft.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/record_topics.h"
#include "storage/store.h"

namespace tesselog::commands {
namespace {

namespace fs = std::filesystem;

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
  if (auto w = journal::write_draft_text(*root, content); !w) return fail(w.error());
  return Json(nullptr);
}

Result<Json> clear_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = storage::resolve_workspace_root(root_text);
  if (!root) return fail(root.error());
  if (auto c = journal::clear_draft_file(*root); !c) return fail(c.error());
  return Json(nullptr);
}

}  // namespace

std::vector<Command> journal_commands() {
  return {
      {"read_record", Mode::Async, read_record},
      {"list_records_by_date", Mode::Async, list_records_by_date},
      {"list_records_by_month", Mode::Async, list_records_by_month},
      {"list_year_month_day_tree", Mode::Async, list_year_month_day_tree},
      {"read_draft", Mode::Async, read_draft},
      {"write_draft", Mode::Async, write_draft},
      {"clear_draft", Mode::Async, clear_draft},
  };
}

}  // namespace tesselog::commands
