#include "llm/observability.h"

#include <fcntl.h>
#include <sys/stat.h>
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

std::string errno_text() { return std::strerror(errno); }

// The log file for appending, opened like every data file: `.system` must be a
// real folder of the workspace and the log a regular file with one name, never a
// link (which could lead out of the workspace), and the open never blocks (a named
// pipe in its place cannot hold the caller). Answers the descriptor, or -1 and the
// failure text.
int open_log(const std::filesystem::path& root, std::string& failure) {
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    failure = "打开工作区失败: " + errno_text();
    return -1;
  }
  if (::mkdirat(root_fd, ".system", 0777) != 0 && errno != EEXIST) {
    failure = "创建 metrics 目录失败: " + errno_text();
    ::close(root_fd);
    return -1;
  }
  const int dir_fd = ::openat(root_fd, ".system", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int dir_errno = errno;
  ::close(root_fd);
  if (dir_fd < 0) {
    failure = "打开 .system 失败: " + std::string(std::strerror(dir_errno));
    return -1;
  }
  const int fd = ::openat(dir_fd, "llm_calls.jsonl", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0644);
  const int file_errno = errno;
  ::close(dir_fd);
  if (fd < 0) {
    failure = "打开 llm_calls.jsonl 失败: " + std::string(std::strerror(file_errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    failure = "打开 llm_calls.jsonl 失败: 不是普通文件";
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends the line; answers the failure text, or "" on success.
std::string append_line(const std::filesystem::path& root, const LlmCallRecord& record) {
  std::string line;
  try {
    line = to_json(record).dump(-1, ' ', false, json::Json::error_handler_t::strict) + "\n";
  } catch (const std::exception& e) {
    return std::string("序列化失败: ") + e.what();
  }
  std::lock_guard lock(append_mutex());
  std::string failure;
  const int fd = open_log(root, failure);
  if (fd < 0) return failure;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    failure = "写入 llm_calls.jsonl 失败: " + errno_text();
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
