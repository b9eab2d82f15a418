// Environment lookups behind one seam: variables, the home folder and the per-user
// data and log folders. Tests replace the lookup or set the variables.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tesselog::env {

// The application identifier ("com", the organisation, "tesselog"); the per-user
// data and log folders are named after it.
inline constexpr std::string_view kAppIdentifier = "com.fenwright.tesselog";

// The value of an environment variable (the injected lookup in tests).
std::optional<std::string> get(std::string_view name);

// Replaces the lookup; an empty function restores getenv.
void set_lookup_for_testing(std::function<std::optional<std::string>(std::string_view)> fn);

// USERPROFILE, then HOME: the first that is set, non-empty and valid UTF-8.
std::optional<std::filesystem::path> home_dir();

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> user_data_dir();

// The per-user application data folder: user_data_dir() / kAppIdentifier.
std::optional<std::filesystem::path> app_data_dir();

// The per-user log folder: app_data_dir() / "logs".
std::optional<std::filesystem::path> app_log_dir();

}  // namespace tesselog::env
