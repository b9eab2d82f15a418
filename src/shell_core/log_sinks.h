// The desktop program's log targets: standard output, a log file of at most
// 40000 bytes in the per-user log folder (when full it is deleted and begun anew,
// keeping none), and the page (each line as an event the page may ignore). Every
// level of every target passes; time stamps are UTC.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace tesselog::shell {

inline constexpr std::size_t kLogFileMaxBytes = 40000;
inline constexpr std::string_view kLogFileName = "tesselog.log";

// A file sink that never lets its file grow past `max_bytes`: a line that would
// cross the limit deletes the file and starts a new one with that line. Write
// errors are dropped: logging never fails the program.
class CappedFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CappedFileSink(std::filesystem::path path, std::size_t max_bytes);
  ~CappedFileSink() override;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  void open(bool truncate);

  std::filesystem::path path_;
  std::size_t max_bytes_;
  int fd_ = -1;
  std::size_t size_ = 0;
};

// Hands each formatted line and its level name to a function (the page emitter).
// The function must not log.
class CallbackSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Fn = std::function<void(std::string_view level, std::string line)>;
  explicit CallbackSink(Fn fn) : fn_(std::move(fn)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  Fn fn_;
};

// Installs the three targets, in the order stdout, file, page. The file is
// skipped when there is no log folder.
void install_log_sinks(const std::optional<std::filesystem::path>& log_dir, CallbackSink::Fn page);

}  // namespace tesselog::shell
