// The browser host's server as it treats a connection the page keeps alive: a
// reply written as a head and then a body must not wait for the client's delayed
// acknowledgement between them.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "browser_host/host_server.h"

namespace tesselog::testing {
namespace {

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The server's end of the client's connection `client`: the socket of this process
// whose own address is the client's peer and whose peer is the client.
std::optional<int> host_side_of(int client) {
  sockaddr_in local{}, peer{};
  socklen_t n = sizeof local;
  if (::getsockname(client, reinterpret_cast<sockaddr*>(&local), &n) != 0) return std::nullopt;
  n = sizeof peer;
  if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return std::nullopt;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  std::optional<int> found;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    struct stat st{};
    if (fd == client || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in its_local{}, its_peer{};
    socklen_t a = sizeof its_local, b = sizeof its_peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&its_local), &a) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&its_peer), &b) != 0) continue;
    if (same_address(its_local, peer) && same_address(its_peer, local)) found = fd;
  }
  ::closedir(dir);
  return found;
}

// One whole reply of a kept-alive request, read up to its body's end.
std::string host_exchange(int fd, std::uint16_t port) {
  const std::string request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: keep-alive\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "";
  std::string got;
  char buf[4096];
  while (!got.ends_with("pong")) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(BrowserHostConnections, AKeptAliveConnectionSendsSmallWritesAtOnce) {
  httplib::Server server;
  set_up_host_connections(server);
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  // Two calls on the one connection, as the page makes them; the connection stays
  // open and the server's end of it is looked at while it does.
  for (int call = 0; call < 2; ++call) {
    const std::string reply = host_exchange(client, static_cast<std::uint16_t>(port));
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    ASSERT_TRUE(reply.ends_with("pong")) << reply;
  }
  const auto host_side = host_side_of(client);
  ASSERT_TRUE(host_side.has_value());
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  ASSERT_EQ(::getsockopt(*host_side, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0) << "the host's end of a kept-alive connection holds back small writes (Nagle)";

  ::close(client);
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace tesselog::testing
