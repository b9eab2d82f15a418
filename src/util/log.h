// Logging: one spdlog logger per module target ("tesselog_lib::graph::store"), all
// writing to one shared list of sinks. Programs add the sinks they want; with none
// added (catchup_runner, tesselog_invoke) the library's log lines go nowhere.
#pragma once

#include <memory>
#include <string>

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

namespace tesselog::log {

// The logger of a target, created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& target);

void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

// The line pattern of every sink: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", UTC.
void apply_standard_format(const spdlog::sink_ptr& sink);

}  // namespace tesselog::log
