#include "llm/observability.h"

#include <mutex>
#include <system_error>

#include "storage/disk.h"
#include "storage/store.h"
#include "util/log.h"

namespace tesselog::llm {
namespace {

std::mutex& append_mutex() {
  static std::mutex m;
  return m;
}

// Appends the line; answers the failure text, or "" on success. The log is kept
// like a log, not like data: appended in one write and never flushed.
std::string append_line(const std::filesystem::path& root, const LlmCallRecord& record) {
  std::string line;
  try {
    line = to_json(record).dump(-1, ' ', false, json::Json::error_handler_t::strict) + "\n";
  } catch (const std::exception& e) {
    return std::string("序列化失败: ") + e.what();
  }
  std::lock_guard lock(append_mutex());
  // The workspace must be there: only its `.system` folder is made.
  storage::FileInfo info;
  if (const auto ec = storage::disk_at(root).stat(root, info)) return "打开工作区失败: " + ec.message();
  if (info.kind != storage::EntryKind::Folder) {
    return "打开工作区失败: " + std::make_error_code(std::errc::not_a_directory).message();
  }
  if (auto made = storage::make_folders(storage::system_dir(root)); !made) {
    return "创建 metrics 目录失败: " + made.error().detail;
  }
  auto log = storage::open_for_append(storage::system_dir(root) / "llm_calls.jsonl");
  if (!log) return "打开 llm_calls.jsonl 失败: " + log.error().detail;
  if (const auto ec = (*log)->append(line)) return "写入 llm_calls.jsonl 失败: " + ec.message();
  (void)(*log)->close();
  return {};
}

}  // namespace

json::Json to_json(const LlmCallRecord& r) {
  json::Json out = json::Json::object();
  out["taskId"] = r.task_id;
  out["promptVersion"] = r.prompt_version;
  out["model"] = r.model;
  out["latencyMs"] = r.latency_ms;
  out["ok"] = r.ok;
  out["error"] = json::or_null(r.error);
  out["timestamp"] = r.timestamp;
  return out;
}

void record_llm_call(const std::filesystem::path& root, const LlmCallRecord& record) {
  std::string failure;
  try {
    failure = append_line(root, record);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    log::get("tesselog_lib::llm::observability")
        ->debug("[observability] llm_calls.jsonl append failed (ignored): {}", failure);
  }
}

}  // namespace tesselog::llm
