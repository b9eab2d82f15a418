/*
 * Runs check_for_app_update_at against a local HTTPS server that uses a freshly made self-signed
 * certificate, alongside a plain HTTP server. Each path provokes one outcome: a manifest, an error
 * status, a redirect, an oversized or stalled body, or a held reply. The fixture hands the test
 * certificate to the check as ca_file, then inspects the result's JSON and the warnings captured
 * under the update logger's target. The /silent and /stalled-body handlers block on released_
 * until TearDown sets it. Standalone tests cover parse_version and the registered command.
 */
#include "usecases/update_check.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "support/test_support.h"
#include "util/log.h"

namespace tesselog::usecases::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Must equal the name logger() uses in update_check.cpp; otherwise warnings() finds nothing and
// every warning expectation fails.
const std::string kTarget = "tesselog_lib::commands::update";

// A self-signed certificate for 127.0.0.1, made fresh for each test.
struct TestCert {
  fs::path dir, cert, key;
  TestCert() {
    // The directory is keyed by process id. Each test's fixture builds a new TestCert there, and
    // its destructor removes the directory before the next test.
    dir = fs::temp_directory_path() / ("tesselog-update-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Starts a minute in the past so small clock skew cannot make the certificate not yet valid;
    // it lasts an hour.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signed with its own key, so issuer and subject are the same name.
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  ~TestCert() { fs::remove_all(dir); }
};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");
    server_ = std::make_unique<httplib::SSLServer>(cert_.cert.c_str(), cert_.key.c_str());
    ASSERT_TRUE(server_->is_valid());
    // Reads body_ when each request arrives, so a test sets body_ before calling check.
    server_->Get("/manifest", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/json");
    });
    server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_->Get("/not-modified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    server_->Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      // Points back to the same HTTPS server; FollowHttpsOnly follows it.
      res.set_redirect(url("/manifest"), 302);
    });
    server_->Get("/redirect-to-http", [this](const httplib::Request&, httplib::Response& res) {
      // Points to the plain HTTP server. The redirect is refused before any body arrives, so it is
      // a transport failure.
      res.set_redirect(plain_url("/manifest"), 302);
    });
    server_->Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Holds the reply up to 60 s unless released. A shorter client time-out therefore fires
      // before any status arrives.
      released_cv_.wait_for(lock, 60s, [this] { return released_; });
      res.set_content(body_, "application/json");
    });
    // Bodies that cannot be read whole: past the size cap, or stalling halfway.
    server_->Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // 2 << 20 is 2 MiB, twice kMaxBody, sent with status 200. It is reported as a parse failure
      // naming the 1 MiB cap.
      res.set_content(std::string(2 << 20, ' '), "application/json");
    });
    server_->Get("/huge-missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // The same oversized body under 404: the status warning must win over the size failure.
      res.set_content(std::string(2 << 20, ' '), "text/plain");
    });
    server_->Get("/stalled-body", [this](const httplib::Request&, httplib::Response& res) {
      // Declares 100 bytes, sends 11, then blocks and returns false. The status and the start of
      // the body arrive, and the read then fails.
      res.set_content_provider(100, "application/json", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write("{\"version\":", 11);
        std::unique_lock lock(mutex_);
        released_cv_.wait_for(lock, 60s, [this] { return released_; });
        return false;
      });
    });
    // Binding to any free port lets tests run side by side; port 0 or below means the bind failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The server runs on its own thread, and wait_until holds SetUp until it is accepting.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    ASSERT_TRUE(tesselog::testing::wait_until([this] { return server_->is_running(); }))
        << "the HTTPS test server did not start";

    // The same manifest over plain HTTP: only the HTTPS rule keeps it out.
    plain_.Get("/manifest", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/json");
    });
    plain_port_ = plain_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(plain_port_, 0);
    plain_thread_ = std::thread([this] { plain_.listen_after_bind(); });
    ASSERT_TRUE(tesselog::testing::wait_until([this] { return plain_.is_running(); }))
        << "the HTTP test server did not start";
  }
  // Releasing first lets blocked handlers return. Without it, stop and join could wait out the
  // full 60 s.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    plain_.stop();
    if (plain_thread_.joinable()) plain_thread_.join();
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string plain_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
  }
  AppUpdateCheck check(const std::string& path, std::chrono::milliseconds timeout = 5s) {
    // The local version is always "0.1.5", and the test certificate is the only trusted CA.
    return check_for_app_update_at({url(path), timeout, cert_.cert.string()}, "0.1.5");
  }
  // Keeps warn level only, so the info line logged when an update is found does not count.
  std::vector<log::Capture::Line> warnings() const {
    std::vector<log::Capture::Line> out;
    for (auto& l : capture_.lines(kTarget)) {
      if (l.level == spdlog::level::warn) out.push_back(l);
    }
    return out;
  }

  TestCert cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  httplib::Server plain_;
  std::thread plain_thread_;
  int plain_port_ = 0;
  std::string body_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  log::Capture capture_;
};

// The rendering of no_update_result("0.1.5"), which every failed check must match exactly.
const char* const kNoUpdate = R"({"hasUpdate":false,"currentVersion":"0.1.5","latestVersion":"0.1.5","manifest":null})";

TEST_F(UpdateCheck, ManifestTable) {
  // Unparseable versions still return the manifest with a warning. Missing, duplicate or invalid
  // fields, trailing text and an empty body lose the manifest. Spaced or "+"-prefixed parts still
  // count as an update.
  struct Case {
    std::string body;
    bool has_update;
    bool manifest;
    std::string warning;  // prefix of the one warning, "" for none
  } cases[] = {
      {R"({"version":"0.1.10"})", true, true, ""},
      {R"({"version":"0.2.0","notes":"n"})", true, true, ""},
      {R"({"version":"0.1.5"})", false, true, ""},
      {R"({"version":"0.1.4"})", false, true, ""},
      {R"({"version":" 0 . 1 . 6 "})", true, true, ""},
      {R"({"version":"+0.1.6"})", true, true, ""},
      {R"({"version":"0.1"})", false, true, "[update] unparseable version (remote=0.1, local=0.1.5); skipping"},
      {R"({"version":"0.1.5.1"})", false, true, "[update] unparseable version (remote=0.1.5.1, local=0.1.5); skipping"},
      {R"({"version":"v0.1.6"})", false, true, "[update] unparseable version"},
      {R"({"version":"0.1.6-beta"})", false, true, "[update] unparseable version"},
      {R"({"releaseDate":"2025-01-01"})", false, false, "[update] parse update.json failed: "},
      {R"({"version":"0.2.0","version":"0.3.0"})", false, false, "[update] parse update.json failed: "},
      {R"({"version":"0.2.0"} x)", false, false, "[update] parse update.json failed: "},
      {R"({"version":"0.2.0","sizeBytes":-1})", false, false, "[update] parse update.json failed: "},
      {"", false, false, "[update] parse update.json failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    body_ = c.body;
    // Cleared for each case so the warning count belongs to this body alone.
    capture_.clear();
    auto r = check("/manifest");
    EXPECT_EQ(r.has_update, c.has_update);
    EXPECT_EQ(r.current_version, "0.1.5");
    EXPECT_EQ(r.manifest.has_value(), c.manifest);
    if (c.manifest) EXPECT_EQ(r.latest_version, r.manifest->version);  // as received, untrimmed
    else EXPECT_EQ(json::dump_compact(to_json(r)), kNoUpdate);
    auto w = warnings();
    if (c.warning.empty()) {
      EXPECT_TRUE(w.empty());
    } else {
      ASSERT_EQ(w.size(), 1u);
      // rfind at position 0 returns 0 only when the message starts with the expected prefix.
      EXPECT_EQ(w[0].message.rfind(c.warning, 0), 0u) << w[0].message;
    }
  }
}

TEST_F(UpdateCheck, AnswerListsAllSevenKeysAndLogsNewVersion) {
  // Keys arrive out of order and include the unknown "extra". The answer must still list the seven
  // keys in fixed order, drop "extra", and fill nulls.
  body_ = R"({"notes":"修复","version":"0.2.0","extra":[1],"sizeBytes":123,"downloadUrl":"https://x/y"})";
  auto r = check("/manifest");
  EXPECT_EQ(json::dump_compact(to_json(r)),
            R"({"hasUpdate":true,"currentVersion":"0.1.5","latestVersion":"0.2.0","manifest":{"version":"0.2.0",)"
            R"("releaseDate":null,"downloadUrl":"https://x/y","sha256":null,"sizeBytes":123,"notes":"修复",)"
            R"("minRequiredVersion":null}})");
  auto lines = capture_.lines(kTarget);
  // Exactly one line at any level: a found update logs info and no warning.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::info);
  EXPECT_EQ(lines[0].message, "[update] new version available: remote 0.2.0 > local 0.1.5");
}

TEST_F(UpdateCheck, StatusRedirectAndTransportFailures) {
  body_ = R"({"version":"0.3.0"})";
  EXPECT_TRUE(check("/redirect").has_update);  // a 302 to a 200 counts as 200
  EXPECT_TRUE(warnings().empty());

  // 304 is a final status and is reported as one. The redirect to plain HTTP fails at the
  // transport stage instead.
  struct Case {
    std::string path;
    std::string warning;
  } cases[] = {
      {"/missing", "[update] OSS returned status 404 Not Found"},
      {"/not-modified", "[update] OSS returned status 304 Not Modified"},
      {"/redirect-to-http", "[update] GET update.json failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    capture_.clear();
    EXPECT_EQ(json::dump_compact(to_json(check(c.path))), kNoUpdate);
    auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].message.rfind(c.warning, 0), 0u) << w[0].message;
  }
}

TEST_F(UpdateCheck, UntrustedCertificateAndPlainHttpFail) {
  body_ = R"({"version":"0.3.0"})";
  auto r = check_for_app_update_at({url("/manifest"), 5s, ""}, "0.1.5");  // system CA store only
  EXPECT_EQ(json::dump_compact(to_json(r)), kNoUpdate);
  // The trusted certificate is given, but the plain http URL is still refused because only HTTPS
  // is allowed.
  r = check_for_app_update_at({plain_url("/manifest"), 5s, cert_.cert}, "0.1.5");
  EXPECT_EQ(json::dump_compact(to_json(r)), kNoUpdate);
  auto w = warnings();
  ASSERT_EQ(w.size(), 2u);
  for (auto& l : w) EXPECT_EQ(l.message.rfind("[update] GET update.json failed: ", 0), 0u) << l.message;
}

TEST_F(UpdateCheck, SilentServerTimesOut) {
  body_ = R"({"version":"0.3.0"})";
  auto start = std::chrono::steady_clock::now();
  // A 1 s time-out against a reply held for 60 s: no status arrives, so the warning is a GET
  // failure.
  auto r = check("/silent", 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // the server holds its reply for a minute
  EXPECT_EQ(json::dump_compact(to_json(r)), kNoUpdate);
  auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].message.rfind("[update] GET update.json failed: ", 0), 0u) << w[0].message;
}

TEST_F(UpdateCheck, BodyFailuresComeAfterTheStatus) {
  // Time-outs with room for a loaded machine: only the stalled body may reach its own.
  struct Case {
    std::string path;
    std::chrono::milliseconds timeout;
    std::string warning;
  } cases[] = {
      {"/huge", 60s, "[update] parse update.json failed: response body larger than 1 MiB"},
      {"/huge-missing", 60s, "[update] OSS returned status 404 Not Found"},
      {"/stalled-body", 5s, "[update] parse update.json failed: "},
  };
  // Each case returns a status before its body fails. The warning then follows the status: a parse
  // failure for 200, the status line for 404.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    capture_.clear();
    EXPECT_EQ(json::dump_compact(to_json(check(c.path, c.timeout))), kNoUpdate);
    auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].message.rfind(c.warning, 0), 0u) << w[0].message;
  }
}

TEST(ParseVersion, Forms) {
  EXPECT_EQ(parse_version("1.2.3"), (Version{1, 2, 3}));
  EXPECT_EQ(parse_version("\t0 . 1 . 6\n"), (Version{0, 1, 6}));
  EXPECT_EQ(parse_version("+1.+2.+3"), (Version{1, 2, 3}));
  // UINT64_MAX is accepted, while one more is refused in the list below as an overflow.
  EXPECT_EQ(parse_version("18446744073709551615.0.0"), (Version{UINT64_MAX, 0, 0}));
  for (const char* bad : {"", "1.2", "1.2.3.4", "v1.2.3", "1.2.3-beta", "1..3", "1.2.", "+.1.2", "-1.2.3",
                          "18446744073709551616.0.0", "1.2.3 4", "++1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // Compared as numbers per part: patch 10 beats 5.
  EXPECT_GT(*parse_version("0.1.10"), *parse_version("0.1.5"));
}

TEST(UpdateCommand, IsAsyncAndUsesTheBuiltInHttpsAddress) {
  const commands::Command* c = shell::find_command("check_for_app_update");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mode, commands::Mode::Remote);  // asynchronous, on the lane of calls that wait on the network
  // Checks only the scheme and path, because the host comes from the build setting.
  EXPECT_EQ(manifest_url().rfind("https://", 0), 0u);
  EXPECT_TRUE(manifest_url().ends_with("/fenwright/tesselog-latest-update.json"));
}

}  // namespace
}  // namespace tesselog::usecases::update
