// The journal commands: saving, reading, listing and deleting records, the date
// tree, and the draft. The commands that change files call the record use cases
// (usecases/records.h), which hold the write lock and run the follow-up steps.
#include <cstdint>

#include "commands/replies.h"
#include "commands/table.h"
#include "journal/draft.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/store.h"
#include "usecases/reads.h"
#include "usecases/records.h"

namespace tesselog::commands {
namespace {

Result<Json> save_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto record = a.required<journal::Record>("record");
  const bool keep_draft = a.optional<bool>("skipClearDraft").value_or(false);
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto saved = usecases::save_record(*ws, std::move(record), {.clear_draft = !keep_draft});
  if (!saved) return fail(saved.error());
  return journal::record_to_json_value(*saved);
}

Result<Json> delete_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto filename = a.required<std::string>("filename");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::delete_record(*ws, filename));
}

Result<Json> read_record(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto filename = a.required<std::string>("filename");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto record = usecases::read_record(*ws, filename);
  if (!record) return fail(record.error());
  return journal::record_to_json_value(*record);
}

Result<Json> list_records_by_date(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto date = a.required<std::string>("date");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto records = usecases::list_day_records(*ws, date);
  if (!records) return fail(records.error());
  Json out = Json::array();
  for (const auto& r : *records) out.push_back(journal::record_to_json_value(r));
  return out;
}

Result<Json> list_records_by_month(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::int32_t>("year");
  const auto month = a.required<std::int32_t>("month");
  auto root = usecases::open_workspace(root_text);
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
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  return json::raw_json(journal::record_tree_text(journal::build_record_tree(*root)));
}

Result<Json> read_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());
  auto draft = journal::read_draft_text(*root);
  return json::or_null(draft);
}

Result<Json> write_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto content = a.required<std::string>("content");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::write_draft(*ws, content));
}

Result<Json> clear_draft(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  return null_or_fail(usecases::clear_draft(*ws));
}

}  // namespace

std::vector<Command> journal_commands() {
  return {
      {"save_record", Mode::Async, {"root", "record", "skipClearDraft"}, save_record, usecases::save_record},
      {"read_record", Mode::Async, {"root", "filename"}, read_record, usecases::read_record},
      {"list_records_by_date", Mode::Async, {"root", "date"}, list_records_by_date, usecases::list_day_records},
      {"list_records_by_month", Mode::Async, {"root", "year", "month"}, list_records_by_month},
      {"list_year_month_day_tree", Mode::Async, {"root"}, list_year_month_day_tree},
      {"read_draft", Mode::Async, {"root"}, read_draft},
      {"write_draft", Mode::Async, {"root", "content"}, write_draft, usecases::write_draft},
      {"delete_record", Mode::Async, {"root", "filename"}, delete_record, usecases::delete_record},
      {"clear_draft", Mode::Async, {"root"}, clear_draft, usecases::clear_draft},
  };
}

}  // namespace tesselog::commands
