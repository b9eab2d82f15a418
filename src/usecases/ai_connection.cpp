/*
 * Times one prompt to the configured model and turns every outcome into a ConnectionCheck rather
 * than an error.
 */
#include "usecases/ai_connection.h"

#include <chrono>

#include "llm/client.h"

namespace tesselog::usecases {

ConnectionCheck TestAiConnection::operator()(const Workspace& ws) const {
  // The clock starts before the client is built, so the latency includes building it.
  const auto started = std::chrono::steady_clock::now();
  auto client = llm::build_llm_client(ws.root, llm::TemperatureKind::Organize, "You are a connectivity test responder.");
  // No call was made, so the latency is reported as 0.
  if (!client) return {.ok = false, .latency_ms = 0, .error = "初始化客户端失败: " + client.error().message};
  auto reply = llm::llm_prompt(*client, "Reply with exactly: OK");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto latency =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  if (!reply) return {.ok = false, .latency_ms = latency, .error = reply.error().message};
  return {.ok = true, .latency_ms = latency, .error = std::nullopt};
}

}  // namespace tesselog::usecases
