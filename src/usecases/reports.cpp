// The report file use cases. Each holds the workspace's write lock while it changes files.
#include "usecases/reports.h"

#include <algorithm>

#include "storage/lock.h"
#include "storage/store.h"
#include "usecases/follow_ups.h"
#include "util/json.h"

namespace tesselog::usecases {

// Only names that stat::is_report_name accepts get past here, and the lock is taken only after
// that check, so a refused name never creates the lock's file.
Status ClearReportCache::operator()(const Workspace& ws, std::string_view kind, std::string_view period) const {
  // A kind or period that names no report file has nothing to clear: the answer is
  // the same, and the folder is not touched (not even the lock's file).
  if (!stats::is_report_name(kind, period)) return {};
  auto guard = lock(ws);
  return stats::clear_summary_cache(ws.root, kind, period);
}

// Both checks run before the lock. A body that does not parse as a yearly summary is refused, and
// so is a year that summary_cache_path cannot turn into a path. Neither case writes anything.
Result<stats::YearlySummary> SaveYearlyReport::operator()(const Workspace& ws, const std::string& year,
                                                          const std::string& body) const {
  auto summary = stats::parse_yearly_summary_markdown(body);
  if (!summary) return fail(ErrorCode::InvalidArgument, "年报内容格式不正确，无法保存");
  auto path = storage::summary_cache_path(ws.root, "yearly", year);
  if (!path) return fail(ErrorCode::InvalidArgument, "年报年份不能作为文件名: " + json::excerpt(year));

  // The lock is held across both making the folder and the atomic write.
  auto guard = lock(ws);
  if (auto made = storage::make_folders(path->parent_path()); !made) {
    return fail(made.error().code(), "创建 summary 目录失败: " + made.error().detail);
  }
  // The file holds the body exactly as given, not a rendering of the parsed summary.
  if (auto w = storage::write_file_atomic(*path, body); !w)
    return fail(w.error().code(), "写入 summary 缓存失败: " + w.error().text());
  // Whatever period the body held, the answered summary carries the year that was asked for.
  summary->period = year;
  return std::move(*summary);
}

// The text is rendered before the lock, so the lock covers only the write. The batch queues no
// derived changes, so flushing it writes this one file and refreshes nothing. Errors pass on
// unchanged.
Status StoreReport::operator()(const Workspace& ws, std::string_view kind, std::string_view period,
                               std::string_view stats_json, const llm::ReportInsight& insight) const {
  auto path = storage::summary_cache_path(ws.root, kind, period);
  if (!path) return fail(path.error());
  const std::string text = llm::render_report_markdown(kind, period, stats_json, insight);
  auto guard = lock(ws);
  PendingWrites batch(guard);
  batch.push(*path, text);
  if (auto flushed = batch.flush(); !flushed) return fail(flushed.error());
  return {};
}

// write_summary_cache runs under the lock. It makes the folder and prefixes the error texts.
Status StoreRegeneratedReport::operator()(const Workspace& ws, std::string_view kind, std::string_view period,
                                          std::string_view stats_json, const llm::ReportInsight& insight) const {
  auto guard = lock(ws);
  return write_summary_cache(ws.root, kind, period, stats_json, insight);
}

void PendingWrites::push(const std::filesystem::path& path, std::string_view text) {
  writes_.emplace_back(path, std::string(text));
}

// The loop walks the queue from newest to oldest and skips any path already in `done`. For pushes
// a "first", b, a "last", it writes a "last", then b, and skips a "first".
storage::StorageResult<void> PendingWrites::flush() {
  std::vector<std::filesystem::path> done;
  for (auto it = writes_.rbegin(); it != writes_.rend(); ++it) {
    if (std::ranges::find(done, it->first) != done.end()) continue;
    done.push_back(it->first);
    // The first failure returns at once. Any newer files already written stay on disk, and no
    // refresh runs.
    if (auto w = storage::write_file_atomic(it->first, it->second); !w) return w;
  }
  // The refreshes run only after every write succeeded, under the lock that the batch was built
  // with.
  for (auto change : changes_) refresh_derived_views(lock_, change);
  return {};
}

Status write_summary_cache(const std::filesystem::path& root, std::string_view kind, std::string_view period,
                           std::string_view stats_json, const llm::ReportInsight& insight) {
  auto path = storage::summary_cache_path(root, kind, period);
  // A refused path keeps its code, but its message gains the same prefix as a failed write.
  if (!path) return fail(path.error().code, "写入 summary 缓存失败: " + path.error().message);
  if (auto made = storage::make_folders(path->parent_path()); !made) {
    return fail(made.error().code(), "创建 summary 目录失败: " + made.error().detail);
  }
  const std::string text = llm::render_report_markdown(kind, period, stats_json, insight);
  if (auto w = storage::write_file_atomic(*path, text); !w) {
    return fail(w.error().code(), "写入 summary 缓存失败: " + w.error().text());
  }
  return {};
}

}  // namespace tesselog::usecases
