// The report commands: an AI report run (usecases/report_run.h) and the saving of
// an edited yearly report.
#include "commands/table.h"
#include "stats/report_files.h"
#include "usecases/report_run.h"
#include "usecases/reports.h"

namespace tesselog::commands {
namespace {

Result<Json> ai_generate_report(const Args& a, Context& ctx) {
  const auto root_text = a.required<std::string>("root");
  const auto kind = a.required<llm::ReportKind>("kind");
  const auto period = a.required<std::string>("period");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  usecases::Progress progress{ctx.emit, usecases::new_run_id("report_")};
  auto insight = usecases::generate_report(*ws, kind, period, progress);
  if (!insight) return fail(insight.error());
  return llm::to_json(*insight);
}

Result<Json> save_yearly_insight(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  const auto year = a.required<std::string>("year");
  const auto body = a.required<std::string>("body");
  auto ws = usecases::open_workspace(root_text);
  if (!ws) return fail(ws.error());
  auto saved = usecases::save_yearly_report(*ws, year, body);
  if (!saved) return fail(saved.error());
  return stats::yearly_summary_to_json(*saved);
}

}  // namespace

std::vector<Command> report_commands() {
  return {
      {"ai_generate_report", Mode::Remote, {"root", "kind", "period"}, ai_generate_report, usecases::generate_report},
      {"save_yearly_insight", Mode::Async, {"root", "year", "body"}, save_yearly_insight, usecases::save_yearly_report},
  };
}

}  // namespace tesselog::commands
