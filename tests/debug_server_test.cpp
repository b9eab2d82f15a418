// The debug bridge end to end: a server on a free loopback port, raw sockets for
// the framing, and every route against a temporary workspace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "debug_server/debug_cmd.h"
#include "debug_server/router.h"
#include "debug_server/server.h"
#include "debug_server/stores.h"
#include "shell_core/command_table.h"
#include "storage/lock.h"
#include "support/scoped_tz.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;
namespace ds = debug_server;

// One server on port 0, stopped and joined at the end.
class RunningServer {
 public:
  // Opens the listener on port 0 so the system picks a free loopback port, then serves on a thread
  // of its own. A failed open throws, so the fixture is never built around a missing server.
  explicit RunningServer(std::shared_ptr<ds::Stores> stores) {
    auto l = ds::open_debug_listener(0);
    if (!l) throw std::runtime_error(l.error().text());
    listener_ = *l;
    // The thread starts only after listener_ is filled in, so the lambda reads the real descriptor
    // through this. The stop flag is passed by address and stays valid until the join in the
    // destructor.
    thread_ = std::thread([this, stores] { ds::serve_debug_connections(listener_.fd, stores, &stop_); });
  }
  // The order matters. The flag is raised first. The shutdown then lets a serving call that waits
  // on the listening socket return. The join comes next, and the descriptor is closed only
  // afterwards, so its number cannot be reused while the serving thread may still hold it.
  ~RunningServer() {
    stop_ = true;
    ::shutdown(listener_.fd, SHUT_RDWR);
    thread_.join();
    ::close(listener_.fd);
  }
  // The port the system chose; each helper below connects to it.
  std::uint16_t port() const { return listener_.port; }

 private:
  ds::Listener listener_;
  // Read by the serving loop; set once, in the destructor.
  std::atomic<bool> stop_{false};
  // Declared after listener_ and stop_, so both exist before the thread is created and outlive it,
  // since the destructor joins before any member goes away.
  std::thread thread_;
};

// Opens a blocking loopback TCP connection. Returns -1 when connect fails, after closing the
// socket, so callers can tell a refused connection from an open one.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // With this timeout, a recv on a server that never answers fails after ten seconds instead of
  // hanging the test.
  const timeval tv{10, 0};  // no test waits longer for a reply
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Sends the bytes, half-closes when asked, and reads until the server closes.
std::string round_trip(std::uint16_t port, std::string_view bytes, bool half_close = true) {
  // The marker string is not empty, so a test that expects a silent close (an empty reply) fails
  // when the connection could not be made at all.
  const int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Shutting down the write side gives the server an end of stream, which several framing cases
  // rely on to end a request that has no blank line.
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the server closed the connection. A negative value, including the receive
    // timeout, also ends the read, so the loop finishes within about ten seconds of the last byte.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Status stays 0 when the raw bytes hold no complete head, which is how an empty reply shows up.
struct Reply {
  int status = 0;
  std::string body;  // the raw text
  // A body that is not JSON gives a default Json instead of throwing, so a comparison on it fails
  // cleanly.
  Json json() const { return json::parse(body).value_or(Json()); }
};

// The status is taken from fixed offsets: "HTTP/1.1 " is nine bytes, so for "HTTP/1.1 404 Not
// Found" substr(9, 3) gives "404". Fewer than twelve bytes, or no blank line, leaves the reply at
// status 0 with an empty body.
Reply parse_reply(const std::string& raw) {
  Reply r;
  const auto split = raw.find("\r\n\r\n");
  if (raw.size() < 12 || split == std::string::npos) return r;
  r.status = std::stoi(raw.substr(9, 3));
  // Skips the four bytes of the blank line; the body is whatever the server sent after it.
  r.body = raw.substr(split + 4);
  return r;
}

// Builds the exact header block the server is expected to write, in its order, for byte-for-byte
// comparison. The length is the body's size: {"status":"ok"} is 15 bytes.
std::string head_for(const std::string& status_line, std::size_t length) {
  return status_line + "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                       "Access-Control-Allow-Headers: Content-Type\r\nContent-Type: application/json\r\n"
                       "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// Each test gets a fresh home, workspace, set of stores and server. stores_ is declared before
// server_, so the server is built with live stores and is destroyed, and therefore stopped, before
// the stores and temporary folders are.
class DebugServer : public ::testing::Test {
 protected:
  // Sends a bare GET with a loopback Host and no body.
  Reply get(const std::string& target) {
    return parse_reply(round_trip(server_.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  // The Host here carries the port, so routes are also exercised with a "name:port" host. Each
  // extra header must end in CRLF, because it is pasted just before Content-Length.
  Reply post(const std::string& target, const std::string& body, const std::string& extra_headers = "") {
    return parse_reply(round_trip(server_.port(), "POST " + target + " HTTP/1.1\r\nHost: localhost:" +
                                                    std::to_string(server_.port()) + "\r\n" + extra_headers +
                                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  Reply post_json(const std::string& target, const Json& body) { return post(target, body.dump()); }
  // Data route on the test's workspace.
  Reply data(const std::string& target, Json body = Json::object()) {
    // Any root given by the caller is overwritten, so data routes always act on this test's
    // workspace.
    body["root"] = ws_.path().string();
    return post_json(target, body);
  }
  // Empties the pending queue. Tests call it after each case so the next case sees only its own
  // command.
  std::vector<ds::PendingCommand> drain() { return stores_->pending->drain(); }

  TempHome home_;
  TempDir ws_;
  std::shared_ptr<ds::Stores> stores_ = ds::make_stores();
  RunningServer server_{stores_};
};

// ---- framing ----

TEST_F(DebugServer, FramingOfRequestsAndReplies) {
  // Every case below opens its own connection; only the first request on each is read.
  const std::uint16_t port = server_.port();
  // The stream ends after the Host line.
  EXPECT_EQ(round_trip(port, "GET /health\r\nHost: 127.0.0.1\r\n"),
            head_for("HTTP/1.1 200 OK", 15) + R"({"status":"ok"})");
  // Ended by the end of the stream instead of a line feed.
  EXPECT_EQ(parse_reply(round_trip(port, "GET /health\r\nHost: 127.0.0.1")).status, 200);
  // OPTIONS is answered 204 on any path, with the same CORS headers and an empty body.
  EXPECT_EQ(round_trip(port, "OPTIONS /anything HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            head_for("HTTP/1.1 204 No Content", 0));
  // The 39-byte body quotes the method and path as sent.
  EXPECT_EQ(round_trip(port, "DELETE /info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            head_for("HTTP/1.1 404 Not Found", 39) + R"({"error":"unknown route: DELETE /info"})");
  // Silent closes.
  EXPECT_EQ(round_trip(port, "GET\r\n\r\n"), "");
  // A blank line, an empty stream, and a target that is not valid UTF-8 all end the connection
  // without a byte sent back.
  EXPECT_EQ(round_trip(port, "\r\n"), "");
  EXPECT_EQ(round_trip(port, ""), "");
  EXPECT_EQ(round_trip(port, "GET /he\xff\xfe HTTP/1.1\r\n\r\n"), "");
  // The query is split off; paths match byte for byte.
  EXPECT_EQ(get("/info?x=1").body, R"({"app":"tesselog","debugPort":9881})");
  // Paths are matched exactly, so a trailing slash is another route.
  EXPECT_EQ(get("/info/").status, 404);
  // An unknown route is quoted by its first hundred characters.
  EXPECT_EQ(get("/" + std::string(5000, 'a')).body,
            R"({"error":"unknown route: GET /)" + std::string(99, 'a') + "…\"}");
  // Matching is case-sensitive for both the path and, in the next case, the method: a lowercase
  // "get" is not GET and is quoted as written.
  EXPECT_EQ(get("/INFO").status, 404);
  EXPECT_EQ(parse_reply(round_trip(port, "get /info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")).body,
            R"({"error":"unknown route: get /info"})");
}

// Every variant below is sent with the same 7-byte body. What gets queued shows how many body
// bytes the server read: the full body, or none, which /control/extract queues as "{}".
TEST_F(DebugServer, ContentLengthVariantsAndShortBodies) {
  const std::uint16_t port = server_.port();
  const std::string body = R"({"a":1})";  // 7 bytes, queued whole by /control/extract
  // header is the Content-Length line (or lines) to send; queued is the payload the extract
  // command should carry.
  struct Case {
    std::string header;
    std::string queued;
  } cases[] = {
      {"CONTENT-LENGTH: 7", R"({"a":1})"},
      {"content-length:   +7  ", R"({"a":1})"},
      {"Content-Length: -7", "{}"},
      {"Content-Length: 7x", "{}"},
      {"Content-Length: 99999999999999999999999", "{}"},         // overflow counts as 0
      {"Content-Length: 3\r\nContent-Length: 7", R"({"a":1})"},  // the last one wins
  };
  // After each case the queue is drained, so exactly one command must be waiting.
  for (const auto& c : cases) {
    const auto r = parse_reply(
        round_trip(port, "POST /control/extract HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.header + "\r\n\r\n" + body));
    EXPECT_EQ(r.status, 200) << c.header;
    const auto q = drain();
    ASSERT_EQ(q.size(), 1u) << c.header;
    EXPECT_EQ(q[0].payload, c.queued) << c.header;
  }
  // Ten bytes announced, four sent, then the sender closes: no reply, nothing queued.
  EXPECT_EQ(round_trip(port, "POST /control/extract HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{\"a\""),
            "");
  // The announced length is never reached, so the server drops the request before routing it.
  EXPECT_TRUE(drain().empty());
  // Invalid UTF-8 in the body reaches the router as U+FFFD.
  EXPECT_EQ(
      parse_reply(
          round_trip(
              port,
              "POST /control/set_draft HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 13\r\n\r\n{\"draft\":\"\xff\"}"))
          .status,
      200);
  // The 13-byte body holds one invalid byte inside the string. The queued payload carries the
  // three-byte UTF-8 replacement character in its place.
  const auto q = drain();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].payload, "{\"draft\":\"\xef\xbf\xbd\"}");
  // Two requests on one connection: only the first is answered, and in full.
  const std::string two =
      round_trip(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The reply matches the single /health answer exactly, so nothing is written for the second
  // request.
  EXPECT_EQ(two, head_for("HTTP/1.1 200 OK", 15) + R"({"status":"ok"})");
}

TEST_F(DebugServer, SecondListenerOnTheSamePortIsRefused) {
  // Captures log lines so the bind failure message can be counted.
  LogCapture log;
  // Binding the port that the fixture's server already holds must fail, and start signals that
  // with a null pointer.
  EXPECT_EQ(ds::DebugServer::start(server_.port(), stores_), nullptr);
  // Only the prefix is matched, because the system's error text follows the colon.
  EXPECT_EQ(log.count("failed to bind debug server on 127.0.0.1:" + std::to_string(server_.port()) + ": "), 1u);
  // The failed second start leaves the first server serving.
  EXPECT_EQ(get("/health").status, 200);
}

// Stopping the server with clients still hammering it leaves no thread of its own
// behind: the process then exits through its static destructors (the route table
// among them) cleanly, which the sanitizer build checks.
TEST(DebugServerLifetime, ExitWhileClientsAreConnected) {
  // The threadsafe style runs the death-test block in a freshly started process, so the child
  // begins without this process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 means start failed and 3 means too few answers came in time; only a clean exit
  // with 0 passes.
  EXPECT_EXIT(
      {
        auto server = ds::DebugServer::start(0, ds::make_stores());
        if (!server) std::_Exit(2);
        static std::atomic<int> answered{0};
        const std::uint16_t port = server->port();
        for (int i = 0; i < 8; ++i) {
          // Eight detached client threads loop forever. Each starts at a different place in the
          // four requests, so different routes overlap. The exit route only queues a command, so
          // the server keeps running.
          std::thread([port, i] {
            const std::string requests[] = {
                "POST /control/app/exit HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
                "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                "POST /control/set_view HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16\r\n\r\n{\"view\":\"diary\"}",
                "GET /debug/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
            };
            for (std::size_t n = 0;; ++n) {
              // Any non-empty result counts, including the marker round_trip returns when connect
              // fails. The counter is static so the captureless wait predicate can read it.
              if (!round_trip(port, requests[(n + static_cast<std::size_t>(i)) % 4]).empty()) ++answered;
            }
          }).detach();
        }
        if (!wait_until([] { return answered.load() >= 40; }, std::chrono::seconds(60))) std::_Exit(3);
        // What the exit route asks the page to do ends here: the server stops, the process exits.
        server->stop();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Clients that open a connection and then trickle (or send nothing) lose it after
// a few seconds, and /health is answered while they hold every ordinary slot.
TEST_F(DebugServer, SlowClientsCannotHideHealth) {
  // More slow clients than ordinary slots, so some also land in the slots kept for /health or
  // beyond them.
  constexpr int kSlow = ds::kMaxConnections + 6;
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    const int fd = connect_to(server_.port());
    ASSERT_GE(fd, 0);
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  // Adds one byte to every head each second, so no connection ever goes quiet long enough to look
  // idle. MSG_DONTWAIT keeps a full or reset socket from stalling the loop.
  std::thread trickle([&] {
    // One more byte of the head on each connection every second.
    while (!done.load()) {
      for (int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Sleeps in 100 ms steps, so the thread notices done within a tenth of a second.
      for (int t = 0; t < 10 && !done.load(); ++t) ::poll(nullptr, 0, 100);
    }
  });
  // /health has to get through while every slow connection is still held open.
  EXPECT_TRUE(wait_until([&] { return get("/health").status == 200; }, std::chrono::seconds(20)));

  // Each slow connection is ended by the server well before the whole-request deadline.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // The forty-second limit is shared by all the descriptors, not given to each one.
  int ended = 0;
  for (int fd : slow) {
    char buf[256];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      // A timeout or a poll error stops waiting on this descriptor without counting it as ended.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      // End of stream, or a hard error such as a reset, means the server let go. Any bytes it sent
      // first are read and the wait goes on.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ++ended;
        break;
      }
    }
  }
  // The trickle thread is stopped before the descriptors are closed, so it never sends on a number
  // that may have been reused.
  done = true;
  trickle.join();
  for (int fd : slow) ::close(fd);
  // Every slow connection must have been ended by the server, not by the deadline.
  EXPECT_EQ(ended, kSlow);
  EXPECT_EQ(get("/health").status, 200);
}

// Global because the observer is installed as a captureless lambda. Each increment is one request
// seen waiting for a workspace lock.
std::atomic<int> g_slot_lock_waits{0};

// A connection past every slot (the ordinary ones and the /health ones) is
// answered 503 with a body at once, not closed without a word. The ordinary slots
// are held by requests that wait for the workspace's write lock, which the test
// holds: they keep their slots until it lets go, however slow the machine, and the
// test goes on once every one of them is seen waiting. The /health slots are then
// taken by connections that sent part of a head, which the server gives a few
// seconds: only the nine connections after them need to be opened in that time (a
// round that missed it is tried again).
TEST_F(DebugServer, AConnectionPastEverySlotGets503) {
  // The observer stays installed for this test only; Reset removes it on any exit from the test,
  // including a failed ASSERT.
  storage::set_lock_wait_observer_for_testing([] { g_slot_lock_waits.fetch_add(1); });
  struct Reset {
    ~Reset() { storage::set_lock_wait_observer_for_testing(nullptr); }
  } reset;
  // Closes every holder socket at scope exit. It is declared after reset, so it is destroyed
  // first, while the observer is still set.
  struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
      for (int fd : fds) ::close(fd);
    }
  } holders;
  std::string raw;
  {
    // The test holds the workspace write lock until this block ends. Each goal-create request
    // below has to wait for it, and so keeps its slot.
    auto held = tesselog::testing::lock_at(ws_.path());
    // A baseline, so only waits caused by this test count.
    const int waits_before = g_slot_lock_waits.load();
    const std::string body = Json{{"root", ws_.path().string()}, {"name", "占位"}}.dump();
    const std::string request = "POST /data/goals/create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // One full request per ordinary slot, each of which will block on the held lock.
    for (int i = 0; i < ds::kMaxConnections; ++i) {
      const int fd = connect_to(server_.port());
      ASSERT_GE(fd, 0);
      holders.fds.push_back(fd);
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    // Waits up to 100 s until every one of those requests has been seen waiting, however slow the
    // machine.
    ASSERT_TRUE(wait_until([&] { return g_slot_lock_waits.load() - waits_before >= ds::kMaxConnections; },
                           std::chrono::seconds(100)))
        << g_slot_lock_waits.load() - waits_before << " of " << ds::kMaxConnections << " requests wait for the lock";
    // At most five rounds. A round's health sockets are closed when it ends, which frees their
    // slots for the next round.
    for (int round = 0; round < 5 && raw.empty(); ++round) {
      Sockets health;
      // Partial heads occupy every /health slot for the few seconds the server grants them.
      for (int i = 0; i < ds::kHealthOnlyConnections; ++i) {
        const int fd = connect_to(server_.port());
        ASSERT_GE(fd, 0);
        health.fds.push_back(fd);
        ::send(fd, "G", 1, MSG_NOSIGNAL);
      }
      // This connection exceeds every slot. It sends nothing and reads until the server closes, so
      // an empty raw means it found a freed slot, and the round is retried.
      const int extra = connect_to(server_.port());
      ASSERT_GE(extra, 0);
      char buf[4096];
      for (;;) {
        const ssize_t n = ::recv(extra, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
      }
      ::close(extra);
    }
  }
  // The rejection has to be a real 503 with a body, not a bare close.
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(parse_reply(raw).body, R"({"error":"too many connections"})");
  // Let go, the waiting requests run and end; their slots come free.
  EXPECT_TRUE(wait_until([&] { return get("/health").status == 200; }, std::chrono::seconds(60)));
}

// ---- hardening ----

TEST_F(DebugServer, ForeignPeersAndOversizedRequestsAreRefused) {
  // Every case posts to the exit route with no body. Only the peer checks decide whether a command
  // gets queued.
  const std::uint16_t port = server_.port();
  struct Case {
    std::string headers;
    int status;
    std::string body;
  } cases[] = {
      {"Host: evil.example:9881\r\n", 403, R"({"error":"forbidden host"})"},
      {"Host: 127.0.0.1.evil.example\r\n", 403, R"({"error":"forbidden host"})"},
      {"Host: localhost:\r\n", 403, R"({"error":"forbidden host"})"},
      {"Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n", 403, R"({"error":"forbidden origin"})"},
      {"Host: 127.0.0.1\r\nOrigin: null\r\n", 403, R"({"error":"forbidden origin"})"},
      {"Host: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n", 403, R"({"error":"forbidden origin"})"},
      {"Host: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n", 400, ""},
      {"Host: 127.0.0.1\r\nContent-Length: 99999999999\r\n", 413, R"({"error":"request body too large"})"},
      {"Host: LOCALHOST\r\nSec-Fetch-Site: none\r\n", 200, R"({"queued":true})"},
  };
  // at() throws on a status outside these four, so an unexpected status fails loudly.
  const std::map<int, std::string> phrases = {
      {200, "OK"}, {400, "Bad Request"}, {403, "Forbidden"}, {413, "Payload Too Large"}};
  for (const auto& c : cases) {
    const std::string raw = round_trip(port, "POST /control/app/exit HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 " + std::to_string(c.status) + " " + phrases.at(c.status))
        << c.headers;
    const auto r = parse_reply(raw);
    EXPECT_EQ(r.status, c.status) << c.headers;
    // An empty expected body means the body is not compared, as for the chunked case.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.headers;
    }
    // Nothing is drained in this loop, and the accepted case is last, so the count is zero until
    // that case raises it to one.
    EXPECT_EQ(ds::pending_command_count(*stores_), c.status == 200 ? 1u : 0u) << c.headers;
  }
  // A preflight from a page is refused too.
  EXPECT_EQ(
      parse_reply(
          round_trip(port,
                     "OPTIONS /control/app/exit HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n"))
          .status,
      403);
  // Over-long lines and too many header lines end the connection without a reply.
  EXPECT_EQ(round_trip(port, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n"), "");
  // 101 extra header lines exceed the server's header count, so the connection is closed with no
  // reply.
  std::string many = "GET /health HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many += "X-A: b\r\n";
  EXPECT_EQ(round_trip(port, many + "\r\n"), "");
  // The refused connections leave the server answering.
  EXPECT_EQ(get("/health").status, 200);
}

// Header lines are read strictly: a line that is no "name: value", and a request
// without exactly one Host line, are answered 400 and run nothing, so that no
// header can hide from the peer checks (an Origin spelt "Origin :", a foreign Host
// before our own).
TEST_F(DebugServer, HeadersAreReadStrictly) {
  // Every case posts to the exit route, so a missed check would show up as a queued command.
  const std::uint16_t port = server_.port();
  // A valid Host line, prefixed to cases that test some other line.
  const std::string kOwn = "Host: 127.0.0.1\r\n";
  struct Case {
    std::string headers;
    std::string error;
  } cases[] = {
      {kOwn + "Origin : http://evil.example\r\n", "malformed header line"},
      {"Host : 127.0.0.1\r\n", "malformed header line"},
      {kOwn + "Sec-Fetch-Site\t: cross-site\r\n", "malformed header line"},
      {kOwn + "X-Note: a\r\n  folded onto the line before\r\n", "malformed header line"},
      {kOwn + "\tOrigin: http://evil.example\r\n", "malformed header line"},
      {kOwn + "no colon at all\r\n", "malformed header line"},
      {kOwn + ": no name\r\n", "malformed header line"},
      {kOwn + "X(A): b\r\n", "malformed header line"},
      {"", "missing Host header"},
      {"Content-Length: 0\r\n", "missing Host header"},
      {"Host: evil.example\r\n" + kOwn, "more than one Host header"},
      {kOwn + "HOST: localhost\r\n", "more than one Host header"},
      {kOwn + kOwn, "more than one Host header"},
  };
  // Each case must be rejected with 400, its own error text, and an empty queue.
  for (const auto& c : cases) {
    const std::string raw = round_trip(port, "POST /control/app/exit HTTP/1.1\r\n" + c.headers + "\r\n");
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 400 Bad Request") << c.headers;
    EXPECT_EQ(parse_reply(raw).body, R"({"error":")" + c.error + "\"}") << c.headers;
    EXPECT_EQ(ds::pending_command_count(*stores_), 0u) << c.headers;
  }
  // A request line alone, ended by a line feed or by the end of the stream.
  EXPECT_EQ(parse_reply(round_trip(port, "GET /health\r\n")).status, 400);
  // Unlike the framing test, these carry no Host line, so the strict check answers 400 even though
  // the stream ends cleanly.
  EXPECT_EQ(parse_reply(round_trip(port, "GET /health")).status, 400);
  // A data route answers nothing of the workspace either.
  const std::string body = Json{{"root", ws_.path().string()}}.dump();
  // The misspelt Origin line is rejected before the body's root is ever used.
  const auto listed =
      parse_reply(round_trip(port,
                             "POST /data/goals/list HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin : http://evil.example\r\n"
                             "Content-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body));
  EXPECT_EQ(listed.status, 400);
  // What stays allowed: no space after the colon, any case, white space around the value.
  for (const std::string ok : {"Host:127.0.0.1\r\n", "hOsT: LocalHost \r\n", "Host: \t127.0.0.1\t\r\nX-Empty:\r\n"}) {
    // Each accepted variant queues exactly one exit, and the drain clears it for the next one.
    EXPECT_EQ(parse_reply(round_trip(port, "POST /control/app/exit HTTP/1.1\r\n" + ok + "\r\n")).status, 200) << ok;
    EXPECT_EQ(drain().size(), 1u) << ok;
  }
}

TEST_F(DebugServer, PendingQueueIsBounded) {
  // Fills the queue directly to capacity; each push reports success while room is left.
  for (std::size_t i = 0; i < ds::PendingCommandStore::kCapacity; ++i) ASSERT_TRUE(ds::push_pending_command(*stores_, "reload", "{}"));
  // One more command through the route must be refused rather than dropping an older one.
  const std::string raw = round_trip(server_.port(), "POST /control/app/reload HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  const auto r = parse_reply(raw);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"pending queue full"})");
  // The refused request leaves the queue at exactly its capacity.
  EXPECT_EQ(ds::pending_command_count(*stores_), ds::PendingCommandStore::kCapacity);
  drain();
  // Once drained, the same route is accepted again.
  EXPECT_EQ(post("/control/app/reload", "").status, 200);
}

TEST_F(DebugServer, ManyConcurrentClientsAreServed) {
  // ok counts 200 replies. answered_or_closed counts every round_trip that returned, whatever its
  // result.
  std::atomic<int> ok{0}, answered_or_closed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back([&, i] {
      // Odd clients probe /health and even clients queue an organize command, so both kinds of
      // slot are under load.
      const std::string raw =
          i % 2 ? round_trip(server_.port(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                : round_trip(server_.port(), "POST /control/organize HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      if (parse_reply(raw).status == 200) ++ok;
      ++answered_or_closed;
    });
  }
  for (auto& t : clients) t.join();
  // Every client thread finished, which the receive timeout guarantees even for a connection that
  // was never answered.
  EXPECT_EQ(answered_or_closed.load(), 200);
  EXPECT_GT(ok.load(), 0);  // beyond 64 at once, extra connections may be closed
  // After the burst, the server must return to serving.
  EXPECT_TRUE(wait_until([&] { return get("/health").status == 200; }, std::chrono::seconds(60)));
}

// ---- inspection and control routes ----

TEST_F(DebugServer, InspectionRoutes) {
  // With nothing pushed, the state route answers the server's own keys with defaults, in sorted
  // order.
  EXPECT_EQ(get("/debug/state").body, R"({"app":"tesselog","debugPort":9881,"logs":[],"ready":false})");
  // A pushed state that is not an object is ignored, and the answer is the same default body.
  stores_->state->replace(R"([1,2])");
  EXPECT_EQ(get("/debug/state").body, R"({"app":"tesselog","debugPort":9881,"logs":[],"ready":false})");
  // A pushed object is merged: its extra keys are kept with their keys sorted, while app,
  // debugPort, logs and ready come from the server. The pushed "app" is replaced, and "ready"
  // follows the ready store, which is still false.
  stores_->state->replace(R"({"ready":true,"zeta":{"b":1,"a":2},"app":"x"})");
  EXPECT_EQ(get("/debug/state").body,
            R"({"app":"tesselog","debugPort":9881,"logs":[],"ready":false,"zeta":{"a":2,"b":1}})");
  // The ready route reads the ready store, not the pushed state.
  stores_->ready->set(true);
  EXPECT_EQ(get("/api/control/app/ready").body, R"({"ready":true})");

  stores_->log->push({.level = "info", .action = "save"});
  stores_->log->push({.level = "error", .action = "save", .detail = "d"});
  // An entry with an empty action, used by the empty-filter case below.
  stores_->log->push({.action = ""});
  stores_->log->push({.level = "warn", .action = "error"});
  // Only the action parameter filters; other parameters are ignored. Two entries have action
  // "save".
  EXPECT_EQ(get("/debug/logs?action=save&x=1").json()["logs"].size(), 2u);
  // An empty action filters for the one entry whose action is empty.
  EXPECT_EQ(get("/debug/logs?x=1&action=").json()["logs"].size(), 1u);
  // The query is not percent-decoded, so no action parameter is present and all four entries come
  // back.
  EXPECT_EQ(get("/debug/logs?action%3Dsave").json()["logs"].size(), 4u);
  // Fields left unset are written as null, except detail, which appears only on the entry that has
  // one.
  EXPECT_EQ(get("/debug/logs?action=save").body,
            R"({"logs":[{"action":"save","level":"info","source":null,"status":null,"timestamp":null},)"
            R"({"action":"save","detail":"d","level":"error","source":null,"status":null,"timestamp":null}]})");
  // Only the entry whose action is "error" is listed; the entry with level "error" is not.
  EXPECT_EQ(get("/debug/errors").body,
            R"({"errors":[{"action":"error","level":"warn","source":null,"status":null,"timestamp":null}]})");
  ds::push_pending_command(*stores_, "reload", "{}");
  EXPECT_EQ(get("/debug/pending-commands-count").body, R"({"count":1})");
  // Routes are bound to one method: a GET on a control route and a POST on a GET route both get
  // 404.
  EXPECT_EQ(get("/control/set_view").status, 404);
  EXPECT_EQ(post("/info", "").status, 404);
}

TEST_F(DebugServer, ControlRoutesQueueTheirPayloads) {
  // command and payload describe the queued command on a 200; on a 400, payload holds the expected
  // error text.
  struct Case {
    std::string path, body;
    int status;
    std::string command, payload;  // payload, or the error text
  } cases[] = {
      {"/control/set_view", R"({"path":"graph"})", 200, "set_view", R"({"view":"graph"})"},
      {"/control/navigate", R"({"view":5,"path":"goal"})", 200, "set_view", R"({"view":"goal"})"},
      {"/control/set_view", "", 400, "", "missing view"},
      {"/control/set_view", "not json", 400, "", "missing view"},
      {"/control/set_goal_view", "", 200, "set_goal_view", R"({"mode":"board"})"},
      {"/control/set_goal_view", R"({"mode":"tree"})", 200, "set_goal_view", R"({"mode":"tree"})"},
      {"/control/edit_record", R"({"filename":"a.md"})", 200, "edit_record", R"({"filename":"a.md"})"},
      {"/control/edit_record", "[]", 400, "", "missing filename"},
      {"/control/open_workspace", R"({"path":1})", 400, "", "missing path"},
      {"/control/set_draft", R"({"draft":""})", 200, "set_draft", R"({"draft":""})"},
      {"/control/set_draft", R"({"draft":null})", 400, "", "missing draft"},
      {"/control/shift_month", R"({"delta":-2})", 200, "shift_month", R"({"delta":-2})"},
      {"/control/shift_month", R"({"delta":1.5})", 200, "shift_month", R"({"delta":1})"},
      {"/control/shift_month", R"({"delta":"3"})", 200, "shift_month", R"({"delta":1})"},
      {"/control/shift_month", R"({"delta":9223372036854775808})", 200, "shift_month", R"({"delta":1})"},
      {"/control/shift_month", "", 200, "shift_month", R"({"delta":1})"},
      {"/control/extract", "", 200, "extract", "{}"},
      {"/control/extract", "not json", 200, "extract", "null"},
      {"/control/extract", R"({"b":1,"a":2})", 200, "extract", R"({"a":2,"b":1})"},
      {"/control/extract", R"({"a":1e400})", 400, "", "invalid body: number out of range"},
      {"/debug/inject_workspace", R"( {"root":"/x"} )", 200, "inject_workspace", R"({"root":"/x"})"},
      {"/control/app/exit", "ignored", 200, "exit", "{}"},
      {"/control/app/reload", "", 200, "reload", "{}"},
  };
  // The queue is drained after every case, so a refused case must leave it empty.
  for (const auto& c : cases) {
    const auto r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
    const auto q = drain();
    if (c.status == 200) {
      EXPECT_EQ(r.body, R"({"queued":true})");
      ASSERT_EQ(q.size(), 1u) << c.path;
      EXPECT_EQ(q[0].command, c.command);
      EXPECT_EQ(q[0].payload, c.payload) << c.path << " " << c.body;
    } else {
      // Refused cases report their reason in the body's "error" field.
      EXPECT_EQ(r.json()["error"], c.payload) << c.path << " " << c.body;
      EXPECT_TRUE(q.empty());
    }
  }
  // A preflight is answered 204 on the data routes too.
  EXPECT_EQ(
      parse_reply(round_trip(server_.port(), "OPTIONS /data/graph/get HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")).status,
      204);
}

// ---- data routes ----

class DebugData : public DebugServer {
 protected:
  // A path inside the workspace's .system folder.
  fs::path sys(const std::string& rel) const { return ws_.path() / ".system" / rel; }
  // A complete record with five ratings and one topic. The empty filename lets saving choose one.
  static Json record(const std::string& date, const std::string& time, const Json& goal) {
    return Json{{"date", date}, {"time", time}, {"title", "记" + time}, {"content", "正文"},
                {"ratings", {1, 2, 3, 1, 2}}, {"goal", goal}, {"topics", Json::array({"话题"})}, {"filename", ""}};
  }
  // Pins the time zone, so dates and times do not depend on the host's setting.
  ScopedTz tz_{"UTC0"};
};

TEST_F(DebugData, WorkspaceRootAndKeys) {
  // The error text every data route gives when no usable root is known.
  const std::string missing_root = "workspace root not available: open a workspace first or pass {root}";
  EXPECT_EQ(post("/data/graph/get", "").json()["error"], missing_root);
  // A root of only blanks counts as no root.
  EXPECT_EQ(post("/data/graph/get", R"({"root":"   "})").json()["error"], missing_root);
  EXPECT_EQ(post_json("/data/graph/get", Json{{"root", "/no/such/folder"}}).json()["error"], "路径不存在: /no/such/folder");
  // A root with a trailing line feed, or an embedded NUL, is refused as a bad request, not looked
  // up.
  EXPECT_EQ(post_json("/data/graph/get", Json{{"root", ws_.path().string() + std::string("\n")}}).status, 400);
  EXPECT_EQ(post_json("/data/graph/get", Json{{"root", ws_.path().string() + std::string(1, '\0')}}).status, 400);
  // The page's pushed root serves a body without one, a blank one, or one that is no JSON.
  stores_->state->replace(Json{{"workspace", {{"root", ws_.path().string()}}}}.dump());
  // With a root pushed in the state, a blank root in the body falls back to the pushed one.
  EXPECT_EQ(post("/data/graph/get", R"({"root":"   "})").status, 200);
  // A body that is not JSON also uses the pushed root, and then fails on the route's own missing
  // key.
  EXPECT_EQ(post("/data/goals/read", "not json").json()["error"], "missing name");

  struct Case {
    Json body;
    int status;
    std::string error;
  } months[] = {
      {Json{{"year", 2025}, {"month", "3"}}, 400, "missing month"},
      {Json{{"year", 2025}, {"month", 3.0}}, 400, "missing month"},
      {Json{{"month", 3}}, 400, "missing year"},
      {Json{{"year", 2025}, {"month", 3}}, 200, ""},
  };
  // Year and month must both be JSON integers; a string or a float month counts as missing.
  for (const auto& c : months) {
    const auto r = data("/data/journal/list_by_month", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    if (c.status == 400) {
      EXPECT_EQ(r.json()["error"], c.error);
    } else {
      EXPECT_EQ(r.body, "[]");
    }
  }
  // Only the fixed prefix is compared; the substr lengths match the prefixes, for example 16 for
  // "invalid record: ".
  EXPECT_EQ(data("/data/journal/save").json()["error"].get<std::string>().substr(0, 16), "invalid record: ");
  EXPECT_EQ(data("/data/graph/update_edge").json()["error"].get<std::string>().substr(0, 14), "invalid edge: ");
  EXPECT_EQ(data("/data/config/write_agent").json()["error"].get<std::string>().substr(0, 15), "invalid patch: ");
  EXPECT_EQ(data("/data/stats/weekly").json()["error"], "missing reference_date");
  EXPECT_EQ(data("/data/graph/delete_edge").json()["error"], "missing edge_id");
  EXPECT_EQ(data("/data/report_cache/read", Json{{"period", "x"}}).json()["error"], "missing kind");
  // An unknown data path is 404, not a workspace error.
  EXPECT_EQ(data("/data/no_such").status, 404);
}

// The record routes answer a record as the command of the same purpose answers it,
// with the topics record_topics.json holds for it.
TEST_F(DebugData, RecordRoutesAnswerWhatTheirCommandsAnswer) {
  const std::string root = ws_.path().string();
  // A second record on the same day, with no topics.
  Json bare = record("2025-03-04", "10:00", nullptr);
  bare["topics"] = Json::array();
  std::string filename;
  for (const Json& r : {record("2025-03-04", "09:30", nullptr), bare}) {
    // Saves through the command itself, not through the bridge.
    auto saved = call("save_record", Json{{"root", root}, {"record", r}});
    ASSERT_TRUE(saved) << saved.error();
    // Keeps the first record's filename, the one that has a topic.
    if (filename.empty()) filename = (*saved)["filename"];
  }
  // Compared with the keys sorted, as the bridge writes every object.
  const auto sorted = [](const Json& v) { return nlohmann::json::parse(v.dump()); };

  const auto read = call("read_record", Json{{"root", root}, {"filename", filename}});
  ASSERT_TRUE(read);
  // The topic comes from the stored topics, as the comment above this test says.
  EXPECT_EQ((*read)["topics"], Json::array({"话题"}));
  EXPECT_EQ(sorted(data("/data/journal/read", Json{{"filename", filename}}).json()), sorted(*read));

  const auto day = call("list_records_by_date", Json{{"root", root}, {"date", "2025-03-04"}});
  ASSERT_TRUE(day);
  // Both records of the day, in the command's order; only the first has a topic.
  ASSERT_EQ(day->size(), 2u);
  EXPECT_EQ((*day)[0]["topics"], Json::array({"话题"}));
  EXPECT_EQ((*day)[1]["topics"], Json::array());
  EXPECT_EQ(sorted(data("/data/journal/list_by_date", Json{{"date", "2025-03-04"}}).json()), sorted(*day));
}

// Every case names a file or folder that could reach outside its own directory. Each must be
// refused before anything is read, written or removed.
TEST_F(DebugData, FileNamesThatLeaveTheirFolderAreRefused) {
  fs::create_directories(ws_.path() / "secret");
  write_file(ws_.path() / "x.md", "keep");
  struct Case {
    std::string path;
    Json body;
  } cases[] = {
      {"/data/journal/read", Json{{"filename", "2025-01-01-../../x.md"}}},
      {"/data/journal/delete", Json{{"filename", "../x.md"}}},
      {"/data/journal/delete", Json{{"filename", ".."}}},
      {"/data/report_cache/clear", Json{{"kind", ".."}, {"period", "x"}}},
      {"/data/report_cache/read", Json{{"kind", "monthly"}, {"period", "a\\b"}}},
      {"/data/goals/create", Json{{"name", "a/b"}}},
      {"/data/goals/read", Json{{"name", "C:x"}}},
      {"/data/journal/save", Json{{"record", record("2025-01-01", "10:00", nullptr)}}},
  };
  // Set after the table is built, because record() always leaves the filename empty.
  cases[7].body["record"]["filename"] = "../../x.md";
  for (const auto& c : cases) {
    const auto r = data(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body.dump();
    // All refusals share one error prefix, whichever route and key carried the name.
    EXPECT_TRUE(r.json()["error"].get<std::string>().starts_with("invalid file name: ")) << r.body;
  }
  // The file outside the journal is untouched, no goal folder was made for "a/b", and the save
  // left no dated folder at the workspace top.
  EXPECT_EQ(read_file(ws_.path() / "x.md"), "keep");
  EXPECT_FALSE(fs::exists(sys("goals/a")));
  EXPECT_FALSE(fs::exists(ws_.path() / "2025"));
}

TEST_F(DebugData, JournalGoalsDraftAndReports) {
  ASSERT_EQ(data("/data/goals/create", Json{{"name", "写作"}}).status, 200);
  // A snapshot taken before the save, so the later check can show that saving through the bridge
  // left this file unchanged.
  const std::string topics_before = fs::exists(sys("record_topics.json")) ? read_file(sys("record_topics.json")) : "";
  const auto saved = data("/data/journal/save", Json{{"record", record("2025-03-04", "09:30", "写作")}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const Json rec = saved.json();
  const std::string filename = rec["filename"];
  // The chosen filename begins with the record's date.
  EXPECT_TRUE(filename.starts_with("2025-03-04")) << filename;
  EXPECT_EQ(rec["topics"], Json::array({"话题"}));
  // Keys in ascending byte order, ratings as sent.
  EXPECT_TRUE(saved.body.starts_with(R"({"content":"正文","date":"2025-03-04","filename":)")) << saved.body;
  // Saving a record that names a goal adds a summary line to that goal's file, built from the
  // record's title and ratings.
  EXPECT_NE(read_file(sys("goals/写作.md")).find("- 2025-03-04 记0930 动1 专2 持3 情1 反2"), std::string::npos) << read_file(sys("goals/写作.md"));
  EXPECT_EQ(data("/data/metrics/get").json()["records"], 1);
  EXPECT_EQ(fs::exists(sys("record_topics.json")) ? read_file(sys("record_topics.json")) : "", topics_before);
  // Saving a record leaves no draft behind.
  EXPECT_FALSE(fs::exists(ws_.path() / "draft.md"));

  EXPECT_EQ(data("/data/journal/read", Json{{"filename", filename}}).json()["title"], "记09:30");
  EXPECT_EQ(data("/data/journal/list_by_date", Json{{"date", "2025-03-04"}}).json().size(), 1u);
  const auto month = data("/data/journal/list_by_month", Json{{"year", 2025}, {"month", 3}}).json();
  ASSERT_EQ(month.size(), 1u);
  EXPECT_EQ(month[0]["goal"], "写作");
  EXPECT_EQ(data("/data/goals/list").json().size(), 1u);
  EXPECT_EQ(data("/data/goals/read", Json{{"name", "写作"}}).json()["name"], "写作");
  EXPECT_EQ(data("/data/stats/daily", Json{{"date", "2025-03-04"}}).json()["count"], 1);
  EXPECT_EQ(data("/data/stats/weekly", Json{{"reference_date", "2025-03-04"}}).status, 200);
  EXPECT_EQ(data("/data/stats/monthly", Json{{"year", 2025}, {"month", 3}}).json()["totalEntries"], 1);
  // With nothing stored, the draft and report-cache reads answer null, not an error.
  EXPECT_EQ(data("/data/draft/read").body, R"({"draft":null})");
  EXPECT_EQ(data("/data/report_cache/read", Json{{"kind", "monthly"}, {"period", "2025-03"}}).body, R"({"cached":null})");
  EXPECT_EQ(data("/data/report_cache/clear", Json{{"kind", "monthly"}, {"period", "2025-03"}}).body, R"({"cleared":true})");

  const auto deleted = data("/data/journal/delete", Json{{"filename", filename}});
  EXPECT_EQ(deleted.body, (Json{{"deleted", filename}}).dump());
  // A second delete of the same file fails with 500 and the deletion error.
  const auto again = data("/data/journal/delete", Json{{"filename", filename}});
  EXPECT_EQ(again.status, 500);
  EXPECT_TRUE(again.json()["error"].get<std::string>().starts_with("删除日记文件失败: ")) << again.body;
}

// A goal made through the bridge has its node, so an edge to it is kept.
TEST_F(DebugData, ACreatedGoalHasItsNode) {
  // A graph with one topic node and no edges.
  write_file(sys("graph.json"),
             R"({"version":"","nodes":[{"type":"topic","id":"t_a","name":"A","x":80,"y":80}],)"
             R"("edges":[],"layout":{"algorithm":"simple","timestamp":""}})");
  ASSERT_EQ(data("/data/goals/create", Json{{"name", "写作"}}).status, 200);
  const Json stored = *json::parse(read_file(sys("graph.json")));
  // Creating the goal appended its node after the existing topic.
  ASSERT_EQ(stored["nodes"].size(), 2u) << stored.dump();
  EXPECT_EQ(stored["nodes"][1]["id"], "g_写作");
  // An edge from the new goal node to the topic.
  const Json edge = {{"id", "e1"}, {"from", "g_写作"}, {"to", "t_a"}, {"weight", 1}, {"source", "user"}, {"confirmed", true}};
  const auto added = data("/data/graph/update_edge", Json{{"edge", edge}});
  ASSERT_EQ(added.status, 200) << added.body;
  // The edge is kept because both ends exist.
  EXPECT_EQ(added.json()["edges"].size(), 1u) << added.body;
}

// The statistics routes write each 32-bit average as its 64-bit value, as the graph
// routes do: three records whose focus ratings are 2, 2 and 3 average 7/3.
TEST_F(DebugData, StatisticsWidenTheirFloats) {
  int n = 0;
  for (int focus : {2, 2, 3}) {
    // The times are 07:00, 08:00 and 09:00, so three distinct records land on one day.
    Json r = record("2025-03-04", "0" + std::to_string(7 + n++) + ":00", nullptr);
    // The second rating is the focus score, set to 2, 2 and 3 in turn.
    r["ratings"] = {1, focus, 3, 1, 2};
    ASSERT_EQ(data("/data/journal/save", Json{{"record", r}}).status, 200);
  }
  // 7/3 stored as a 32-bit float and then written as a double.
  const std::string widened = "2.3333332538604736";
  const auto daily = data("/data/stats/daily", Json{{"date", "2025-03-04"}});
  const auto weekly = data("/data/stats/weekly", Json{{"reference_date", "2025-03-04"}});
  const auto monthly = data("/data/stats/monthly", Json{{"year", 2025}, {"month", 3}});
  // All three statistics routes must write the widened value.
  for (const auto* r : {&daily, &weekly, &monthly}) {
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_NE(r->body.find(widened), std::string::npos) << r->body;
    // The float's shortest form must not appear, which shows the value was widened and not
    // reformatted.
    EXPECT_EQ(r->body.find("2.3333333"), std::string::npos) << r->body;
    // A whole-number average is written with ".0", so it stays a float in the JSON.
    EXPECT_NE(r->body.find(":3.0"), std::string::npos) << "whole numbers keep their point: " << r->body;
  }
}

TEST_F(DebugData, GraphEditsShareTheHistory) {
  write_file(sys("graph.json"),
             R"({"version":"","nodes":[{"type":"topic","id":"t_a","name":"A","x":80,"y":80},)"
             R"({"type":"topic","id":"t_b","name":"B","x":150,"y":150}],"edges":[],"layout":{"algorithm":"simple","timestamp":""}})");
  // The weight 0.8 is kept as a 32-bit float.
  const Json edge = {{"id", "e1"}, {"from", "t_a"}, {"to", "t_b"}, {"weight", 0.8}, {"source", "user"}, {"confirmed", true}};
  const auto added = data("/data/graph/update_edge", Json{{"edge", edge}});
  ASSERT_EQ(added.status, 200) << added.body;
  // The 0.8 weight comes back widened from its float, like the statistics averages.
  EXPECT_NE(added.body.find(R"("weight":0.800000011920929)"), std::string::npos) << added.body;
  // A tool naming the root with a trailing separator shares the same history.
  auto undo = post_json("/data/graph/undo", Json{{"root", ws_.path().string() + "/"}});
  ASSERT_EQ(undo.status, 200) << undo.body;
  // Undo through the slash-suffixed root removes the edge added through the plain root, so both
  // spellings share one history.
  EXPECT_TRUE(undo.json()["edges"].empty());
  // Redo restores the edge.
  EXPECT_EQ(data("/data/graph/redo").json()["edges"].size(), 1u);
  EXPECT_EQ(data("/data/graph/delete_edge", Json{{"edge_id", "e1"}}).json()["edges"].size(), 0u);

  // A snapshot of the file; none of the refused edits below may change it.
  const std::string before = read_file(sys("graph.json"));
  // Values outside the float range are refused for x, y and edge weights. 1e400 is not even parsed
  // and gives 400.
  EXPECT_EQ(data("/data/graph/move_node", Json{{"node_id", "t_a"}, {"x", 1e39}}).body, R"({"error":"invalid x"})");
  EXPECT_EQ(data("/data/graph/move_node", Json{{"node_id", "t_a"}, {"x", 1}, {"y", -1e39}}).body, R"({"error":"invalid y"})");
  EXPECT_EQ(data("/data/graph/update_edge", Json{{"edge", {{"id", "e2"}, {"from", "t_a"}, {"to", "t_b"}, {"weight", 1e39}}}}).status, 400);
  EXPECT_EQ(post("/data/graph/move_node", R"({"root":")" + ws_.path().string() + R"(","node_id":"t_a","x":1e400})").status, 400);
  EXPECT_EQ(read_file(sys("graph.json")), before);
  // A move with neither coordinate places the node at 0, 0.
  const Json moved = data("/data/graph/move_node", Json{{"node_id", "t_a"}}).json();
  EXPECT_EQ(moved["nodes"][0]["x"], 0.0);
  EXPECT_EQ(moved["nodes"][0]["y"], 0.0);

  const Json g1 = data("/data/graph/create_topic", Json{{"name", "A"}}).json();
  // Creating a topic with a name that already exists does not add a node.
  const Json g2 = data("/data/graph/create_topic", Json{{"name", "A"}}).json();
  EXPECT_EQ(g2["nodes"].size(), g1["nodes"].size());
  // The graph read agrees with what the edit answered.
  EXPECT_EQ(data("/data/graph/get").json()["nodes"].size(), g1["nodes"].size());
  EXPECT_EQ(data("/data/graph/insights").status, 200);
}

TEST_F(DebugData, ConfigurationRoundTrip) {
  // Reading the agent settings creates the workspace config file when it is missing.
  EXPECT_EQ(data("/data/config/read_agent").status, 200);
  EXPECT_TRUE(fs::exists(sys("config.toml")));
  const Json patch = {{"useGlobal", false}, {"model", "m"}, {"provider", "p"}, {"apiKey", "k"}, {"apiBase", "http://127.0.0.1:1"}};
  const auto stored = data("/data/config/write_agent", Json{{"patch", patch}});
  ASSERT_EQ(stored.status, 200) << stored.body;
  // What the write answers is what a later read returns.
  EXPECT_EQ(data("/data/config/read_agent").body, stored.body);
  const auto behavior = data("/data/config/read_ai_behavior");
  ASSERT_EQ(behavior.status, 200);
  // Writing back the behaviour just read answers exactly the same body.
  EXPECT_EQ(data("/data/config/write_ai_behavior", Json{{"patch", behavior.json()}}).body, behavior.body);
}

// ---- the debug commands ----

class DebugCommands : public ::testing::Test {
 protected:
  // Dispatches a command and keeps whatever it answers.
  Result<Json> call(const std::string& name, const Json& args) {
    // Starts as a failure, so a command that never calls back shows up as "no answer".
    Result<Json> got = fail(ErrorCode::Internal, std::string("no answer"));
    shell::dispatch_command(name, args, [&](Result<Json> r) { got = std::move(r); }, ctx_);
    return got;  // the debug commands answer before dispatch returns
  }
  TempHome home_;
  std::shared_ptr<ds::Stores> stores_ = ds::make_stores();
  // A context whose debug slot holds this test's stores.
  std::shared_ptr<commands::Context> ctx_ = [this] {
    auto c = std::make_shared<commands::Context>();
    c->debug = stores_;
    return c;
  }();
};

TEST_F(DebugCommands, StoresThroughTheCommands) {
  // The payload is stored as given, even when it is not JSON, and the command answers null.
  EXPECT_EQ(*call("push_debug_state", Json{{"payload", "not json"}}), Json(nullptr));
  EXPECT_EQ(stores_->state->read(), "not json");
  // 201 pushes into a log holding 200: the oldest entry, "0", is dropped, so the log now starts at
  // "1".
  for (int i = 0; i < 201; ++i) ASSERT_TRUE(call("push_debug_log", Json{{"entry", {{"action", std::to_string(i)}}}}));
  auto logs = stores_->log->read();
  ASSERT_EQ(logs.size(), 200u);
  EXPECT_EQ(logs.front().action, "1");
  // An entry with a non-string level, or one that is not an object, is refused, and the log keeps
  // its 200 entries.
  EXPECT_FALSE(call("push_debug_log", Json{{"entry", {{"level", 5}}}}));
  EXPECT_FALSE(call("push_debug_log", Json{{"entry", Json::array({"a", "b"})}}));
  EXPECT_EQ(stores_->log->read().size(), 200u);
  ASSERT_TRUE(call("set_app_ready", Json{{"ready", true}}));
  EXPECT_TRUE(stores_->ready->read());
  // set_app_ready needs the ready key.
  EXPECT_FALSE(call("set_app_ready", Json::object()));

  ds::push_pending_command(*stores_, "set_view", R"({"view":"graph"})");
  ds::push_pending_command(*stores_, "reload", "{}");
  // Commands come back in push order, with each payload as a string.
  EXPECT_EQ(call("get_pending_commands", Json::object())->dump(),
            R"([{"command":"set_view","payload":"{\"view\":\"graph\"}"},{"command":"reload","payload":"{}"}])");
  // Reading the commands also drains them, so a second read is empty.
  EXPECT_EQ(call("get_pending_commands", Json::object())->dump(), "[]");
}

// The stores travel in the context's opaque slot: a context without them, or with
// something else there, has the store commands refused.
TEST_F(DebugCommands, StoreCommandsNeedTheStoresInTheContext) {
  // The stores placed in the context are the ones found there.
  EXPECT_EQ(ds::context_stores(*ctx_), stores_);
  auto headless = std::make_shared<commands::Context>();
  auto other = std::make_shared<commands::Context>();
  // Something other than the stores in the debug slot yields no stores.
  other->debug = std::make_shared<int>(1);
  const std::vector<std::pair<std::string, Json>> calls = {
      {"push_debug_state", Json{{"payload", "x"}}},
      {"push_debug_log", Json{{"entry", {{"action", "a"}}}}},
      {"set_app_ready", Json{{"ready", true}}},
      {"get_pending_commands", Json::object()},
  };
  // Both the empty context and the mismatched one must refuse every store command.
  for (const auto& context : {headless, other}) {
    EXPECT_EQ(ds::context_stores(*context), nullptr);
    for (const auto& [name, args] : calls) {
      Result<Json> got = fail(ErrorCode::Internal, std::string("no answer"));
      shell::dispatch_command(name, args, [&](Result<Json> r) { got = std::move(r); }, context);
      ASSERT_FALSE(got) << name;
      EXPECT_NE(got.error().message.find("debug stores are not available"), std::string::npos)
          << name << ": " << got.error();
    }
  }
  // The config read does not need the stores, so it still works with them absent.
  EXPECT_TRUE(call("read_debug_server_config", Json::object()));
}

TEST_F(DebugCommands, ServerConfigInTheGlobalFile) {
  ::unsetenv("TESSELOG_DEBUG_SERVER");
  // The global file under the home folder, not the workspace's file.
  const fs::path file = home_.home() / ".tesselog" / "config.toml";
  // Port 0 is accepted, and the next checks show that 9881 is written instead.
  ASSERT_TRUE(call("write_debug_server_config", Json{{"enable", true}, {"port", 0}}));
  const std::string text = read_file(file);
  EXPECT_NE(text.find("[debug]"), std::string::npos);
  EXPECT_NE(text.find("port = 9881"), std::string::npos);
  // The file written holds more than the debug section; one other setting is checked.
  EXPECT_NE(text.find("temperatureOrganize = 0.2"), std::string::npos) << text;
  EXPECT_EQ(call("read_debug_server_config", Json::object())->dump(), R"({"enable":true,"port":9881})");
  // A later write replaces both values.
  ASSERT_TRUE(call("write_debug_server_config", Json{{"enable", false}, {"port", 9000}}));
  EXPECT_EQ(call("read_debug_server_config", Json::object())->dump(), R"({"enable":false,"port":9000})");
  ::setenv("TESSELOG_DEBUG_SERVER", "TRUE", 1);
  // The environment variable overrides the file, whatever its case. The port then becomes 9881,
  // not the 9000 in the file.
  EXPECT_EQ(call("read_debug_server_config", Json::object())->dump(), R"({"enable":true,"port":9881})");
  ::setenv("TESSELOG_DEBUG_SERVER", "yes", 1);
  // "yes" does not override, so the file's values stand.
  EXPECT_EQ(call("read_debug_server_config", Json::object())->dump(), R"({"enable":false,"port":9000})");
  ::unsetenv("TESSELOG_DEBUG_SERVER");
  // A write without a port is refused.
  EXPECT_FALSE(call("write_debug_server_config", Json{{"enable", true}}));

  write_file(file, "not [valid toml");
  // A file that does not parse makes the write fail with a parse error.
  const auto refused = call("write_debug_server_config", Json{{"enable", true}, {"port", 1}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("解析 .system/config.toml 失败: ")) << refused.error();
  // The refused write leaves the unparsable file exactly as it was.
  EXPECT_EQ(read_file(file), "not [valid toml");
}

}  // namespace
}  // namespace tesselog::testing
