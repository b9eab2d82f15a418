// The AI settings page's connection test (usecases/ai_connection.h).
#include "commands/table.h"
#include "usecases/ai_connection.h"

namespace tesselog::commands {
namespace {

Json check_answer(const usecases::ConnectionCheck& check) {
  Json out = Json::object();
  out["ok"] = check.ok;
  out["latencyMs"] = check.latency_ms;
  out["error"] = json::or_null(check.error);
  return out;
}

}  // namespace

std::vector<Command> ai_commands() {
  return {
      entry<usecases::TestAiConnection>("ai_test_connection", Mode::Remote, {"root"}, root_only, check_answer),
  };
}

}  // namespace tesselog::commands
