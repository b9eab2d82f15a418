// The debug HTTP server: a minimal HTTP/1.1 server on 127.0.0.1, one request per
// connection, every reply JSON under the same header block. Parsed requests go to
// the router.
//
// Headers are read strictly (RFC 9112): a line that is no "name: value" (white
// space before the colon, a folded line, no colon), and a request without exactly
// one Host line, get 400.
// Peers are checked before anything runs: a Host other than 127.0.0.1 or localhost
// (DNS rebinding) and any request a browser sends on behalf of a web page (an
// Origin header, or Sec-Fetch-Site other than "none") are refused with 403.
// Limits: request and header lines of 8 KiB, 100 header lines, a body of 16 MiB
// (413), 64 connections at once, a few seconds for the head and for any pause,
// about 60 s for a whole request. A few more connections past the limit are
// served `/health` only (503 for anything else), so that slow or idle clients
// holding every slot cannot hide whether the program is alive; a connection past
// those gets 503 at once.
//
// The server owns every thread it starts: stopping it stops accepting, wakes
// every connection and waits for all of them, so nothing they use (the stores,
// the route tables) can go away under them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "debug_server/stores.h"
#include "util/result.h"

namespace tesselog::debug_server {

inline constexpr std::size_t kMaxLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr int kMaxConnections = 64;
inline constexpr int kHealthOnlyConnections = 8;

// A bound, listening socket on 127.0.0.1 and the port it got (port 0 asks the
// system for a free one).
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
Result<Listener> open_debug_listener(std::uint16_t port);

// Accepts connections on `listener_fd`, each served on a thread of its own, until
// `stop` is set (and the socket shut down to wake the wait) or the socket fails.
// Before it returns, every connection is woken (shut down) and its thread joined.
// Never throws.
void serve_debug_connections(int listener_fd, std::shared_ptr<Stores> stores, const std::atomic<bool>* stop = nullptr);

// The running server: a listener on 127.0.0.1 and the thread that accepts on it.
class DebugServer {
 public:
  // Binds 127.0.0.1:{port} and starts serving; logs under
  // `tesselog_lib::debug_server` and answers null when the port cannot be bound.
  // Throws std::system_error when its thread cannot be started.
  static std::unique_ptr<DebugServer> start(std::uint16_t port, std::shared_ptr<Stores> stores);
  ~DebugServer();
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  std::uint16_t port() const { return listener_.port; }
  // Stops accepting, ends every connection and waits for all of their threads.
  // Idempotent.
  void stop();

 private:
  DebugServer() = default;
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The status line's reason phrase.
std::string reason_phrase(std::uint16_t status);

}  // namespace tesselog::debug_server
