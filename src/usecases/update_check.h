// The update check: fetches the release manifest over HTTPS and compares its
// version with the built-in one. It never fails: every fault is one warning under
// the target "tesselog_lib::commands::update" and the no-update answer. The command
// `check_for_app_update` runs it on manifest_url().
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usecases/use_case.h"
#include "util/json.h"

namespace tesselog::usecases::update {

// The manifest document; only `version` is acted upon.
struct AppUpdateManifest {
  std::string version;
  std::optional<std::string> release_date;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> notes;
  std::optional<std::string> min_required_version;
};

// All seven keys in declaration order; absent values are null.
json::Json to_json(const AppUpdateManifest& m);

struct AppUpdateCheck {
  bool has_update = false;
  std::string current_version;
  std::string latest_version;
  std::optional<AppUpdateManifest> manifest;
};

// {hasUpdate, currentVersion, latestVersion, manifest}.
json::Json to_json(const AppUpdateCheck& c);

AppUpdateCheck no_update_result(std::string_view current);

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Trimmed text of exactly three "."-separated parts, each trimmed and an optional
// "+" then decimal digits fitting 64 bits.
std::optional<Version> parse_version(std::string_view text);

// The built-in manifest address (its host is a build setting).
std::string manifest_url();

// Where and how to fetch: the command uses manifest_url(), 15 s and the system CA
// store. Tests point it at a local HTTPS server with its own certificate.
struct UpdateSource {
  std::string url;
  std::chrono::milliseconds timeout{15000};
  std::string ca_file;  // empty: the system's CA store
};

AppUpdateCheck check_for_app_update_at(const UpdateSource& source, std::string_view current_version);

// The check the program runs: the built-in manifest address against this build's
// version.
inline constexpr struct CheckForAppUpdate : Reading {
  AppUpdateCheck operator()() const;
} check_for_app_update{};

// What the program says of itself: its name, description and version, keys in
// ascending order.
inline constexpr struct ReadAppInfo : Reading {
  json::Json operator()() const;
} read_app_info{};

// The HTTP reason phrase of a status code ("Not Found"), or "" when unknown.
std::string_view reason_phrase(long status);

}  // namespace tesselog::usecases::update

namespace tesselog::json {
template <>
struct Codec<usecases::update::AppUpdateManifest> {
  static usecases::update::AppUpdateManifest read(const Value& v);
};
}  // namespace tesselog::json
