#include "net/http.h"

#include <curl/curl.h>

#include <atomic>
#include <climits>
#include <memory>


namespace tesselog::net {
namespace {

std::atomic<int> g_refused_option{-1};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// libcurl's global set-up, once per process; its result is kept for every call.
CURLcode global_init_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

struct Body {
  std::string bytes;
  std::size_t max = 0;
  bool started = false;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  body->started = true;
  if (body->bytes.size() + n > body->max) {
    body->too_large = true;
    return 0;  // makes libcurl stop with a write error
  }
  body->bytes.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Sets options and remembers the first refusal; later options are not tried.
class Options {
 public:
  explicit Options(CURL* c) : c_(c) {}

  template <class V>
  void set(CURLoption option, const char* name, V value) {
    if (!failure_.empty()) return;
    CURLcode rc = static_cast<int>(option) == g_refused_option.load() ? CURLE_UNKNOWN_OPTION
                                                                        : curl_easy_setopt(c_, option, value);
    if (rc != CURLE_OK) failure_ = std::string("HTTP client option ") + name + " refused: " + curl_easy_strerror(rc);
  }
  const std::string& failure() const { return failure_; }

 private:
  CURL* c_;
  std::string failure_;
};

Response setup_error(std::string message) {
  Response r;
  r.error = ErrorKind::Setup;
  r.message = std::move(message);
  return r;
}

}  // namespace

void refuse_option_for_testing(std::optional<int> option) { g_refused_option = option.value_or(-1); }

std::optional<UrlParts> split_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  parts.scheme = ascii_lower(scheme);
  curl_free(scheme);
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  parts.host = host;
  curl_free(host);
  return parts;
}

bool is_loopback_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h == "[::1]" || h == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!h.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= h.size()) {
    auto dot = h.find('.', start);
    auto piece = std::string_view(h).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (piece.empty() || piece.size() > 3) return false;
    int value = 0;
    for (char ch : piece) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

Response perform(const Request& request) {
  try {
    if (CURLcode rc = global_init_once(); rc != CURLE_OK) {
      return setup_error(std::string("curl_global_init failed: ") + curl_easy_strerror(rc));
    }
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return setup_error("curl_easy_init failed");
    CURL* c = curl.get();

    char errbuf[CURL_ERROR_SIZE] = {0};
    Body body;
    body.max = request.max_body;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
      curl_slist* next = curl_slist_append(headers.get(), h.c_str());
      if (!next) return setup_error("curl_slist_append failed");
      headers.release();
      headers.reset(next);
    }

    Options o(c);
    o.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errbuf);
    o.set(CURLOPT_URL, "CURLOPT_URL", request.url.c_str());
    o.set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    o.set(CURLOPT_VERBOSE, "CURLOPT_VERBOSE", 0L);
    const char* protocols = request.protocols == Protocols::Https ? "https" : "http,https";
    o.set(CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", protocols);
    o.set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
    if (!request.ca_file.empty()) o.set(CURLOPT_CAINFO, "CURLOPT_CAINFO", request.ca_file.c_str());
    if (request.redirects == Redirects::FollowHttpsOnly) {
      o.set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "https");
      o.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L);
      o.set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", 10L);
    } else {
      o.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);
    }
    // libcurl reads the proxy variables itself; a loopback host never goes through
    // a proxy, so that a local server works while one is set.
    if (auto parts = split_url(request.url); parts && is_loopback_host(parts->host)) {
      o.set(CURLOPT_PROXY, "CURLOPT_PROXY", "");
    }
    long timeout_ms = 0;  // 0: no limit
    if (request.timeout && request.timeout->count() > 0) {
      timeout_ms = request.timeout->count() > LONG_MAX ? 0 : static_cast<long>(request.timeout->count());
    }
    o.set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", timeout_ms);
    if (headers) o.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", headers.get());
    if (request.method == Method::Post) {
      o.set(CURLOPT_POST, "CURLOPT_POST", 1L);
      o.set(CURLOPT_POSTFIELDSIZE_LARGE, "CURLOPT_POSTFIELDSIZE_LARGE",
            static_cast<curl_off_t>(request.body.size()));
      o.set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", request.body.c_str());
    } else {
      o.set(CURLOPT_HTTPGET, "CURLOPT_HTTPGET", 1L);
    }
    o.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", write_body);
    o.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", &body);
    if (!o.failure().empty()) return setup_error(o.failure());

    const CURLcode rc = curl_easy_perform(c);
    Response out;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status) != CURLE_OK) out.status = 0;
    out.body_started = body.started;
    out.body = std::move(body.bytes);
    if (rc == CURLE_OK) return out;
    if (body.too_large) {
      out.error = ErrorKind::TooLarge;
      out.message = "response body larger than " + std::to_string(request.max_body) + " bytes";
    } else {
      out.error = rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Transport;
      out.message = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    }
    return out;
  } catch (const std::exception& e) {
    return setup_error(std::string("HTTP client failed: ") + e.what());
  }
}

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

}  // namespace tesselog::net
