// The one HTTP client of the program, on libcurl. libcurl is loaded, and set up
// once per process and thread-safely, when the first request or address needs
// it; when it cannot be loaded, requests fail with a Setup error naming it.
// Every request gets the same ground rules: TLS verification on, only the
// protocols the caller allows, the proxy variables of the environment honoured
// except for loopback hosts, no signals, a bounded reply body, and a refused
// libcurl option fails the request instead of being skipped. Nothing here logs: neither headers nor bodies nor
// libcurl's verbose output ever reach the log.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesselog::net {

enum class Method { Get, Post };

// Which protocols a request may use.
enum class Protocols { Https, HttpOrHttps };

// What happens on a 3xx answer: handed back as it is, or followed (at most ten
// times) over HTTPS only.
enum class Redirects { None, FollowHttpsOnly };

struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent with POST
  // The limit on the whole exchange (connect, TLS, send, wait, read); none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  Protocols protocols = Protocols::Https;
  Redirects redirects = Redirects::None;
  std::string ca_file;  // empty: the system's CA store
  std::size_t max_body = 16u << 20;
};

enum class ErrorKind {
  None,
  Setup,     // the request could not be set up (a refused option, no handle)
  Timeout,   // the time-out ran out
  TooLarge,  // the reply body passed max_body
  Connect,   // the server was not reached: its name did not resolve, or it took no connection
  Transport  // anything else libcurl reports (TLS, protocol, a dropped connection)
};

struct Response {
  ErrorKind error = ErrorKind::None;
  std::string message;        // the failure's text when error != None
  long status = 0;            // 0 when no status was received
  bool body_started = false;  // the final answer's body had begun to arrive
  std::string body;

  bool ok() const { return error == ErrorKind::None; }
};

// Performs one request on the calling thread. Never throws.
Response perform(const Request& request);

// Why libcurl cannot be used (loading it first if need be), or "" when it can.
std::string library_error();

// The parts of an address that the callers decide on; nullopt when libcurl reads
// none there or cannot be loaded.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as libcurl reads it ("[::1]" for IPv6)
};
std::optional<UrlParts> split_url(std::string_view url);

// localhost, 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// The HTTP reason phrase of a status code ("Not Found"), or "" when unknown.
std::string_view reason_phrase(long status);

// Test seam: makes the named libcurl option (CURLoption value) refuse, as an old or
// differently built libcurl would; nullopt restores normal behaviour.
void refuse_option_for_testing(std::optional<int> option);

// Test seam: loads libcurl under another file name (one that is missing, or a
// library without its functions); nullopt restores "libcurl.so.4".
void use_library_for_testing(std::optional<std::string> soname);

}  // namespace tesselog::net
