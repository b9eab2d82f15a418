// A fake chat-model provider on 127.0.0.1 for the AI tests: it speaks the five
// wire formats (OpenAI Responses, Anthropic Messages, Cohere chat v2, DeepSeek chat
// completions, Ollama chat), records every request, and answers from a script of
// (status, body, delay). Unscripted requests get a 500 with an error body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "llm/client.h"
#include "util/json.h"

namespace httplib {
class Server;
}

namespace tesselog::testing {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  json::Json json;  // the parsed body, or null when it is not JSON

  bool has_header(std::string_view name) const;
  std::string header(std::string_view name) const;  // "" when absent
};

class FakeProvider {
 public:
  // Starts listening; fails the test (and leaves port() 0) if it cannot within 5 s.
  FakeProvider();
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:P".
  std::string url() const;
  // The api_base that reaches this server for a provider ("…/v1" for OpenAI and
  // Cohere, the root for the others).
  std::string base(llm::Provider p) const;

  // Queues one answer; answers are used in order.
  void push(ScriptedReply reply);
  // Queues a successful answer carrying `text` in the provider's reply format.
  void push_text(llm::Provider p, std::string_view text, std::chrono::milliseconds delay = {});

  // The provider's 2xx body carrying `text` as the model's reply.
  static std::string wire_body(llm::Provider p, std::string_view text);

  std::vector<RecordedRequest> requests() const;

  // Runs `hook` on the server thread with the request's 1-based number, after the
  // request is recorded and before it is answered (the client is still waiting).
  void on_request(std::function<void(std::size_t n)> hook);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::deque<ScriptedReply> script_;
  std::function<void(std::size_t)> hook_;
  std::vector<RecordedRequest> requests_;
};

// Replaces the environment lookup of the core with a fixed map while alive, so that
// the developer's own NAVO_* and key variables never leak into a test.
class FakeEnv {
 public:
  FakeEnv();
  ~FakeEnv();
  void set(std::string name, std::string value);
  void unset(const std::string& name);

 private:
  std::shared_ptr<std::map<std::string, std::string, std::less<>>> vars_;
  std::shared_ptr<std::mutex> mutex_;
};

// Writes `<root>/.system/config.toml` with the given [agent] and [ai] lines.
void write_ai_config(const std::filesystem::path& root, const std::vector<std::string>& agent_lines,
                     const std::vector<std::string>& ai_lines = {});

}  // namespace tesselog::testing
