/*
 * Implements the program's HTTP client on libcurl, loaded at run time with dlopen instead of
 * linked. curl() loads each library name once under a mutex, resolves a table of function pointers
 * and runs the global set-up; later calls return the cached table, including a cached load
 * failure. perform builds an easy handle, applies options through Options, which stops at the
 * first refusal, and collects the reply body through write_body up to max_body. It then maps
 * libcurl's result to an ErrorKind. split_url and is_loopback_host decide when the proxy is
 * bypassed, and two test seams change the library name or make one option refuse.
 */
#include "net/http.h"

// Only libcurl's types and constants: its functions are looked up in the library
// when the first request needs them, so a program that makes no request never
// loads libcurl and the ~30 libraries it brings (TLS, Kerberos, LDAP, SSH, ...).
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>


namespace tesselog::net {
namespace {

// The versioned soname, used whenever no test name is set.
constexpr const char* kLibcurl = "libcurl.so.4";

// The CURLoption value that tests make refuse; -1 means none. It is atomic because requests on any
// thread read it.
std::atomic<int> g_refused_option{-1};

// Lowers only ASCII letters, independent of the locale; bytes outside A–Z, including UTF-8
// sequences, are left unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The libcurl functions this client calls, with the types the header gives them.
struct Curl {
  // Each pointer stays null until found; the table is usable only while error is empty.
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_free) free = nullptr;
  std::string error;  // why the library cannot be used; empty when it can
};

// Loads the library, finds every function and runs libcurl's global set-up.
// The library stays loaded for the life of the process.
std::unique_ptr<Curl> load_curl(const std::string& soname) {
  auto api = std::make_unique<Curl>();
  // RTLD_NOW resolves the library's symbols at load, so a broken library fails here and not in the
  // middle of a request. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* lib = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    api->error = "无法加载 HTTP 库 " + soname + "，无法发出网络请求: " + (why ? why : "未知原因");
    return api;
  }
  // Once one lookup fails, the later ones are skipped, so error names the first missing function.
  auto find = [&](auto& fn, const char* name) {
    if (!api->error.empty()) return;
    void* symbol = dlsym(lib, name);
    if (!symbol) {
      api->error = "HTTP 库 " + soname + " 缺少函数 " + name + "，无法发出网络请求";
      return;
    }
    // Casts the symbol to the exact pointer type of the field it fills.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
  };
  find(api->global_init, "curl_global_init");
  find(api->easy_init, "curl_easy_init");
  find(api->easy_cleanup, "curl_easy_cleanup");
  find(api->easy_setopt, "curl_easy_setopt");
  find(api->easy_perform, "curl_easy_perform");
  find(api->easy_getinfo, "curl_easy_getinfo");
  find(api->easy_strerror, "curl_easy_strerror");
  find(api->slist_append, "curl_slist_append");
  find(api->slist_free_all, "curl_slist_free_all");
  find(api->url, "curl_url");
  find(api->url_cleanup, "curl_url_cleanup");
  find(api->url_set, "curl_url_set");
  find(api->url_get, "curl_url_get");
  find(api->free, "curl_free");
  // With a function missing, the library is closed and the table is returned with its error.
  if (!api->error.empty()) {
    dlclose(lib);
    return api;
  }
  // global_init runs once per library name because curl() caches the table. If it fails, the
  // library stays loaded and the error is cached with it.
  if (const CURLcode rc = api->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    api->error = std::string("HTTP 库初始化失败 (curl_global_init): ") + api->easy_strerror(rc);
  }
  return api;
}

// Guards both the map of loaded libraries and the test library name.
std::mutex g_libraries_mutex;
std::optional<std::string> g_library_for_testing;

// The library, loaded once per name on first use (under a lock, so threads that
// start requests together load and set it up once).
const Curl& curl() {
  // Entries are never removed, so the reference returned stays valid after the lock is released.
  static std::map<std::string, std::unique_ptr<Curl>, std::less<>> loaded;
  std::lock_guard lock(g_libraries_mutex);
  const std::string name = g_library_for_testing.value_or(kLibcurl);
  auto& slot = loaded[name];
  // A failed load is cached too, so later calls return its error without loading again.
  if (!slot) slot = load_curl(name);
  return *slot;
}

// max is the cap on the body. started is set on the first write call, even when that chunk is
// refused. too_large separates a body over the cap from other write errors.
struct Body {
  std::string bytes;
  std::size_t max = 0;
  bool started = false;
  bool too_large = false;
};

// Example: with the default cap of 16 MiB (16,777,216 bytes), 16,777,000 bytes already kept and a
// 1,000-byte chunk arriving, 16,778,000 passes the cap. The chunk is refused and the partial body
// stays.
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

// The deleters carry the table because the cleanup functions come from the loaded library, not
// from a link-time import.
struct CurlDeleter {
  const Curl* api;
  void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct SlistDeleter {
  const Curl* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
struct UrlDeleter {
  const Curl* api;
  void operator()(CURLU* u) const { api->url_cleanup(u); }
};

// Sets options and remembers the first refusal; later options are not tried.
class Options {
 public:
  // The Options object holds the handle without owning it; perform's unique_ptr frees it.
  Options(const Curl& api, CURL* c) : api_(api), c_(c) {}

  template <class V>
  void set(CURLoption option, const char* name, V value) {
    // After the first refusal, every later set is a no-op, so failure keeps the first option that
    // failed.
    if (!failure_.empty()) return;
    // The test seam compares the option as an int and, on a match, fakes the refusal instead of
    // calling libcurl.
    CURLcode rc = static_cast<int>(option) == g_refused_option.load() ? CURLE_UNKNOWN_OPTION
                                                                        : api_.easy_setopt(c_, option, value);
    if (rc != CURLE_OK) failure_ = std::string("HTTP client option ") + name + " refused: " + api_.easy_strerror(rc);
  }
  const std::string& failure() const { return failure_; }

 private:
  const Curl& api_;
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

// nullopt stores -1, which matches no option.
void refuse_option_for_testing(std::optional<int> option) { g_refused_option = option.value_or(-1); }

// Takes the same lock as curl(), so the next load uses the new name; libraries already loaded stay
// cached under their own names.
void use_library_for_testing(std::optional<std::string> soname) {
  std::lock_guard lock(g_libraries_mutex);
  g_library_for_testing = std::move(soname);
}

// Loads libcurl if needed, so the first call may load the library.
std::string library_error() { return curl().error; }

// Any libcurl failure, including a library that cannot be loaded, yields nullopt.
std::optional<UrlParts> split_url(std::string_view url) {
  const Curl& api = curl();
  if (!api.error.empty()) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> u(api.url(), UrlDeleter{&api});
  if (!u) return std::nullopt;
  // Copied so that libcurl gets a string ending in a null character.
  const std::string text(url);
  if (api.url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  char* scheme = nullptr;
  char* host = nullptr;
  if (api.url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  // Strings from url_get are released with libcurl's own free, not the C library's.
  parts.scheme = ascii_lower(scheme);
  api.free(scheme);
  if (api.url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  parts.host = host;
  api.free(host);
  return parts;
}

// A trailing dot is dropped first, so "LOCALHOST." counts as localhost. IPv6 is matched only as
// "::1" or "[::1]".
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
  // Exceptions thrown during set-up, such as allocation failures, come back as a Setup response,
  // which keeps perform from throwing.
  try {
    const Curl& api = curl();
    if (!api.error.empty()) return setup_error(api.error);
    std::unique_ptr<CURL, CurlDeleter> handle(api.easy_init(), CurlDeleter{&api});
    if (!handle) return setup_error("curl_easy_init failed");
    CURL* c = handle.get();

    // Zeroed so that errbuf[0] tells afterwards whether libcurl wrote a message.
    char errbuf[CURL_ERROR_SIZE] = {0};
    Body body;
    body.max = request.max_body;
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{&api});
    for (const auto& h : request.headers) {
      // slist_append returns the head of the list. The old head is released before reset so the
      // list it still points into is not freed. When the append fails, the list stays owned and is
      // freed on return.
      curl_slist* next = api.slist_append(headers.get(), h.c_str());
      if (!next) return setup_error("curl_slist_append failed");
      headers.release();
      headers.reset(next);
    }

    Options o(api, c);
    o.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errbuf);
    o.set(CURLOPT_URL, "CURLOPT_URL", request.url.c_str());
    // Keeps libcurl from using signals, for example for DNS time-outs, in a program with several
    // threads.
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
    // An absent or non-positive time-out means no limit. A count above LONG_MAX also becomes 0.
    long timeout_ms = 0;  // 0: no limit
    if (request.timeout && request.timeout->count() > 0) {
      timeout_ms = request.timeout->count() > LONG_MAX ? 0 : static_cast<long>(request.timeout->count());
    }
    o.set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", timeout_ms);
    // The header option is set only when at least one header was appended.
    if (headers) o.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", headers.get());
    if (request.method == Method::Post) {
      o.set(CURLOPT_POST, "CURLOPT_POST", 1L);
      // The size is given explicitly, so the whole string is sent even if it contains null bytes.
      // libcurl does not copy the body, so request.body must stay alive until easy_perform
      // returns.
      o.set(CURLOPT_POSTFIELDSIZE_LARGE, "CURLOPT_POSTFIELDSIZE_LARGE",
            static_cast<curl_off_t>(request.body.size()));
      o.set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", request.body.c_str());
    } else {
      o.set(CURLOPT_HTTPGET, "CURLOPT_HTTPGET", 1L);
    }
    o.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", write_body);
    o.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", &body);
    // Options are checked once, after all of them are set; the first refusal wins.
    if (!o.failure().empty()) return setup_error(o.failure());

    const CURLcode rc = api.easy_perform(c);
    Response out;
    // The status is read even on failure, so a reply cut short still carries its code; when
    // getinfo fails, the status is 0.
    if (api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status) != CURLE_OK) out.status = 0;
    out.body_started = body.started;
    out.body = std::move(body.bytes);
    if (rc == CURLE_OK) return out;
    // Checked before the result code, because a body over the cap reaches libcurl as a plain write
    // error.
    if (body.too_large) {
      out.error = ErrorKind::TooLarge;
      out.message = "response body larger than " + std::to_string(request.max_body) + " bytes";
    } else {
      switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: out.error = ErrorKind::Timeout; break;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: out.error = ErrorKind::Connect; break;
        default: out.error = ErrorKind::Transport; break;
      }
      // The detailed message from errbuf is preferred; when libcurl wrote none, the generic text
      // for the code is used.
      out.message = errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc));
    }
    return out;
  } catch (const std::exception& e) {
    return setup_error(std::string("HTTP client failed: ") + e.what());
  }
}

// Codes not listed, such as 306, return "".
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
