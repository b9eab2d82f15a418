// The AI call log: one compact JSON line per structured completion, appended to
// `.system/llm_calls.jsonl`. A failure never reaches the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/json.h"

namespace tesselog::llm {

struct LlmCallRecord {
  std::string task_id;
  std::string prompt_version;
  std::string model;
  std::uint64_t latency_ms = 0;
  bool ok = false;
  std::optional<std::string> error;  // "disabled", "init", "call", or none
  std::uint64_t timestamp = 0;
};

// {taskId, promptVersion, model, latencyMs, ok, error, timestamp}.
json::Json to_json(const LlmCallRecord& r);

// Appends the record under one process-wide lock, in a single write. A failure is
// one debug line "[observability] llm_calls.jsonl append failed (ignored): {e}"
// under "tesselog_lib::llm::observability".
void record_llm_call(const std::filesystem::path& root, const LlmCallRecord& record);

}  // namespace tesselog::llm
