/*
 * Provides spdlog sinks and their installation. CappedFileSink writes formatted lines straight to
 * a file descriptor and keeps its own byte count. When the next line would cross the cap, it
 * deletes the file and reopens it. CallbackSink passes each line, without its newline, together
 * with the level name to a function. install_log_sinks always attaches stdout, the file only when
 * there is a log folder, and the page sink only when a function is given. base_sink<std::mutex>
 * serializes sink_it_, which keeps fd_ and size_ consistent.
 */
#include "shell_core/log_sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/stdout_sinks.h>

#include "util/log.h"
#include "util/text.h"

namespace tesselog::shell {

CappedFileSink::CappedFileSink(std::filesystem::path path, std::size_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
  // Appends to an existing file, with size_ starting from that file's current size.
  open(false);
}

CappedFileSink::~CappedFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void CappedFileSink::open(bool truncate) {
  if (fd_ >= 0) ::close(fd_);
  // Unlinking forces O_CREAT to make a new file, so the 0600 mode applies even if an old file had
  // other permissions.
  if (truncate) ::unlink(path_.c_str());
  // Owner-only: the log names workspaces and what the user does.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // On a failed open, size_ is 0 and fd_ is -1. The next line retries with open(true).
  size_ = 0;
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::size_t>(st.st_size);
}

void CappedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  std::string_view line(buf.data(), buf.size());
  // Example with a cap of 40000: 39999 'x' plus "中文" plus newline is 40006 bytes. n starts at
  // 39999, which is where 中 begins, so the line is cut to 39999 'x' plus newline, exactly 40000
  // bytes.
  if (line.size() > max_bytes_) {
    // One line larger than the whole file: keep its start, cut at a character.
    std::size_t n = max_bytes_ - 1;
    while (n > 0 && !text::is_char_boundary(line, n)) --n;
    buf.resize(n);
    buf.push_back('\n');
    line = std::string_view(buf.data(), buf.size());
  }
  // Example: with 39990 bytes already in the file, a 17-byte line gives 40007 > 40000, so the file
  // is replaced by a new one holding just that line.
  if (fd_ < 0 || size_ + line.size() > max_bytes_) open(true);
  if (fd_ < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // On an error or a zero-byte write, the rest of the line is dropped. size_ counts only the
    // bytes actually written.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
    size_ += static_cast<std::size_t>(n);
  }
}

void CallbackSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  std::string line(buf.data(), buf.size());
  // The formatter ends each line with a newline, which is stripped so the function gets the bare
  // line.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  fn_(log::level_name(msg.level), std::move(line));
}

void install_log_sinks(const std::optional<std::filesystem::path>& log_dir, CallbackSink::Fn page) {
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  log::apply_standard_format(out);
  log::add_sink(out);
  if (log_dir) {
    std::error_code ec;
    // Errors are ignored. If the folder cannot be made, the file sink's open fails and it drops
    // its lines.
    std::filesystem::create_directories(*log_dir, ec);
    auto file = std::make_shared<CappedFileSink>(*log_dir / kLogFileName, kLogFileMaxBytes);
    log::apply_standard_format(file);
    log::add_sink(file);
  }
  if (page) {
    auto sink = std::make_shared<CallbackSink>(std::move(page));
    log::apply_standard_format(sink);
    log::add_sink(sink);
  }
}

}  // namespace tesselog::shell
