// Logging: one spdlog logger per module target ("tesselog_lib::graph::store"), all
// writing to one shared list of sinks. Programs add the sinks they want; with none
// added (catchup_runner, tesselog_invoke) the library's log lines go nowhere.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "util/status.h"

// An error is logged as its text.
template <>
struct fmt::formatter<tesselog::Error> : fmt::formatter<std::string_view> {
  auto format(const tesselog::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};

namespace tesselog::log {

// The logger of a target, created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& target);

void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

// The line pattern of every sink: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", UTC,
// the level in capitals (TRACE, DEBUG, INFO, WARN, ERROR).
void apply_standard_format(const spdlog::sink_ptr& sink);

// The level's name as the standard line writes it ("WARN").
std::string_view level_name(spdlog::level::level_enum level);

// Collects every log line while it lives, for tests that assert lines.
class Capture {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string target;
    std::string message;
    bool operator==(const Line&) const = default;
  };
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Line> lines() const;
  // The lines of one target.
  std::vector<Line> lines(const std::string& target) const;
  void clear();

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace tesselog::log
