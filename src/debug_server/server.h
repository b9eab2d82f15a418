// The debug HTTP server: a minimal HTTP/1.1 server on 127.0.0.1, one request per
// connection, every reply JSON under the same header block. Parsed requests go to
// the router.
//
// Peers are checked before anything runs: a Host other than 127.0.0.1 or localhost
// (DNS rebinding) and any request a browser sends on behalf of a web page (an
// Origin header, or Sec-Fetch-Site other than "none") are refused with 403.
// Limits: request and header lines of 8 KiB, 100 header lines, a body of 16 MiB
// (413), 64 connections at once, about 60 s for a whole request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "debug_server/stores.h"
#include "util/result.h"

namespace tesselog::debug_server {

inline constexpr std::size_t kMaxLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr int kMaxConnections = 64;

// A bound, listening socket on 127.0.0.1 and the port it got (port 0 asks the
// system for a free one).
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
Result<Listener> open_debug_listener(std::uint16_t port);

// Accepts connections on `listener_fd`, each served on a thread of its own, until
// `stop` is set (and the socket shut down to wake the wait). Never throws.
void serve_debug_connections(int listener_fd, std::shared_ptr<Stores> stores, const std::atomic<bool>* stop = nullptr);

// Serves one accepted connection and closes it. Never throws.
void handle_debug_connection(int fd, const Stores& stores);

// Binds 127.0.0.1:{port} and serves for ever; logs and returns when the port
// cannot be bound. Logs under `tesselog_lib::debug_server`.
void run_debug_server(std::uint16_t port, std::shared_ptr<Stores> stores);

// The status line's reason phrase.
std::string reason_phrase(std::uint16_t status);

}  // namespace tesselog::debug_server
