// Progress events of AI runs: the "llm-progress" event that tells the page's task
// panel how a run advances. Goes through the shell's event sink; a failure to emit
// never reaches the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "llm/client.h"
#include "util/json.h"

namespace tesselog::llm {

// Emits an event to the whole application; may be called from any thread.
using EventSink = std::function<void(std::string_view event, const json::Json& payload)>;

struct RunContext {
  EventSink sink;
  std::string run_id;
  std::string task_id;
  std::optional<std::string> version;
  std::optional<std::string> parent_run_id;
  AiFeature feature = AiFeature::Report;
};

enum class ProgressPhase { Queued = 0, Grounding = 1, Calling = 2, Parsing = 3, Validating = 4, Persisting = 5, Done = 6 };
enum class ProgressStatus { Running = 0, Success = 1, Error = 2, Cancelled = 3 };

std::string_view phase_value(ProgressPhase p);
std::string_view status_value(ProgressStatus s);

struct LlmProgressEvent {
  std::string run_id;
  std::optional<std::string> parent_run_id;
  std::string task_id;
  AiFeature feature = AiFeature::Report;
  ProgressPhase phase = ProgressPhase::Queued;
  ProgressStatus status = ProgressStatus::Running;
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::uint64_t timestamp = 0;
  std::optional<std::string> version;
};

// The payload, keys in the order of the fields above.
json::Json to_json(const LlmProgressEvent& e);

inline constexpr std::string_view kProgressEvent = "llm-progress";

// Emits "llm-progress"; a failure is one debug line "[llm-progress] emit failed
// (ignored): {e}" under "tesselog_lib::llm::progress".
void emit_llm_progress(const RunContext& run, ProgressPhase phase, ProgressStatus status, std::string_view message,
                       std::optional<std::string> detail = std::nullopt,
                       std::optional<std::pair<std::uint64_t, std::uint64_t>> progress = std::nullopt);

}  // namespace tesselog::llm
