#include "debug_server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "debug_server/router.h"
#include "net/http.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::debug_server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A client has a few seconds for its head and for any pause; a slow one cannot
// hold a slot for long. A body that keeps coming gets the whole-request deadline.
constexpr auto kIdleGap = 5s;
constexpr auto kHeadDeadline = 5s;
constexpr auto kRequestDeadline = 60s;
constexpr auto kDrainTime = 1s;
constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;

auto logger() { return log::get("tesselog_lib::debug_server"); }

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Buffered reading of one connection, each read bounded by the read time-out and by
// what is left of the request's deadline.
class Reader {
 public:
  Reader(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  enum class Line { Full, EndedByEof, Eof, Error, TooLong };

  // Up to and including the first LF.
  Line read_line(std::string& out) {
    out.clear();
    for (;;) {
      if (pos_ == len_) {
        const Fill f = fill();
        if (f == Fill::Error) return Line::Error;
        if (f == Fill::Eof) return out.empty() ? Line::Eof : Line::EndedByEof;
      }
      const char* start = buf_ + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : len_ - pos_;
      if (out.size() + take > kMaxLineBytes) return Line::TooLong;
      out.append(start, take);
      pos_ += take;
      if (lf) return Line::Full;
    }
  }

  // Exactly `n` bytes, appended as they arrive (nothing reserved up front).
  bool read_exact(std::size_t n, std::string& out) {
    while (out.size() < n) {
      if (pos_ == len_ && fill() != Fill::Data) return false;
      const std::size_t take = std::min(n - out.size(), len_ - pos_);
      out.append(buf_ + pos_, take);
      pos_ += take;
    }
    return true;
  }

 private:
  enum class Fill { Data, Eof, Error };

  Fill fill() {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      const auto wait = std::min<std::chrono::milliseconds>(left, kIdleGap);
      if (wait.count() <= 0) return Fill::Error;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return Fill::Error;  // time-out or failure
      const ssize_t got = ::recv(fd_, buf_, kBufferBytes, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fill::Error;
      if (got == 0) return Fill::Eof;
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
      return Fill::Data;
    }
  }

  int fd_;
  Clock::time_point deadline_;
  char buf_[kBufferBytes];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// Each send waits at most the idle gap (SO_SNDTIMEO); a client that reads too
// slowly is given up at `deadline`.
void send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty() && Clock::now() < deadline) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // failed sends are ignored
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string reply_head(const DebugReply& reply, std::size_t body_bytes) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
  head += "Access-Control-Allow-Origin: *\r\n";
  head += "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n";
  head += "Access-Control-Allow-Headers: Content-Type\r\n";
  head += "Content-Type: application/json\r\n";
  head += "Content-Length: " + std::to_string(body_bytes) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head;
}

void send_reply(int fd, const DebugReply& reply, Clock::time_point deadline) {
  const std::string body = reply.status == 204 ? std::string() : json_text(reply.body);
  send_all(fd, reply_head(reply, body.size()), deadline);
  if (!body.empty()) send_all(fd, body, deadline);
}

DebugReply error_reply(std::uint16_t status, std::string_view message) {
  return DebugReply{status, nlohmann::json{{"error", std::string(message)}}};
}

// After the reply: our side is done; whatever the client still sends is read and
// dropped for a moment, so that closing does not reset the connection before the
// client has read the reply.
void finish(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + kDrainTime;
  std::size_t dropped = 0;
  char sink[kBufferBytes];
  while (dropped < kMaxDrainBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    dropped += static_cast<std::size_t>(got);
  }
}

// "Content-Length:" value: an unsigned decimal, "+" allowed; anything else is 0.
std::uint64_t parse_content_length(std::string_view value) {
  value = text::trim(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return n;
}

// A header name is a token (RFC 9110): no white space, no separators.
bool is_field_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

bool allowed_host(std::string_view host) {
  host = text::trim(host);
  for (std::string_view name : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (!host.starts_with(name)) continue;
    std::string_view rest = host.substr(name.size());
    if (rest.empty()) return true;
    if (rest.front() != ':') continue;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.size() <= 5 && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

// Which requests a connection may make: all, or only `GET /health` (a connection
// taken past the connection limit).
enum class Service { Full, HealthOnly };

// A connection past every slot is told so at once, from the accepting thread: a
// short reply that fits a fresh socket's buffer (sent without waiting), then the
// connection ends. What the client already sent is read first, so the close does
// not reset the connection under the reply.
void refuse_busy(int fd) {
  const DebugReply reply = error_reply(503, "too many connections");
  const std::string body = json_text(reply.body);
  const std::string text = reply_head(reply, body.size()) + body;
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
}

void serve(int fd, const Stores& stores, Service service) {
  const auto accepted = Clock::now();
  const auto deadline = accepted + kRequestDeadline;
  Reader reader(fd, accepted + kHeadDeadline);
  auto reply_with = [&](const DebugReply& reply) { send_reply(fd, reply, deadline); };
  std::string line;

  // Request line.
  const auto first = reader.read_line(line);
  if (first != Reader::Line::Full && first != Reader::Line::EndedByEof) return;
  if (!text::is_valid_utf8(line)) return;
  const auto words = text::split_white_space(line);
  if (words.size() < 2) return;
  DebugRequest request;
  request.method = std::string(words[0]);
  const std::string_view target = words[1];
  const auto q = target.find('?');
  request.path = std::string(target.substr(0, q));
  request.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));

  // Headers, read strictly: a line that is no "name: value" (a name with white
  // space before its colon, a folded continuation, no colon at all), and a request
  // without exactly one Host line, get 400: a lenient reading would let a header
  // hide from the checks below (an Origin spelt "Origin :", a foreign Host
  // followed by our own).
  std::uint64_t content_length = 0;
  bool chunked = false, foreign_host = false, cross_site = false, malformed = false;
  int hosts = 0;
  if (first == Reader::Line::Full) {
    for (std::size_t count = 0;; ++count) {
      const auto got = reader.read_line(line);
      if (got == Reader::Line::Error || got == Reader::Line::TooLong) return;
      if (got == Reader::Line::Eof || line == "\r\n" || line == "\n") break;
      if (count >= kMaxHeaderLines || !text::is_valid_utf8(line)) return;
      std::string_view field = line;
      if (field.ends_with('\n')) field.remove_suffix(1);
      if (field.ends_with('\r')) field.remove_suffix(1);
      const auto colon = field.find(':');
      if (colon == std::string_view::npos || !is_field_name(field.substr(0, colon))) {
        malformed = true;
      } else {
        const std::string name = ascii_lower(field.substr(0, colon));
        const std::string_view value = field.substr(colon + 1);
        if (name == "content-length") {
          content_length = parse_content_length(value);
        } else if (name == "transfer-encoding") {
          chunked = true;
        } else if (name == "host") {
          ++hosts;
          foreign_host = !allowed_host(ascii_lower(value));
        } else if (name == "origin") {
          cross_site = true;
        } else if (name == "sec-fetch-site") {
          cross_site = cross_site || ascii_lower(text::trim(value)) != "none";
        }
      }
      if (got == Reader::Line::EndedByEof) break;
    }
  }

  // Refusals, before anything is read or run.
  if (malformed) return reply_with(error_reply(400, "malformed header line"));
  if (hosts == 0) return reply_with(error_reply(400, "missing Host header"));
  if (hosts > 1) return reply_with(error_reply(400, "more than one Host header"));
  if (chunked) return reply_with(error_reply(400, "Transfer-Encoding is not supported; send Content-Length"));
  if (foreign_host) return reply_with(error_reply(403, "forbidden host"));
  if (cross_site) return reply_with(error_reply(403, "forbidden origin"));
  if (service == Service::HealthOnly && !(request.method == "GET" && request.path == "/health")) {
    return reply_with(error_reply(503, "too many connections"));
  }
  if (content_length > kMaxBodyBytes) return reply_with(error_reply(413, "request body too large"));

  // Body: it may take the rest of the whole request's time.
  reader.set_deadline(deadline);
  if (content_length > 0) {
    std::string raw;
    if (!reader.read_exact(static_cast<std::size_t>(content_length), raw)) return;
    request.body = text::lossy_utf8(raw);
  }

  DebugReply reply;
  try {
    reply = route_debug_request(request, stores);
  } catch (const std::exception& e) {
    reply = error_reply(500, e.what());
  } catch (...) {
    reply = error_reply(500, "internal error");
  }
  reply_with(reply);
}

void handle_connection(int fd, const Stores& stores, Service service) {
  try {
    const timeval tv{static_cast<time_t>(kIdleGap.count()), 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0) {
      serve(fd, stores, service);
      finish(fd);
    }
  } catch (...) {
    // A problem inside one connection stays inside it.
  }
}

// The connections of one accept loop and their threads. A finished thread is
// joined by the next accept; at the end every connection is shut down (which
// wakes any wait on it) and every thread joined.
class Connections {
 public:
  ~Connections() { end_all(); }

  // How the next connection would be served, or none when there is no room.
  std::optional<Service> room() {
    std::lock_guard l(mutex_);
    reap_locked();
    int full = 0, health = 0;
    for (const auto& c : live_) (c.service == Service::Full ? full : health) += 1;
    if (full < kMaxConnections) return Service::Full;
    if (health < kHealthOnlyConnections) return Service::HealthOnly;
    return std::nullopt;
  }

  // Serves `fd` on a new thread; closes it when no thread can be started.
  void add(int fd, std::shared_ptr<Stores> stores, Service service) {
    std::lock_guard l(mutex_);
    auto& c = live_.emplace_back();
    c.fd = fd;
    c.service = service;
    try {
      c.thread = std::thread([this, fd, stores = std::move(stores), service] {
        handle_connection(fd, *stores, service);
        // Closed under the lock, so that `end_all` never shuts down a number the
        // system has already given to another file.
        std::lock_guard done(mutex_);
        ::close(fd);
        for (auto& e : live_) {
          if (e.fd == fd && !e.done) {
            e.done = true;
            break;
          }
        }
      });
    } catch (...) {
      live_.pop_back();
      ::close(fd);
    }
  }

  void end_all() {
    std::list<Entry> ending;
    {
      std::lock_guard l(mutex_);
      for (auto& c : live_) {
        if (!c.done) ::shutdown(c.fd, SHUT_RDWR);
      }
      ending.swap(live_);
    }
    for (auto& c : ending) {
      if (c.thread.joinable()) c.thread.join();
    }
  }

 private:
  struct Entry {
    int fd = -1;
    Service service = Service::Full;
    bool done = false;
    std::thread thread;
  };

  void reap_locked() {
    for (auto it = live_.begin(); it != live_.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      // It has closed its socket and only returns from here on.
      if (it->thread.joinable()) it->thread.join();
      it = live_.erase(it);
    }
  }

  std::mutex mutex_;
  std::list<Entry> live_;
};

}  // namespace

std::string reason_phrase(std::uint16_t status) { return std::string(net::reason_phrase(status)); }

Result<Listener> open_debug_listener(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ErrorCode::IOError, errno_text(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(ErrorCode::IOError, errno_text(e));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(ErrorCode::IOError, errno_text(e));
  }
  return Listener{fd, ntohs(addr.sin_port)};
}

void serve_debug_connections(int listener_fd, std::shared_ptr<Stores> stores, const std::atomic<bool>* stop) {
  try {
    Connections connections;
    for (;;) {
      try {
        const int fd = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (stop && stop->load()) {
          if (fd >= 0) ::close(fd);
          return;
        }
        if (fd < 0) {
          const int e = errno;
          if (e == EBADF || e == EINVAL || e == ENOTSOCK) return;  // the socket is gone
          if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) ::poll(nullptr, 0, 50);  // let some close
          continue;
        }
        const auto service = connections.room();
        if (!service) {
          refuse_busy(fd);
          continue;
        }
        connections.add(fd, stores, *service);
      } catch (...) {
        // The loop goes on whatever one connection did.
      }
    }
  } catch (...) {
  }
}

std::unique_ptr<DebugServer> DebugServer::start(std::uint16_t port, std::shared_ptr<Stores> stores) {
  const std::string addr = "127.0.0.1:" + std::to_string(port);
  auto listener = open_debug_listener(port);
  if (!listener) {
    logger()->error("failed to bind debug server on {}: {}", addr, listener.error());
    return nullptr;
  }
  std::unique_ptr<DebugServer> server(new DebugServer);
  server->listener_ = *listener;
  logger()->info("Debug API server listening on http://{}", addr);
  // A thread that cannot be started throws std::system_error (the listener is closed).
  server->thread_ = std::thread([s = server.get(), stores = std::move(stores)] {
    serve_debug_connections(s->listener_.fd, stores, &s->stop_);
  });
  return server;
}

void DebugServer::stop() {
  if (stop_.exchange(true)) return;
  ::shutdown(listener_.fd, SHUT_RDWR);  // wakes the accept
  if (thread_.joinable()) thread_.join();
  ::close(listener_.fd);
}

DebugServer::~DebugServer() { stop(); }

}  // namespace tesselog::debug_server
