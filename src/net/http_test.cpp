/*
 * Tests for the HTTP client: options that fail to set, the protocols allowed, the body size cap, a
 * missing or unusable libcurl, and the loopback and URL helpers. Each test starts its own
 * FakeProvider and checks its recorded requests to prove whether anything reached the wire. The
 * testing switches (refuse_option_for_testing, use_library_for_testing) are process-wide, so each
 * test sets them back to std::nullopt before it asserts.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/fake_provider.h"

namespace tesselog::net {
namespace {

using testing::FakeProvider;

TEST(HttpClient, ARefusedOptionFailsTheCallBeforeAnythingIsSent) {
  FakeProvider server;
  // Four options, each refused in turn; the int casts let options of different libcurl enum types
  // share one list.
  for (int option : {static_cast<int>(CURLOPT_PROTOCOLS_STR), static_cast<int>(CURLOPT_SSL_VERIFYPEER),
                     static_cast<int>(CURLOPT_TIMEOUT_MS), static_cast<int>(CURLOPT_FOLLOWLOCATION)}) {
    SCOPED_TRACE(option);
    refuse_option_for_testing(option);
    Response r = perform({.method = Method::Post,
                          .url = server.url() + "/x",
                          .body = "{}",
                          .timeout = std::chrono::seconds(5),
                          .protocols = Protocols::HttpOrHttps});
    // Reset before the checks, so the refusal never leaks into the next iteration or the next
    // test.
    refuse_option_for_testing(std::nullopt);
    EXPECT_EQ(r.error, ErrorKind::Setup);
    EXPECT_NE(r.message.find("refused"), std::string::npos) << r.message;
  }
  // Across all four refusals, not one request reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, OnlyTheAllowedProtocolsAreSpoken) {
  FakeProvider server;
  server.push({200, "{}", {}, {}});
  // An HTTPS-only request never goes out over plain HTTP.
  Response https_only = perform({.method = Method::Post, .url = server.url() + "/x", .timeout = std::chrono::seconds(5)});
  EXPECT_EQ(https_only.error, ErrorKind::Transport);
  EXPECT_TRUE(server.requests().empty());
  // Nothing but HTTP(S), whatever the address says.
  Response file = perform({.url = "file:///etc/hostname", .protocols = Protocols::HttpOrHttps});
  EXPECT_EQ(file.error, ErrorKind::Transport);
  EXPECT_TRUE(file.body.empty());
  Response ok = perform({.method = Method::Post, .url = server.url() + "/x", .timeout = std::chrono::seconds(5),
                         .protocols = Protocols::HttpOrHttps});
  EXPECT_TRUE(ok.ok()) << ok.message;
  EXPECT_EQ(ok.status, 200);
}

TEST(HttpClient, OversizedBodiesAreCut) {
  FakeProvider server;
  // With max_body 1000, a 5000-byte reply yields TooLarge and a body cut to at most 1000 bytes.
  server.push({200, std::string(5000, 'x'), {}, {}});
  Response r = perform({.method = Method::Post, .url = server.url() + "/x", .timeout = std::chrono::seconds(5),
                        .protocols = Protocols::HttpOrHttps, .max_body = 1000});
  EXPECT_EQ(r.error, ErrorKind::TooLarge);
  EXPECT_LE(r.body.size(), 1000u);
}

// libcurl is loaded on the first request: a library that is missing, or one
// without libcurl's functions, fails each request with a Setup error naming it
// (nothing sent, no crash), and the real one works again afterwards.
TEST(HttpClient, WithoutLibcurlARequestFailsWithAnErrorNamingIt) {
  FakeProvider server;
  struct Case {
    const char* library;
    const char* says;
  } cases[] = {
      {"libtesselog-no-such-curl.so.4", "无法加载 HTTP 库 libtesselog-no-such-curl.so.4，无法发出网络请求: "},
      {"libm.so.6", "HTTP 库 libm.so.6 缺少函数 curl_global_init，无法发出网络请求"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    use_library_for_testing(c.library);
    const Response r = perform({.method = Method::Post,
                                .url = server.url() + "/x",
                                .body = "{}",
                                .timeout = std::chrono::seconds(5),
                                .protocols = Protocols::HttpOrHttps});
    // Read while the substitute library is still in use: library_error must match the request's
    // message, and split_url fails too, so URL parsing also depends on the loaded library.
    const std::string error = library_error();
    const auto parts = split_url(server.url());
    use_library_for_testing(std::nullopt);
    EXPECT_EQ(r.error, ErrorKind::Setup);
    EXPECT_TRUE(r.message.starts_with(c.says)) << r.message;
    EXPECT_EQ(error, r.message);
    EXPECT_FALSE(parts);
  }
  EXPECT_TRUE(server.requests().empty());

  // After the reset the error is cleared and a real request succeeds, so a failed load does not
  // stick.
  EXPECT_EQ(library_error(), "");
  server.push({200, "{}", {}, {}});
  const Response ok = perform({.method = Method::Post, .url = server.url() + "/x", .timeout = std::chrono::seconds(5),
                               .protocols = Protocols::HttpOrHttps});
  EXPECT_TRUE(ok.ok()) << ok.message;
  EXPECT_EQ(ok.status, 200);
}

TEST(HttpClient, LoopbackHosts) {
  // Case, a trailing dot, the whole 127/8 range and both forms of ::1 all count as loopback.
  for (auto h : {"localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.1.2.3", "[::1]", "::1"}) {
    EXPECT_TRUE(is_loopback_host(h)) << h;
  }
  // Prefix and suffix look-alikes, an octet above 255, a three-part address and other private
  // addresses do not.
  for (auto h : {"", "example.com", "localhost.example.com", "127.0.0.1.example.com", "128.0.0.1", "127.0.0.256",
                 "127.0.0", "10.0.0.1", "[::2]"}) {
    EXPECT_FALSE(is_loopback_host(h)) << h;
  }
  // The scheme comes back lower-cased; the host keeps its case.
  auto parts = split_url("HTTP://LocalHost:8080/v1");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "http");
  EXPECT_EQ(parts->host, "LocalHost");
  EXPECT_FALSE(split_url("not a url"));
}

}  // namespace
}  // namespace tesselog::net
