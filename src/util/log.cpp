/*
 * Gives each named target one shared spdlog logger, all writing into a single distributing sink,
 * so sinks added or removed later reach every logger at once. Loggers pass every level and flush
 * on warnings and above. The standard format prints UTC time, the target and an upper-case level
 * name. Capture adds a recording sink for as long as it lives.
 */
#include "util/log.h"

#include <unordered_map>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace tesselog::log {
namespace {
struct Registry {
  std::mutex mutex;
  // One dist_sink shared by all loggers: add_sink and remove_sink change it in place, so existing
  // loggers see the change.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};
Registry& registry() {
  static Registry r;
  return r;
}

// spdlog's own level flags are lower case ("warning"/"warn") or one letter.
class UpperLevelFlag : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    auto name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};
}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& r = registry();
  // The lock makes find-then-create atomic, so two threads asking for a new target get the same
  // logger.
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, r.sinks);
  // Trace lets every message through; filtering is left to the sinks.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  r.loggers.emplace(target, logger);
  return logger;
}

void add_sink(spdlog::sink_ptr sink) { registry().sinks->add_sink(std::move(sink)); }
void remove_sink(const spdlog::sink_ptr& sink) { registry().sinks->remove_sink(sink); }

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "OFF";
  }
}

void apply_standard_format(const spdlog::sink_ptr& sink) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // `%*` is the custom flag, so the level shows as level_name gives it, e.g. WARN rather than
  // spdlog's lower-case name.
  formatter->add_flag<UpperLevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  sink->set_formatter(std::move(formatter));
}

struct Capture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Line> lines;
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                     std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
  // base_sink's mutex guards sink_it_; reads take it too.
  std::mutex& lock() { return mutex_; }
};

Capture::Capture() : sink_(std::make_shared<Sink>()) { add_sink(sink_); }
Capture::~Capture() { remove_sink(sink_); }

// Returns a copy taken under the sink's mutex, so a caller can read while other threads log.
std::vector<Capture::Line> Capture::lines() const {
  std::lock_guard lock(sink_->lock());
  return sink_->lines;
}

std::vector<Capture::Line> Capture::lines(const std::string& target) const {
  std::vector<Line> out;
  // Filters that copy, so the moves touch no shared state.
  for (auto& l : lines()) {
    if (l.target == target) out.push_back(std::move(l));
  }
  return out;
}

void Capture::clear() {
  std::lock_guard lock(sink_->lock());
  sink_->lines.clear();
}

}  // namespace tesselog::log
