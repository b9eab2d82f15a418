/*
 * Runs the fake model server and the environment override: the constructor registers one POST
 * handler for every path on a loopback httplib server bound to a free port and runs it on its own
 * thread. Each request is recorded with lowercase header names under mutex_, the optional hook
 * runs without the lock, then the next scripted reply is popped, or a 500 error body is used, and
 * held for its delay unless the destructor sets stopping_. FakeEnv points the core's environment
 * lookup at a shared map guarded by a shared mutex while it lives.
 */
#include "support/fake_provider.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "util/env.h"

namespace tesselog::testing {

namespace {

// Lowers only ASCII letters and leaves other bytes alone, so header names match case-insensitively
// in both directions.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool RecordedRequest::has_header(std::string_view name) const { return headers.contains(lower(name)); }

std::string RecordedRequest::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

FakeProvider::FakeProvider() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);
    r.body = req.body;
    // Parsing without exceptions returns a discarded value on bad JSON, which becomes null so
    // tests can check is_null.
    r.json = json::Json::parse(req.body, nullptr, false);
    if (r.json.is_discarded()) r.json = nullptr;
    // The answer when the script is empty.
    ScriptedReply reply{500, R"({"error":{"message":"fake provider: no scripted reply"}})", {}, {}};
    std::function<void(std::size_t)> hook;
    std::size_t number = 0;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
      hook = hook_;
      // The count after the push is this request's 1-based number.
      number = requests_.size();
    }
    // The hook runs outside the lock, so it may call push or requests without deadlocking on the
    // non-recursive mutex.
    if (hook) hook(number);
    {
      std::unique_lock lock(mutex_);
      // Popped after the hook, so a hook can queue the reply for the very request it is looking
      // at.
      if (!script_.empty()) {
        reply = std::move(script_.front());
        script_.pop_front();
      }
      // The wait releases the lock and ends early once stopping_ is set, so the destructor need
      // not sit out a long delay.
      if (reply.delay.count() > 0) stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, "application/json");
  });
  // A port of 0 then marks the failure for port() and url().
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "fake provider: cannot bind 127.0.0.1";
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until the server thread is listening, so a client started right after construction is
  // not refused; after 60 s it records a failure and carries on.
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "fake provider: server did not start within 60 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeProvider::~FakeProvider() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock so a handler between its predicate check and its wait cannot
    // miss the notify.
    stopping_ = true;
  }
  // Delayed handlers are woken before stop, so stopping does not hang on a handler still in its
  // delay.
  stop_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeProvider::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeProvider::base(llm::Provider p) const {
  // OpenAi and Cohere bases carry the /v1 prefix; the other providers use the bare root.
  return p == llm::Provider::OpenAi || p == llm::Provider::Cohere ? url() + "/v1" : url();
}

void FakeProvider::on_request(std::function<void(std::size_t n)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void FakeProvider::push(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeProvider::push_text(llm::Provider p, std::string_view text, std::chrono::milliseconds delay) {
  push({200, wire_body(p, text), delay, {}});
}

std::string FakeProvider::wire_body(llm::Provider p, std::string_view text) {
  using json::Json;
  // Each case wraps the text in that provider's success shape with fixed ids.
  const std::string t(text);
  Json body;
  switch (p) {
    case llm::Provider::OpenAi:
      body = Json{{"id", "resp_fake"},
                  {"object", "response"},
                  {"status", "completed"},
                  {"output",
                   Json::array({Json{{"type", "reasoning"}, {"summary", Json::array()}},
                                Json{{"type", "message"},
                                     {"role", "assistant"},
                                     {"content", Json::array({Json{{"type", "output_text"}, {"text", t}}})}}})}};
      break;
    case llm::Provider::Anthropic:
      body = Json{{"id", "msg_fake"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", Json::array({Json{{"type", "text"}, {"text", t}}})},
                  {"stop_reason", "end_turn"}};
      break;
    case llm::Provider::Cohere:
      body = Json{{"id", "fake"},
                  {"finish_reason", "COMPLETE"},
                  {"message", Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", t}}})}}}};
      break;
    case llm::Provider::DeepSeek:
      body = Json{{"id", "fake"},
                  {"object", "chat.completion"},
                  {"choices", Json::array({Json{{"index", 0},
                                                {"message", Json{{"role", "assistant"}, {"content", t}}},
                                                {"finish_reason", "stop"}}})}};
      break;
    case llm::Provider::Ollama:
      body = Json{{"model", "fake"}, {"message", Json{{"role", "assistant"}, {"content", t}}}, {"done", true}};
      break;
  }
  return body.dump();
}

std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it while the server thread keeps recording.
  return requests_;
}

FakeEnv::FakeEnv()
    : vars_(std::make_shared<std::map<std::string, std::string, std::less<>>>()),
      mutex_(std::make_shared<std::mutex>()) {
  // The lambda captures copies of the shared pointers rather than this, so the map and mutex stay
  // alive as long as the installed lookup; std::less<> lets find take the string_view directly.
  env::set_lookup_for_testing([vars = vars_, mutex = mutex_](std::string_view name) -> std::optional<std::string> {
    std::lock_guard lock(*mutex);
    auto it = vars->find(name);
    if (it == vars->end()) return std::nullopt;
    return it->second;
  });
}

// Installs an empty function to remove the override when the FakeEnv goes away.
FakeEnv::~FakeEnv() { env::set_lookup_for_testing({}); }

void FakeEnv::set(std::string name, std::string value) {
  std::lock_guard lock(*mutex_);
  (*vars_)[std::move(name)] = std::move(value);
}

void FakeEnv::unset(const std::string& name) {
  std::lock_guard lock(*mutex_);
  vars_->erase(name);
}

void write_ai_config(const std::filesystem::path& root, const std::vector<std::string>& agent_lines,
                     const std::vector<std::string>& ai_lines) {
  // Creates .system first so the file can open on a fresh root; trunc replaces any earlier config.
  std::filesystem::create_directories(root / ".system");
  std::ofstream out(root / ".system" / "config.toml", std::ios::binary | std::ios::trunc);
  out << "[agent]\n";
  for (const auto& l : agent_lines) out << l << "\n";
  // The [ai] header is always written, after a blank line, even when ai_lines is empty.
  out << "\n[ai]\n";
  for (const auto& l : ai_lines) out << l << "\n";
}

}  // namespace tesselog::testing
