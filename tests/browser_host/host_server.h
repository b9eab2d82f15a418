// How the browser host's HTTP server treats its connections; the host and its
// test share it.
#pragma once

#include <httplib.h>

namespace tesselog::testing {

inline void set_up_host_connections(httplib::Server& server) {
  // Long polls of pages that have gone hold a worker until they time out.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The server writes a reply's head and its body separately. With Nagle's
  // algorithm the body then waits for the head's acknowledgement, which a client
  // keeping the connection alive delays by some 40 ms: every call of a browser test
  // paid it. Small writes go out at once instead.
  server.set_tcp_nodelay(true);
}

}  // namespace tesselog::testing
