#include "commands/update_cmd.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "commands/table.h"
#include "util/log.h"
#include "util/text.h"

#ifndef TESSELOG_UPDATE_HOST
#error "TESSELOG_UPDATE_HOST (the release manifest host) must be set by the build"
#endif

namespace tesselog::commands::update {
namespace {

constexpr std::string_view kManifestPath = "/fenwright/tesselog-latest-update.json";
// A manifest is a few hundred bytes; refuse to buffer anything absurd.
constexpr std::size_t kMaxBody = 1 << 20;

std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::commands::update"); }

json::Json opt_json(const std::optional<std::string>& s) { return s ? json::Json(*s) : json::Json(); }

struct Body {
  std::string bytes;
  bool started = false;  // the final response's body has begun: its status is known
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  body->started = true;
  if (body->bytes.size() + n > kMaxBody) {
    body->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  body->bytes.append(data, n);
  return n;
}

std::optional<std::uint64_t> parse_part(std::string_view part) {
  part = text::trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

json::Json to_json(const AppUpdateManifest& m) {
  json::Json out = json::Json::object();
  out["version"] = m.version;
  out["releaseDate"] = opt_json(m.release_date);
  out["downloadUrl"] = opt_json(m.download_url);
  out["sha256"] = opt_json(m.sha256);
  out["sizeBytes"] = m.size_bytes ? json::Json(*m.size_bytes) : json::Json();
  out["notes"] = opt_json(m.notes);
  out["minRequiredVersion"] = opt_json(m.min_required_version);
  return out;
}

json::Json to_json(const AppUpdateCheck& c) {
  json::Json out = json::Json::object();
  out["hasUpdate"] = c.has_update;
  out["currentVersion"] = c.current_version;
  out["latestVersion"] = c.latest_version;
  out["manifest"] = c.manifest ? to_json(*c.manifest) : json::Json();
  return out;
}

AppUpdateCheck no_update_result(std::string_view current) {
  return {false, std::string(current), std::string(current), std::nullopt};
}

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
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (n != 3) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

std::string manifest_url() { return "https://" + std::string(TESSELOG_UPDATE_HOST) + std::string(kManifestPath); }

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

AppUpdateCheck check_for_app_update_at(const UpdateSource& source, std::string_view current_version) {
  auto log = logger();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    log->warn("[update] build HTTP client failed: {}", "curl_easy_init failed");
    return no_update_result(current_version);
  }
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Body body;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, source.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(source.timeout.count()));
  // Only HTTPS, also after a redirect, so that a downgrade cannot swap the
  // manifest (and with it the download address the page offers).
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!source.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, source.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

  CURLcode rc = curl_easy_perform(c);
  const std::string error = body.too_large ? "response body larger than 1 MiB"
                            : errbuf[0]    ? std::string(errbuf)
                                           : std::string(curl_easy_strerror(rc));
  // libcurl reads the body within the request; a failure once the body has begun
  // (a dropped connection, the time-out, an oversized body) is a failure to read
  // it, which counts only after the status.
  if (rc != CURLE_OK && !body.started) {
    log->warn("[update] GET update.json failed: {}", error);
    return no_update_result(current_version);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    auto reason = reason_phrase(status);
    log->warn("[update] OSS returned status {}{}{}", status, reason.empty() ? "" : " ", reason);
    return no_update_result(current_version);
  }
  if (rc != CURLE_OK) {
    log->warn("[update] parse update.json failed: {}", error);
    return no_update_result(current_version);
  }
  auto manifest = json::decode_text<AppUpdateManifest>(body.bytes);
  if (!manifest) {
    log->warn("[update] parse update.json failed: {}", manifest.error());
    return no_update_result(current_version);
  }

  AppUpdateCheck out;
  out.current_version = std::string(current_version);
  out.latest_version = manifest->version;
  auto remote = parse_version(manifest->version);
  auto local = parse_version(current_version);
  if (remote && local) {
    if (*remote > *local) {
      log->info("[update] new version available: remote {} > local {}", manifest->version, current_version);
      out.has_update = true;
    }
  } else {
    log->warn("[update] unparseable version (remote={}, local={}); skipping", manifest->version, current_version);
  }
  out.manifest = std::move(*manifest);
  return out;
}

}  // namespace tesselog::commands::update

namespace tesselog::json {
commands::update::AppUpdateManifest Codec<commands::update::AppUpdateManifest>::read(const Value& v) {
  Fields f(v, "AppUpdateManifest",
           {"version", "releaseDate", "downloadUrl", "sha256", "sizeBytes", "notes", "minRequiredVersion"});
  commands::update::AppUpdateManifest m;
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

namespace tesselog::commands {

std::vector<Command> update_commands() {
  return {
      {"check_for_app_update", Mode::Async,
       [](const Args&, Context&) -> Result<Json> {
         auto answer = update::check_for_app_update_at({.url = update::manifest_url()}, TESSELOG_VERSION);
         return update::to_json(answer);
       }},
  };
}

}  // namespace tesselog::commands
