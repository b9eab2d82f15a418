/*
 * Registers ai_test_connection, which opens the workspace, builds a client and sends one fixed
 * prompt, then answers ok, latencyMs and error. Only a failed workspace open rejects the call;
 * client and reply failures are answered as ok false.
 */
#include "commands/table.h"
#include "llm/client.h"
#include "storage/store.h"
#include "usecases/workspace.h"

namespace tesselog::commands {
namespace {

// Checks that the configured model answers: any reply counts. Checks no AI
// switch, writes no call-log line and emits no progress event.
Result<Json> ai_test_connection(const Args& a, Context&) {
  const auto root_text = a.required<std::string>("root");
  auto root = usecases::open_workspace(root_text);
  if (!root) return fail(root.error());

  const auto started = std::chrono::steady_clock::now();
  // A missing error text is answered as JSON null.
  auto answer = [](bool ok, std::uint64_t latency, std::optional<std::string> error) {
    Json out = Json::object();
    out["ok"] = ok;
    out["latencyMs"] = latency;
    out["error"] = json::or_null(error);
    return out;
  };
  auto client = llm::build_llm_client(*root, llm::TemperatureKind::Organize, "You are a connectivity test responder.");
  // No request was sent, so the latency is answered as 0.
  if (!client) return answer(false, 0, "初始化客户端失败: " + client.error().message);
  auto reply = llm::llm_prompt(*client, "Reply with exactly: OK");
  // The clock started before the client was built, so the latency covers client setup as well as
  // the round trip.
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto latency =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (!reply) return answer(false, latency, reply.error());
  return answer(true, latency, std::nullopt);
}

}  // namespace

std::vector<Command> ai_commands() {
  return {
      {"ai_test_connection", Mode::Remote, {"root"}, ai_test_connection},
  };
}

}  // namespace tesselog::commands
