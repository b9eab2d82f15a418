#include "llm/observability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "util/log.h"

namespace tesselog::llm {
namespace {

std::mutex& append_mutex() {
  static std::mutex m;
  return m;
}

// Appends the line; answers the failure text, or "" on success.
std::string append_line(const std::filesystem::path& root, const LlmCallRecord& record) {
  std::lock_guard lock(append_mutex());
  const auto dir = root / ".system";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "创建 metrics 目录失败: " + ec.message();
  std::string line;
  try {
    line = to_json(record).dump(-1, ' ', false, json::Json::error_handler_t::strict) + "\n";
  } catch (const std::exception& e) {
    return std::string("序列化失败: ") + e.what();
  }
  const auto file = dir / "llm_calls.jsonl";
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("打开 llm_calls.jsonl 失败: ") + std::strerror(errno);
  std::string failure;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    failure = std::string("写入 llm_calls.jsonl 失败: ") + std::strerror(errno);
  } else if (static_cast<std::size_t>(n) != line.size()) {
    failure = "写入 llm_calls.jsonl 失败: short write";
  }
  ::close(fd);
  return failure;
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
