/*
 * Implements the desktop program's GTK-free hooks. A Lifecycle object tracks the "main" web view's
 * load state and whether its page listens for close requests, and uses that to decide, for each
 * close request, whether to refuse it and emit "close-requested" or let it through. A Started load
 * resets all of that state, so after every reload the page must announce its listener again
 * through page_listens_for_close. The free functions cover the program's end (draining command
 * workers), the "llm-cancel" page event, the debug-server switch, and picking the first window
 * icon that can be set.
 */
#include "shell_core/lifecycle.h"

#include <algorithm>

#include "llm/cancel.h"
#include "util/log.h"

namespace tesselog::shell {
namespace {

auto logger() { return log::get("tesselog_lib"); }

// Payload of the "llm-cancel" event, read by the Codec specialization below.
struct CancelPayload {
  std::string run_id;
};

}  // namespace
}  // namespace tesselog::shell

namespace tesselog::json {
template <>
struct Codec<shell::CancelPayload> {
  static shell::CancelPayload read(const Value& v) {
    // Only "runId" is listed. Per the tests, extra keys and the one-element array form are
    // accepted, while duplicate keys, non-string ids and other arrays fail.
    Fields f(v, "CancelPayload", {"runId"});
    return {f.req<std::string>("runId")};
  }
};
}  // namespace tesselog::json

namespace tesselog::shell {

void Lifecycle::handle_page_load(std::string_view label, LoadEvent event) {
  // Load events of any other web view are ignored entirely, so they never show the window or touch
  // the state.
  if (label != kMainLabel) return;
  // A new load forgets everything about the previous page, including a failure and the refusal
  // timestamp, so the new page starts out unready.
  if (event == LoadEvent::Started) {
    loaded_ = false;
    failed_ = false;
    listening_ = false;
    last_refused_.reset();
    return;
  }
  // WebKit also reports Finished after a failure. failed_ stays set in that case, so page_ready()
  // stays false even though loaded_ is true.
  loaded_ = true;
  logger()->info("main webview finished loading");
  window_.show();
}

void Lifecycle::handle_load_failed(std::string_view label, std::string_view uri, std::string_view error) {
  if (label != kMainLabel) return;
  failed_ = true;
  logger()->error("main webview failed to load {}: {}", uri, error);
  window_.show();
}

bool Lifecycle::handle_close_requested() {
  // A close is refused only when the page loaded without failing and has announced its listener.
  if (!page_ready() || !listening_) return false;
  const auto now = now_();
  // Example: refused at t=0. A request at 2999 ms passes (2999 < 3000) without moving the
  // timestamp. A request at 3000 ms is refused again and becomes the new timestamp.
  if (last_refused_ && now - *last_refused_ < kUnansweredClose) return false;
  last_refused_ = now;
  emit_close_requested(emit_);
  return true;
}

void Lifecycle::page_listens_for_close() { listening_ = true; }

bool finish_commands(commands::Workers& workers, std::chrono::milliseconds bound) {
  // Closing first means no new call can be spawned while the wait below is running.
  workers.close();
  // The deadline is taken before the drain, so end_threads gets only what is left of the same
  // bound, not a second full bound.
  const auto until = std::chrono::steady_clock::now() + bound;
  if (workers.drain(bound)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // If the drain used up the whole bound, the remainder is clamped to 0 rather than passed as a
    // negative wait.
    if (workers.end_threads(std::max(left, std::chrono::milliseconds(0)))) return true;
    logger()->warn("a command's thread is still running after {} ms; ending without it", bound.count());
    return false;
  }
  logger()->warn("{} command(s) still running after {} ms; ending without them", workers.running(), bound.count());
  return false;
}

void emit_close_requested(const EmitFn& emit) {
  if (emit) emit("close-requested", json::Json());
}

void handle_llm_cancel(std::string_view payload_text) {
  // An empty text returns silently, unlike a malformed one, which logs a warning.
  if (payload_text.empty()) return;
  auto payload = json::decode_text<CancelPayload>(payload_text);
  if (!payload) {
    logger()->warn("[llm-cancel] malformed payload, ignored");
    return;
  }
  // Inserting an id that is already present keeps one entry (tested), but the debug line is logged
  // again each time.
  llm::cancelled_runs()->insert(payload->run_id);
  logger()->debug("[llm-cancel] marked run cancelled: {}", payload->run_id);
}

void handle_page_event(std::string_view event, std::string_view payload_text) {
  if (event == "llm-cancel") handle_llm_cancel(payload_text);
}

void start_debug_server_if_on(const config::DebugServerSettings& s, const std::function<void(std::uint16_t)>& start) {
  if (s.enabled) {
    // When enabled but given an empty start function, this does nothing and logs nothing.
    if (start) start(s.port);
    return;
  }
  logger()->info("[debug] debug HTTP server disabled by config (port {} unused)", s.port);
}

std::span<const std::filesystem::path> window_icon_candidates() {
  // Both paths are relative, so they resolve against the working directory. Their order sets the
  // priority.
  static const std::filesystem::path kCandidates[] = {"src/shell/icons/icon.png", "icons/icon.png"};
  return kCandidates;
}

std::optional<std::filesystem::path> set_first_icon(std::span<const std::filesystem::path> candidates,
                                                    const std::function<bool(const std::filesystem::path&)>& try_set) {
  // try_set is not called for any candidate after the first that succeeds.
  for (const auto& c : candidates) {
    if (try_set(c)) return c;
  }
  return std::nullopt;
}

}  // namespace tesselog::shell
