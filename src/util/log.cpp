#include "util/log.h"

#include <mutex>
#include <unordered_map>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>

namespace tesselog::log {
namespace {
struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, r.sinks);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  r.loggers.emplace(target, logger);
  return logger;
}

void add_sink(spdlog::sink_ptr sink) { registry().sinks->add_sink(std::move(sink)); }
void remove_sink(const spdlog::sink_ptr& sink) { registry().sinks->remove_sink(sink); }

void apply_standard_format(const spdlog::sink_ptr& sink) {
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%n][%l] %v",
                                                                  spdlog::pattern_time_type::utc));
}

}  // namespace tesselog::log
