// The report commands: an AI report run (usecases/report_run.h) and the saving of
// an edited yearly report (usecases/reports.h).
#include "commands/table.h"
#include "stats/report_files.h"
#include "usecases/report_run.h"
#include "usecases/reports.h"

namespace tesselog::commands {
namespace {

// The run's progress events go to the page under a run id of their own.
auto report_args(const Args& a, Context& ctx) {
  auto root = workspace_arg(a);
  auto kind = a.required<llm::ReportKind>("kind");
  auto period = a.required<std::string>("period");
  return std::tuple{std::move(root), kind, std::move(period),
                    usecases::Progress{ctx.emit, usecases::new_run_id("report_")}};
}

Json insight_answer(const llm::ReportInsight& insight) { return llm::to_json(insight); }

auto yearly_args(const Args& a) {
  return std::tuple{workspace_arg(a), a.required<std::string>("year"), a.required<std::string>("body")};
}

Json summary_answer(const stats::YearlySummary& saved) { return stats::yearly_summary_to_json(saved); }

}  // namespace

std::vector<Command> report_commands() {
  namespace u = usecases;
  return {
      entry<u::GenerateReport>("ai_generate_report", Mode::Remote, {"root", "kind", "period"}, report_args,
                               insight_answer),
      entry<u::SaveYearlyReport>("save_yearly_insight", Mode::Async, {"root", "year", "body"}, yearly_args,
                                 summary_answer),
  };
}

}  // namespace tesselog::commands
