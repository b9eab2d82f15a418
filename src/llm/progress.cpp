/*
 * Turns a run's phase and status into an "llm-progress" payload and hands it to the run's event
 * sink. phase_value and status_value give the wire words for the two enums, and to_json lays out
 * the event. emit_llm_progress fills an event from the RunContext and its own arguments, stamps it
 * with the current Unix milliseconds, and sends it. Any exception raised while building or sending
 * the event is turned into a debug log line, so progress reporting never makes a run fail.
 */
#include "llm/progress.h"

#include "util/clock.h"
#include "util/log.h"

namespace tesselog::llm {

std::string_view phase_value(ProgressPhase p) {
  switch (p) {
    case ProgressPhase::Queued: return "queued";
    case ProgressPhase::Grounding: return "grounding";
    case ProgressPhase::Calling: return "calling";
    case ProgressPhase::Parsing: return "parsing";
    case ProgressPhase::Validating: return "validating";
    case ProgressPhase::Persisting: return "persisting";
    case ProgressPhase::Done: return "done";
  }
  // This is reached only for a value outside the listed enumerators, such as one cast from an
  // integer. The payload then carries an empty phase instead of throwing.
  return "";
}

std::string_view status_value(ProgressStatus s) {
  switch (s) {
    case ProgressStatus::Running: return "running";
    case ProgressStatus::Success: return "success";
    case ProgressStatus::Error: return "error";
    case ProgressStatus::Cancelled: return "cancelled";
  }
  return "";
}

json::Json to_json(const LlmProgressEvent& e) {
  json::Json out = json::Json::object();
  out["runId"] = e.run_id;
  out["parentRunId"] = json::or_null(e.parent_run_id);
  out["taskId"] = e.task_id;
  out["feature"] = std::string(feature_value(e.feature));
  out["phase"] = std::string(phase_value(e.phase));
  out["status"] = std::string(status_value(e.status));
  out["message"] = e.message;
  out["detail"] = json::or_null(e.detail);
  // The progress pair is sent as a two-element array, so {3, 10} becomes [3,10]. It is null when
  // absent.
  out["progress"] = e.progress ? json::Json::array({e.progress->first, e.progress->second}) : json::Json(nullptr);
  out["timestamp"] = e.timestamp;
  out["version"] = json::or_null(e.version);
  return out;
}

void emit_llm_progress(const RunContext& run, ProgressPhase phase, ProgressStatus status, std::string_view message,
                       std::optional<std::string> detail,
                       std::optional<std::pair<std::uint64_t, std::uint64_t>> progress) {
  try {
    LlmProgressEvent e;
    // The timestamp is taken when the event is emitted, not when the phase began.
    e.timestamp = clock::unix_millis(clock::now());
    e.run_id = run.run_id;
    e.parent_run_id = run.parent_run_id;
    e.task_id = run.task_id;
    e.feature = run.feature;
    e.phase = phase;
    e.status = status;
    e.message = std::string(message);
    e.detail = std::move(detail);
    e.progress = progress;
    e.version = run.version;
    // A missing sink is raised as an exception so that it takes the same debug-log path as a sink
    // that throws.
    if (!run.sink) throw std::runtime_error("no event sink");
    run.sink(kProgressEvent, to_json(e));
  } catch (const std::exception& ex) {
    log::get("tesselog_lib::llm::progress")->debug("[llm-progress] emit failed (ignored): {}", ex.what());
  } catch (...) {
    log::get("tesselog_lib::llm::progress")->debug("[llm-progress] emit failed (ignored): unknown error");
  }
}

}  // namespace tesselog::llm
