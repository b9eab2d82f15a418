/*
 * Fetches a JSON release manifest over HTTPS, decodes it with the Codec at the end of the file,
 * and compares its version with the caller's to build an AppUpdateCheck. check_for_app_update_at
 * works through fixed stages: client setup, a transport failure before any body, the HTTP status,
 * a failure while reading the body, JSON decoding, and finally the version comparison. Each
 * failing stage logs one warning through logger() and returns no_update_result. parse_version
 * turns "a.b.c" into a Version, whose defaulted <=> compares major, then minor, then patch. The
 * to_json overloads render results with absent optionals as null.
 */
#include "usecases/update_check.h"

#include <charconv>

#include "net/http.h"
#include "util/log.h"
#include "util/number.h"
#include "util/text.h"
#include "util/version.h"

#ifndef TESSELOG_UPDATE_HOST
#error "TESSELOG_UPDATE_HOST (the release manifest host) must be set by the build"
#endif

namespace tesselog::usecases::update {
namespace {

constexpr std::string_view kManifestPath = "/fenwright/tesselog-latest-update.json";
// A manifest is a few hundred bytes; refuse to buffer anything absurd.
constexpr std::size_t kMaxBody = 1 << 20;

std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::commands::update"); }

// Trims the part first, so " 1 " is accepted. The tests show that one leading "+" passes while
// "++1", "-1" and 2^64 are refused.
std::optional<std::uint64_t> parse_part(std::string_view part) {
  return number::parse<std::uint64_t>(text::trim(part), {.allow_plus = true});
}

}  // namespace

json::Json to_json(const AppUpdateManifest& m) {
  json::Json out = json::Json::object();
  out["version"] = m.version;
  out["releaseDate"] = json::or_null(m.release_date);
  out["downloadUrl"] = json::or_null(m.download_url);
  out["sha256"] = json::or_null(m.sha256);
  out["sizeBytes"] = json::or_null(m.size_bytes);
  out["notes"] = json::or_null(m.notes);
  out["minRequiredVersion"] = json::or_null(m.min_required_version);
  return out;
}

json::Json to_json(const AppUpdateCheck& c) {
  json::Json out = json::Json::object();
  out["hasUpdate"] = c.has_update;
  out["currentVersion"] = c.current_version;
  out["latestVersion"] = c.latest_version;
  // An absent manifest renders as JSON null, which gives the "manifest":null of every failed
  // check.
  out["manifest"] = c.manifest ? to_json(*c.manifest) : json::Json();
  return out;
}

// Both versions are set to the caller's, so a failed check reports latest == current, with
// has_update false and no manifest.
AppUpdateCheck no_update_result(std::string_view current) {
  return {false, std::string(current), std::string(current), std::nullopt};
}

// Splits at each "." in turn. For "1.2.3", the first pass parses "1" and leaves "2.3", the second
// parses "2" and leaves "3", and the third finds no dot, parses "3" and stops with three parts. An
// empty part, as in "1..3" or "1.2.", fails in parse_part.
std::optional<Version> parse_version(std::string_view text) {
  text = text::trim(text);
  std::uint64_t parts[3];
  std::size_t n = 0;
  while (true) {
    auto dot = text.find('.');
    if (n == 3) return std::nullopt;
    auto value = parse_part(text.substr(0, dot));
    if (!value) return std::nullopt;
    parts[n++] = *value;
    // substr(0, npos) took the rest of the text, so the last part is parsed before the loop ends.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Catches too few parts, as in "1.2", which ends after two.
  if (n != 3) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

std::string manifest_url() { return "https://" + std::string(TESSELOG_UPDATE_HOST) + std::string(kManifestPath); }

std::string_view reason_phrase(long status) { return net::reason_phrase(status); }

AppUpdateCheck check_for_app_update_at(const UpdateSource& source, std::string_view current_version) {
  auto log = logger();
  // Only HTTPS, also after a redirect, so that a downgrade cannot swap the
  // manifest (and with it the download address the page offers).
  net::Request request{.method = net::Method::Get,
                       .url = source.url,
                       .timeout = source.timeout,
                       .protocols = net::Protocols::Https,
                       .redirects = net::Redirects::FollowHttpsOnly,
                       .ca_file = source.ca_file,
                       .max_body = kMaxBody};
  net::Response response = net::perform(request);
  // A Setup error means no request was sent, so there is no status or body to weigh.
  if (response.error == net::ErrorKind::Setup) {
    log->warn("[update] build HTTP client failed: {}", response.message);
    return no_update_result(current_version);
  }
  // Only TooLarge gets fixed text naming the cap; every other kind keeps the transport's own
  // message.
  const std::string error =
      response.error == net::ErrorKind::TooLarge ? "response body larger than 1 MiB" : response.message;
  // libcurl reads the body within the request; a failure once the body has begun
  // (a dropped connection, the time-out, an oversized body) is a failure to read
  // it, which counts only after the status.
  if (!response.ok() && !response.body_started) {
    log->warn("[update] GET update.json failed: {}", error);
    return no_update_result(current_version);
  }
  const long status = response.status;
  // A final status outside 2xx, including a 304 that is not followed, is reported ahead of any
  // body failure. A 404 with an oversized body therefore logs its status.
  if (status < 200 || status > 299) {
    auto reason = reason_phrase(status);
    // The space is added only when a phrase exists: "status 404 Not Found", but just "status 599"
    // for an unknown code.
    log->warn("[update] OSS returned status {}{}{}", status, reason.empty() ? "" : " ", reason);
    return no_update_result(current_version);
  }
  // Reached only with a 2xx status and a body read that failed after it began. It is reported as a
  // parse failure.
  if (!response.ok()) {
    log->warn("[update] parse update.json failed: {}", error);
    return no_update_result(current_version);
  }
  auto manifest = json::decode_text<AppUpdateManifest>(response.body);
  if (!manifest) {
    log->warn("[update] parse update.json failed: {}", manifest.error());
    return no_update_result(current_version);
  }

  AppUpdateCheck out;
  out.current_version = std::string(current_version);
  // Kept as received, untrimmed, even when it later proves unparseable.
  out.latest_version = manifest->version;
  auto remote = parse_version(manifest->version);
  auto local = parse_version(current_version);
  // If either side is unparseable, has_update stays false but the manifest is still returned, with
  // one warning.
  if (remote && local) {
    // Numeric per part: for remote 0.1.10 against local 0.1.5, major and minor are equal and patch
    // 10 > 5, so an update is reported.
    if (*remote > *local) {
      log->info("[update] new version available: remote {} > local {}", manifest->version, current_version);
      out.has_update = true;
    }
  } else {
    log->warn("[update] unparseable version (remote={}, local={}); skipping", manifest->version, current_version);
  }
  // Moved only after version has been copied into latest_version and parsed.
  out.manifest = std::move(*manifest);
  return out;
}

AppUpdateCheck CheckForAppUpdate::operator()() const {
  // Uses UpdateSource's defaults: a 15 s time-out and an empty ca_file, meaning the system CA
  // store.
  return check_for_app_update_at({.url = manifest_url()}, version::kText);
}

json::Json ReadAppInfo::operator()() const {
  // Keys in ascending order, as a value built in memory.
  return json::Json{{"description", "AI 赋能的工作完成日志与效能笔记系统"},
                    {"name", "Tesselog"},
                    {"version", std::string(version::kText)}};
}

}  // namespace tesselog::usecases::update

namespace tesselog::json {
// Only "version" is required. The other six keys are read as optional and stay nullopt when
// absent. The tests show that an unknown key is ignored, a duplicate key fails, and a negative
// sizeBytes fails against the uint64 type.
usecases::update::AppUpdateManifest Codec<usecases::update::AppUpdateManifest>::read(const Value& v) {
  Fields f(v, "AppUpdateManifest",
           {"version", "releaseDate", "downloadUrl", "sha256", "sizeBytes", "notes", "minRequiredVersion"});
  usecases::update::AppUpdateManifest m;
  m.version = f.req<std::string>("version");
  m.release_date = f.opt<std::string>("releaseDate");
  m.download_url = f.opt<std::string>("downloadUrl");
  m.sha256 = f.opt<std::string>("sha256");
  m.size_bytes = f.opt<std::uint64_t>("sizeBytes");
  m.notes = f.opt<std::string>("notes");
  m.min_required_version = f.opt<std::string>("minRequiredVersion");
  return m;
}
}  // namespace tesselog::json
