// The debug commands: the page feeds the debug stores (its state, its log, its
// readiness) and drains the queue of instructions the debug server filled; two more
// read and write the server's switch and port in the global configuration file.
// All are answered at once on the dispatching thread.
#include "debug_server/debug_cmd.h"

#include <any>
#include <system_error>

#include "commands/entry.h"
#include "config/config_files.h"
#include "config/debug_settings.h"
#include "storage/disk.h"

namespace tesselog::debug_server {

using commands::Args;
using commands::Command;
using commands::Context;
using commands::Mode;
using json::Json;

std::shared_ptr<Stores> context_stores(const Context& ctx) {
  const auto* held = std::any_cast<std::shared_ptr<Stores>>(&ctx.debug);
  return held ? *held : nullptr;
}

namespace {

// The stores of the call's context; a call without them fails (the stray
// exception becomes the call's rejection).
Stores& stores(const Context& ctx) {
  const auto held = context_stores(ctx);
  if (!held) throw std::runtime_error("debug stores are not available");
  return *held;
}

// The page's state, log and readiness, and the queue the debug server fills: the
// bridge's stores in memory, no file. Each takes the stores first.
struct PushDebugState : usecases::Reading {
  void operator()(Stores& s, std::string payload) const { s.state->replace(std::move(payload)); }
};

struct PushDebugLog : usecases::Reading {
  void operator()(Stores& s, DebugLogEntry entry) const { s.log->push(std::move(entry)); }
};

struct SetAppReady : usecases::Reading {
  void operator()(Stores& s, bool ready) const { s.ready->set(ready); }
};

struct TakePendingCommands : usecases::Reading {
  auto operator()(Stores& s) const { return s.pending->drain(); }  // the lock is released here
};

struct ReadDebugServerConfig : usecases::Reading {
  config::DebugServerSettings operator()() const { return config::debug_server_settings(); }
};

// The reading of a command that feeds a store: its one argument, then the stores.
template <class T>
auto store_arg(const char* key) {
  return [key](const Args& a, Context& ctx) {
    auto value = a.required<T>(key);
    return std::tuple<Stores&, T>{stores(ctx), std::move(value)};
  };
}

auto stores_only(const Args&, Context& ctx) { return std::tuple<Stores&>{stores(ctx)}; }

Json pending_answer(const std::vector<PendingCommand>& taken) {
  Json out = Json::array();
  for (const auto& c : taken) out.push_back(to_json(c));
  return out;
}

Json settings_answer(const config::DebugServerSettings& s) {
  Json out = Json::object();
  out["enable"] = s.enabled;
  out["port"] = s.port;
  return out;
}

auto server_config_args(const Args& a) {
  return std::tuple{a.required<bool>("enable"), a.required<std::uint16_t>("port")};
}

}  // namespace

Status WriteDebugServerConfig::operator()(bool enable, std::uint16_t port) const {
  const auto path = config::global_config_path();
  auto lock = config::lock_config_file(path);
  config::WorkspaceConfig cfg;  // the built-in defaults of every table
  if (storage::disk_at(path).exists(path)) {
    auto read = config::read_config_file(path);
    if (!read) return fail(read.error());
    cfg = std::move(*read);
  }
  cfg.debug.enable = enable;
  cfg.debug.port = port == 0 ? config::kDefaultDebugPort : port;
  if (path.has_parent_path()) {
    if (const auto ec = storage::disk_at(path.parent_path()).make_folders(path.parent_path())) return fail(storage::error_kind(ec), "创建全局配置目录失败: " + ec.message());
  }
  return config::write_config_file(path, cfg);
}

std::vector<Command> debug_commands() {
  using commands::entry;
  using commands::no_args;
  using commands::null_answer;
  return {
      entry<PushDebugState>("push_debug_state", Mode::Sync, {"payload"}, store_arg<std::string>("payload"),
                            null_answer),
      entry<PushDebugLog>("push_debug_log", Mode::Sync, {"entry"}, store_arg<DebugLogEntry>("entry"), null_answer),
      entry<SetAppReady>("set_app_ready", Mode::Sync, {"ready"}, store_arg<bool>("ready"), null_answer),
      entry<TakePendingCommands>("get_pending_commands", Mode::Sync, {}, stores_only, pending_answer),
      entry<ReadDebugServerConfig>("read_debug_server_config", Mode::Sync, {}, no_args, settings_answer),
      entry<WriteDebugServerConfig>("write_debug_server_config", Mode::Sync, {"enable", "port"}, server_config_args,
                                    null_answer),
  };
}

}  // namespace tesselog::debug_server
