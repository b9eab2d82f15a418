// The chat-completions wire format checked against an outside OpenAI-compatible
// mock server (installed by scripts/setup.sh into tests/llm_mock). Its default
// rule echoes the last user message back as the assistant's reply.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "llm/client.h"
#include "net/http.h"
#include "support/fake_provider.h"
#include "support/test_paths.h"
#include "support/test_support.h"

extern char** environ;

namespace tesselog::testing {
namespace {

using namespace std::chrono_literals;

// The test only runs when this script is present; its absence leads to a skip or, when
// kMockRequired is set, a failure.
const fs::path kMockDir = fs::path(TESSELOG_SOURCE_DIR) / "tests" / "llm_mock";
const fs::path kMockMain = kMockDir / "node_modules/@dwmkerr/mock-llm/dist/main.js";
#ifdef TESSELOG_REQUIRE_TEST_TOOLS
// Set at compile time: defining TESSELOG_REQUIRE_TEST_TOOLS turns a missing mock server from a
// skip into a failure.
constexpr bool kMockRequired = true;
#else
constexpr bool kMockRequired = false;
#endif

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads the chosen port back
// with getsockname, and closes the socket. Returns 0 when bind or getsockname fails, which SetUp
// rejects with ASSERT_GT.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

class MockLlmServer : public WorkspaceTest {
 protected:
  void SetUp() override {
    if (!fs::exists(kMockMain)) {
      // Where every test group is required (CI, scripts/test.sh) a missing mock fails.
      if (kMockRequired) FAIL() << "mock server not installed (scripts/setup.sh installs it): " << kMockMain;
      GTEST_SKIP() << "mock server not installed (scripts/setup.sh installs it): " << kMockMain;
    }
    port_ = free_port();
    ASSERT_GT(port_, 0);
    // The child gets only this environment: PORT and HOST tell the server where to listen, and
    // PATH lets it find its tools. The config path names a file the test never creates.
    const std::string port_env = "PORT=" + std::to_string(port_);
    const std::string config = (ws_.path() / "no-such-config.yaml").string();
    std::vector<std::string> env_strings = {port_env, "HOST=127.0.0.1", "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> envp;
    // The envp and argv pointers point into these local strings, so the strings must stay alive
    // until posix_spawnp returns.
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string node = "node", main = kMockMain.string(), flag = "--config", cfg = config;
    char* argv[] = {node.data(), main.data(), flag.data(), cfg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's stdout goes to /dev/null so its output does not mix with the test output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0) << "cannot start node";
    // Wait for the health check, giving up after two minutes (node starts slowly on a loaded machine).
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (true) {
      // Polls /health every 50 ms with a one-second timeout per try until it answers 200.
      auto r = net::perform({.url = url() + "/health", .timeout = 1s, .protocols = net::Protocols::HttpOrHttps});
      if (r.ok() && r.status == 200) break;
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the child still runs; any other value means the
      // server died or could not be waited for, so waiting longer is pointless.
      ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "mock server exited early";
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "mock server did not answer within two minutes";
      std::this_thread::sleep_for(50ms);
    }
  }
  // pid_ stays -1 when SetUp skipped or failed before spawning, so nothing is killed then;
  // otherwise the child is sent SIGTERM and reaped so no zombie outlives the test.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  FakeEnv env_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The mock echoes the last user message, so the reply equals the prompt exactly; the connection
// test then reports ok with a null error.
TEST_F(MockLlmServer, ChatCompletionsRoundTrip) {
  // An OpenAI-compatible chat-completions endpoint is reached with provider
  // "deepseek" and the endpoint's base.
  write_ai_config(ws_.path(), {"provider = \"deepseek\"", "model = \"gpt-4o-mini\"", "api_key = \"sk-mock\"",
                               "api_base = \"" + url() + "/v1\""});
  auto client = llm::build_llm_client(ws_.path(), llm::TemperatureKind::Organize, "You answer briefly.");
  ASSERT_TRUE(client.has_value()) << client.error();
  auto reply = llm::llm_prompt(*client, "Reply with exactly: OK");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "Reply with exactly: OK");

  auto answer = ok("ai_test_connection", json::Json::object());
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  EXPECT_TRUE(answer["error"].is_null());
}

// With provider "openai", the mock answers 404 to the request. The connection command still
// succeeds and reports the HTTP status and body in its error field.
TEST_F(MockLlmServer, AnEndpointWithoutTheResponsesApiGivesAClearError) {
  write_ai_config(ws_.path(), {"provider = \"openai\"", "model = \"gpt-4o-mini\"", "api_key = \"sk-mock\"",
                               "api_base = \"" + url() + "/v1\""});
  auto answer = ok("ai_test_connection", json::Json::object());
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], "HTTP 404 Not Found: Not Found");
}

}  // namespace
}  // namespace tesselog::testing
