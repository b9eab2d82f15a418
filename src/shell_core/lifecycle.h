// The hooks of the desktop program, without GTK: showing the window when its page
// has loaded, refusing close requests once the page can answer them, the
// "llm-cancel" listener, the debug-switch line and the window icon choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "commands/workers.h"
#include "config/debug_settings.h"
#include "shell_core/window_api.h"
#include "util/json.h"

namespace tesselog::shell {

inline constexpr std::string_view kMainLabel = "main";
// The page's announcement (sent with "plugin:event|emit") that it listens for
// "close-requested" and will destroy the window when it hears it.
inline constexpr std::string_view kCloseListenerEvent = "close-requested-listening";
// A second close request within this time of a refused one goes through: the page
// did not answer the first.
inline constexpr std::chrono::milliseconds kUnansweredClose{3000};

// Emits an event to the page; may be called from any thread.
using EmitFn = std::function<void(std::string_view event, const json::Json& payload)>;

enum class LoadEvent { Started, Finished };

class Lifecycle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Lifecycle(WindowApi& window, EmitFn emit, Clock now = std::chrono::steady_clock::now)
      : window_(window), emit_(std::move(emit)), now_(std::move(now)) {}

  // The page-load hook: a finished load of "main" logs "main webview finished
  // loading" and shows the window; everything else changes nothing visible.
  void handle_page_load(std::string_view label, LoadEvent event);
  // A failed load of "main" is logged as an error and the window is shown anyway,
  // so that a broken page never leaves an invisible process.
  void handle_load_failed(std::string_view label, std::string_view uri, std::string_view error);
  // The close hook. Once the page has loaded and announced its listener
  // (kCloseListenerEvent), the close is refused and "close-requested" is emitted
  // (true = refused). Otherwise nothing would answer, so the close goes through
  // (false): a page that failed to load or broke before it listened never leaves
  // a window that cannot be closed. So does a second request within
  // kUnansweredClose of a refused one, for a page that stopped answering.
  bool handle_close_requested();
  // The page listens for "close-requested" (until its next load starts).
  void page_listens_for_close();

  bool page_ready() const { return loaded_ && !failed_; }

 private:
  WindowApi& window_;
  EmitFn emit_;
  Clock now_;
  bool loaded_ = false;
  bool failed_ = false;
  bool listening_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_refused_;
};

// How long the ending program waits for commands still running.
inline constexpr std::chrono::milliseconds kCommandDrainBound{5000};

// The program's end: takes no new calls from now on, then waits up to `bound`
// for the running commands, so that no save is cut in the middle. Answers true
// when all have finished; otherwise logs the warning
// "{n} command(s) still running after {ms} ms; ending without them".
bool finish_commands(commands::Workers& workers, std::chrono::milliseconds bound = kCommandDrainBound);

// Emits "close-requested" with the payload null.
void emit_close_requested(const EmitFn& emit);

// The "llm-cancel" listener: parses the payload text as {runId} or [runId] and marks
// the run cancelled; an empty text is ignored, anything malformed is one warning.
void handle_llm_cancel(std::string_view payload_text);

// Events the page sends ("plugin:event|emit"); only "llm-cancel" has a listener.
void handle_page_event(std::string_view event, std::string_view payload_text);

// On: starts the debug server through `start`. Off: the info line
// "[debug] debug HTTP server disabled by config (port {port} unused)".
void start_debug_server_if_on(const config::DebugServerSettings& s, const std::function<void(std::uint16_t)>& start);

// The window icon candidates, in order: the desktop program's project folder, then
// the working folder.
std::span<const std::filesystem::path> window_icon_candidates();

// Tries each candidate with `try_set` (which opens, decodes and sets it) and stops
// at the first that works; answers it. Failures are silent.
std::optional<std::filesystem::path> set_first_icon(std::span<const std::filesystem::path> candidates,
                                                    const std::function<bool(const std::filesystem::path&)>& try_set);

}  // namespace tesselog::shell
