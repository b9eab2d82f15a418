// Report file use cases: clearing a cached report, saving an edited yearly report,
// and storing the reports a model wrote.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "derived/views.h"
#include "llm/report.h"
#include "stats/report_files.h"
#include "storage/store.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// Removes the cached report of a kind and period (a missing one, or names that
// name no report file, is no error; the latter touches nothing).
inline constexpr struct ClearReportCache : Writing {
  Status operator()(const Workspace& ws, std::string_view kind, std::string_view period) const;
} clear_report_cache{};

// Stores the text of a yearly report as its cache file and answers it as read,
// refusing a text that does not read as one.
inline constexpr struct SaveYearlyReport : Writing {
  Result<stats::YearlySummary> operator()(const Workspace& ws, const std::string& year, const std::string& body) const;
} save_yearly_report{};

// The last step of a report run: the report file of a kind and period, rendered
// from the model's insight, written under the write lock. Fails with the path's
// or the write's own text.
inline constexpr struct StoreReport : Writing {
  Status operator()(const Workspace& ws, std::string_view kind, std::string_view period, std::string_view stats_json,
                    const llm::ReportInsight& insight) const;
} store_report{};

// A monthly or weekly report regenerated during a yearly run, written under the
// write lock; the texts are write_summary_cache's.
inline constexpr struct StoreRegeneratedReport : Writing {
  Status operator()(const Workspace& ws, std::string_view kind, std::string_view period, std::string_view stats_json,
                    const llm::ReportInsight& insight) const;
} store_regenerated_report{};

// File writes queued during a run and made at its end: the last text queued for a
// path wins, each path is written once, the first failure stops the batch, and
// the queued derived-view refreshes follow only when every write succeeded. Made
// under the workspace's write lock, which must outlive it.
class PendingWrites {
 public:
  explicit PendingWrites(const storage::WriteLock& lock, std::vector<derived::DerivedChange> changes = {})
      : lock_(lock), changes_(std::move(changes)) {}
  void push(const std::filesystem::path& path, std::string_view text);
  storage::StorageResult<void> flush();

 private:
  const storage::WriteLock& lock_;
  std::vector<std::pair<std::filesystem::path, std::string>> writes_;
  std::vector<derived::DerivedChange> changes_;
};

// Renders and writes one report file; takes no lock (the caller does). Fails with
// "创建 summary 目录失败: {e}" or "写入 summary 缓存失败: {e}".
Status write_summary_cache(const std::filesystem::path& root, std::string_view kind, std::string_view period,
                           std::string_view stats_json, const llm::ReportInsight& insight);

}  // namespace tesselog::usecases
