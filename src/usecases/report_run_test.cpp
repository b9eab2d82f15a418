#include "usecases/report_run.h"

#include <gtest/gtest.h>

#include "journal/record.h"
#include "llm/cancel.h"
#include "storage/memory_disk.h"
#include "support/fake_provider.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using llm::ReportKind;

// A workspace in memory whose AI reports are switched off, with one record in
// February 2025 (so a yearly run of 2025 regenerates that month first).
class ReportRunFailures : public ::testing::Test {
 protected:
  ReportRunFailures() {
    (void)mem_.make_folders(root_);
    mem_.put(root_ / ".system" / "config.toml", "[ai]\nenableReportAi = false\n");
    journal::Record r;
    r.date = "2025-02-04";
    r.time = "09:00";
    r.title = "周报";
    r.content = "内容";
    mem_.put(root_ / "2025" / "02" / "2025-02-04-周报.md", journal::render_record_markdown(r));
  }

  Result<llm::ReportInsight> run(ReportKind kind, const std::string& period, const std::string& run_id = "report_t") {
    Progress progress{{}, run_id};
    auto ws = open_workspace(root_.string(), mem_);
    if (!ws) return fail(ws.error());
    return generate_report(*ws, kind, period, progress);
  }

  const fs::path root_ = "/memory-report";
  storage::MemoryDisk mem_;
  storage::DiskScope use_{mem_};
  testing::FakeEnv env_;
};

// The run's failures keep the kind of their cause (the model's, the period's), with
// the texts the page shows; none leaves a report file.
TEST_F(ReportRunFailures, EachFailureKeepsTheKindOfItsCause) {
  const std::string off = "「AI 报告」未启用（设置 → AI 行为 → 关闭了 enable_report_ai）";
  const struct {
    ReportKind kind;
    std::string period;
    ErrorCode code;
    std::string text;
  } cases[] = {
      {ReportKind::Daily, "2025-02-04", ErrorCode::Disabled, "AI 报告生成失败: " + off},
      {ReportKind::Monthly, "2025-2", ErrorCode::InvalidArgument, "月报周期格式应为 YYYY-MM: 2025-2"},
      {ReportKind::Yearly, "two", ErrorCode::InvalidArgument, "年报周期格式应为 YYYY: two"},
      {ReportKind::Yearly, "2025", ErrorCode::Disabled, "AI 月报生成失败: " + off},
      {ReportKind::Yearly, "2024", ErrorCode::Disabled, "AI 年报生成失败: " + off},
  };
  for (const auto& c : cases) {
    auto insight = run(c.kind, c.period);
    ASSERT_FALSE(insight) << c.period;
    EXPECT_EQ(insight.error(), Error(c.code, c.text)) << c.period << ": " << error_code_name(insight.error().code);
  }
  EXPECT_TRUE(mem_.files(root_ / "summary").empty());
}

TEST_F(ReportRunFailures, ACancelledRunIsCancelledAndForgetsItsId) {
  llm::cancelled_runs()->insert("report_cancelled");
  auto insight = run(ReportKind::Daily, "2025-02-04", "report_cancelled");
  ASSERT_FALSE(insight);
  EXPECT_EQ(insight.error(), Error(ErrorCode::Cancelled, "AI 报告生成已取消"));
  EXPECT_FALSE(llm::is_run_cancelled("report_cancelled"));
}

}  // namespace
}  // namespace tesselog::usecases
