// The journal commands: saving, reading, listing and deleting records, the date
// tree, and the draft. Each is its use case: the record use cases
// (usecases/records.h), which hold the write lock and run the follow-up steps, and
// the reads (usecases/reads.h).
#include <cstdint>

#include "commands/table.h"
#include "journal/queries.h"
#include "journal/record.h"
#include "usecases/reads.h"
#include "usecases/records.h"

namespace tesselog::commands {
namespace {

// `skipClearDraft` is optional and defaults to false, so the draft is cleared unless the caller
// asks otherwise: no key gives clear_draft true, and {"skipClearDraft": true} gives clear_draft
// false.
auto save_record_args(const Args& a) {
  auto root = workspace_arg(a);
  auto record = a.required<journal::Record>("record");
  const bool keep_draft = a.optional<bool>("skipClearDraft").value_or(false);
  // The root comes first in the tuple so the entry can swap it for the opened workspace; the
  // record and options follow in the order SaveRecord takes them.
  return std::tuple{std::move(root), std::move(record), usecases::SaveOptions{.clear_draft = !keep_draft}};
}

auto root_and_filename(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("filename")}; }

auto root_and_content(const Args& a) { return std::tuple{workspace_arg(a), a.required<std::string>("content")}; }

Json record_answer(const journal::Record& r) { return journal::record_to_json_value(r); }

// Each record becomes one element, in the order the use case returned them; an empty day answers
// [].
Json records_answer(const std::vector<journal::Record>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(journal::record_to_json_value(r));
  return out;
}

// Summaries are shaped like records_answer, one element each, so a month without records answers
// [].
Json summaries_answer(const std::vector<journal::RecordSummary>& summaries) {
  Json out = Json::array();
  for (const auto& s : summaries) out.push_back(journal::record_summary_to_json_value(s));
  return out;
}

// The tree arrives as ready-made JSON text from record_tree_text and is passed through as raw
// JSON, not rebuilt value by value.
Json tree_answer(const std::vector<journal::RecordTreeYear>& years) {
  return json::raw_json(journal::record_tree_text(years));
}

// When there is no draft, the answer is null rather than an empty string.
Json draft_answer(const std::optional<std::string>& draft) { return json::or_null(draft); }

}  // namespace

// save_record lists skipClearDraft among its keys even though save_record_args treats it as
// optional.
std::vector<Command> journal_commands() {
  namespace u = usecases;
  return {
      entry<u::SaveRecord>("save_record", Mode::Async, {"root", "record", "skipClearDraft"}, save_record_args,
                           record_answer),
      entry<u::ReadRecord>("read_record", Mode::Async, {"root", "filename"}, root_and_filename, record_answer),
      entry<u::ListDayRecords>("list_records_by_date", Mode::Async, {"root", "date"}, root_and_date, records_answer),
      entry<u::ListMonthRecords>("list_records_by_month", Mode::Async, {"root", "year", "month"}, root_year_month,
                                 summaries_answer),
      entry<u::ReadRecordTree>("list_year_month_day_tree", Mode::Async, {"root"}, root_only, tree_answer),
      entry<u::ReadDraft>("read_draft", Mode::Async, {"root"}, root_only, draft_answer),
      entry<u::WriteDraft>("write_draft", Mode::Async, {"root", "content"}, root_and_content, null_answer),
      entry<u::DeleteRecord>("delete_record", Mode::Async, {"root", "filename"}, root_and_filename, null_answer),
      entry<u::ClearDraft>("clear_draft", Mode::Async, {"root"}, root_only, null_answer),
  };
}

}  // namespace tesselog::commands
