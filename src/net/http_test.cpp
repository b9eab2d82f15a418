#include "net/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/fake_provider.h"

namespace tesselog::net {
namespace {

using testing::FakeProvider;

TEST(HttpClient, ARefusedOptionFailsTheCallBeforeAnythingIsSent) {
  FakeProvider server;
  for (int option : {static_cast<int>(CURLOPT_PROTOCOLS_STR), static_cast<int>(CURLOPT_SSL_VERIFYPEER),
                     static_cast<int>(CURLOPT_TIMEOUT_MS), static_cast<int>(CURLOPT_FOLLOWLOCATION)}) {
    SCOPED_TRACE(option);
    refuse_option_for_testing(option);
    Response r = perform({.method = Method::Post,
                          .url = server.url() + "/x",
                          .body = "{}",
                          .timeout = std::chrono::seconds(5),
                          .protocols = Protocols::HttpOrHttps});
    refuse_option_for_testing(std::nullopt);
    EXPECT_EQ(r.error, ErrorKind::Setup);
    EXPECT_NE(r.message.find("refused"), std::string::npos) << r.message;
  }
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
  server.push({200, std::string(5000, 'x'), {}, {}});
  Response r = perform({.method = Method::Post, .url = server.url() + "/x", .timeout = std::chrono::seconds(5),
                        .protocols = Protocols::HttpOrHttps, .max_body = 1000});
  EXPECT_EQ(r.error, ErrorKind::TooLarge);
  EXPECT_LE(r.body.size(), 1000u);
}

TEST(HttpClient, LoopbackHosts) {
  for (auto h : {"localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.1.2.3", "[::1]", "::1"}) {
    EXPECT_TRUE(is_loopback_host(h)) << h;
  }
  for (auto h : {"", "example.com", "localhost.example.com", "127.0.0.1.example.com", "128.0.0.1", "127.0.0.256",
                 "127.0.0", "10.0.0.1", "[::2]"}) {
    EXPECT_FALSE(is_loopback_host(h)) << h;
  }
  auto parts = split_url("HTTP://LocalHost:8080/v1");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "http");
  EXPECT_EQ(parts->host, "LocalHost");
  EXPECT_FALSE(split_url("not a url"));
}

}  // namespace
}  // namespace tesselog::net
