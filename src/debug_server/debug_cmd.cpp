// The debug commands: the page feeds the debug stores (its state, its log, its
// readiness) and drains the queue of instructions the debug server filled; two more
// read and write the server's switch and port in the global configuration file.
// All are answered at once on the dispatching thread.
#include "debug_server/debug_cmd.h"

#include <any>
#include <system_error>

#include "config/config_files.h"
#include "config/debug_settings.h"
#include "storage/disk.h"

namespace tesselog::debug_server {

using commands::Args;
using commands::Command;
using commands::Context;
using commands::Mode;
using commands::Writes;
using json::Json;

std::shared_ptr<Stores> context_stores(const Context& ctx) {
  const auto* held = std::any_cast<std::shared_ptr<Stores>>(&ctx.debug);
  return held ? *held : nullptr;
}

namespace {

const Stores& stores(const Context& ctx) {
  const auto held = context_stores(ctx);
  if (!held) throw std::runtime_error("debug stores are not available");
  return *held;
}

Result<Json> push_debug_state(const Args& a, Context& ctx) {
  auto payload = a.required<std::string>("payload");
  stores(ctx).state->replace(std::move(payload));
  return Json(nullptr);
}

Result<Json> push_debug_log(const Args& a, Context& ctx) {
  auto entry = a.required<DebugLogEntry>("entry");
  stores(ctx).log->push(std::move(entry));
  return Json(nullptr);
}

Result<Json> set_app_ready(const Args& a, Context& ctx) {
  const bool ready = a.required<bool>("ready");
  stores(ctx).ready->set(ready);
  return Json(nullptr);
}

Result<Json> get_pending_commands(const Args&, Context& ctx) {
  const auto taken = stores(ctx).pending->drain();  // the lock is released here
  Json out = Json::array();
  for (const auto& c : taken) out.push_back(to_json(c));
  return out;
}

Result<Json> read_debug_server_config(const Args&, Context&) {
  const auto s = config::debug_server_settings();
  Json out = Json::object();
  out["enable"] = s.enabled;
  out["port"] = s.port;
  return out;
}

}  // namespace

Status WriteDebugServerConfig::operator()(bool enable, std::uint16_t port) const {
  const auto path = config::global_config_path();
  auto lock = config::lock_config_file(path);
  config::WorkspaceConfig cfg;  // the built-in defaults of every table
  if (storage::disk().exists(path)) {
    auto read = config::read_config_file(path);
    if (!read) return fail(read.error());
    cfg = std::move(*read);
  }
  cfg.debug.enable = enable;
  cfg.debug.port = port == 0 ? config::kDefaultDebugPort : port;
  if (path.has_parent_path()) {
    if (const auto ec = storage::disk().make_folders(path.parent_path())) return fail(storage::error_kind(ec), "创建全局配置目录失败: " + ec.message());
  }
  return config::write_config_file(path, cfg);
}

namespace {

Result<Json> write_debug_server_config_cmd(const Args& a, Context&) {
  const bool enable = a.required<bool>("enable");
  const auto port = a.required<std::uint16_t>("port");
  if (auto w = write_debug_server_config(enable, port); !w) return fail(w.error());
  return Json(nullptr);
}

}  // namespace

std::vector<Command> debug_commands() {
  return {
      {"push_debug_state", Mode::Sync, {"payload"}, push_debug_state},
      {"push_debug_log", Mode::Sync, {"entry"}, push_debug_log},
      {"set_app_ready", Mode::Sync, {"ready"}, set_app_ready},
      {"get_pending_commands", Mode::Sync, {}, get_pending_commands},
      {"read_debug_server_config", Mode::Sync, {}, read_debug_server_config},
      {"write_debug_server_config", Mode::Sync, {"enable", "port"}, write_debug_server_config_cmd,
       write_debug_server_config},
  };
}

}  // namespace tesselog::debug_server
