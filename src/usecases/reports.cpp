// The report file use cases. Each holds the workspace's write lock while it changes files.
#include "usecases/reports.h"

#include "storage/lock.h"
#include "storage/store.h"
#include "util/json.h"

namespace tesselog::usecases {

Status clear_report_cache(const Workspace& ws, std::string_view kind, std::string_view period) {
  auto guard = storage::lock_workspace(ws.root);
  return stats::clear_summary_cache(ws.root, kind, period);
}

Result<stats::YearlySummary> save_yearly_report(const Workspace& ws, const std::string& year, const std::string& body) {
  auto summary = stats::parse_yearly_summary_markdown(body);
  if (!summary) return fail(ErrorCode::InvalidArgument, "年报内容格式不正确，无法保存");
  auto path = storage::summary_cache_path(ws.root, "yearly", year);
  if (!path) return fail(ErrorCode::InvalidArgument, "年报年份不能作为文件名: " + json::excerpt(year));

  auto guard = storage::lock_workspace(ws.root);
  if (auto made = storage::make_folders(path->parent_path()); !made) {
    return fail(made.error().code(), "创建 summary 目录失败: " + made.error().detail);
  }
  if (auto w = storage::write_file_atomic(*path, body); !w)
    return fail(w.error().code(), "写入 summary 缓存失败: " + w.error().text());
  summary->period = year;
  return std::move(*summary);
}

}  // namespace tesselog::usecases
