/*
 * Resolves environment variables through a replaceable lookup and derives the home, data and log
 * folders from them. Each folder is nullopt when the folder it builds on is unknown.
 */
#include "util/env.h"

#include <cstdlib>
#include <mutex>

#include "util/text.h"

namespace tesselog::env {
namespace {
std::mutex lookup_mutex;
std::function<std::optional<std::string>(std::string_view)>& injected() {
  static std::function<std::optional<std::string>(std::string_view)> fn;
  return fn;
}
}  // namespace

std::optional<std::string> get(std::string_view name) {
  {
    std::lock_guard lock(lookup_mutex);
    // An injected lookup answers every name without getenv; it runs under the mutex, so it must
    // not call get.
    if (injected()) return injected()(name);
  }
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_lookup_for_testing(std::function<std::optional<std::string>(std::string_view)> fn) {
  std::lock_guard lock(lookup_mutex);
  injected() = std::move(fn);
}

std::optional<std::filesystem::path> home_dir() {
  for (auto name : {"USERPROFILE", "HOME"}) {
    auto v = get(name);
    // An empty or non-UTF-8 value is skipped, so HOME is tried next.
    if (v && !v->empty() && text::is_valid_utf8(*v)) return std::filesystem::path(*v);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
  // A relative or empty XDG_DATA_HOME is ignored, and the home-based folder is used instead.
  if (auto xdg = get("XDG_DATA_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> app_data_dir() {
  auto base = user_data_dir();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

std::optional<std::filesystem::path> app_log_dir() {
  auto base = app_data_dir();
  if (!base) return std::nullopt;
  return *base / "logs";
}

}  // namespace tesselog::env
