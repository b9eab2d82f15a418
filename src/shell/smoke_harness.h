// The smoke test's side of the desktop program, compiled only into the test build
// `tesselog_smoke` (TESSELOG_SMOKE_TEST): it watches the page answer the app-info
// call and close the window on request, and turns that into the exit code.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace tesselog::shell::smoke {

struct Options {
  // How long the answered page stays up (for a screenshot); SIGUSR1 ends it early.
  int hold_ms = 2500;
  // Serve no files, so the page fails to load; the window must be shown anyway
  // and a close request must close it.
  bool broken_page = false;
};

// Takes a --smoke-* argument; false when `arg` is none.
bool parse_arg(std::string_view arg, Options& options);
inline constexpr std::string_view kUsage = " [--smoke-hold-ms=N] [--smoke-broken-page]";

// Once the window exists: SIGUSR1 asks for the close, and a run that takes over
// 100 s ends with "smoke: timed out".
void start(const Options& options, WebKitWebView* view, std::function<void()> request_close);

// What the program saw.
void on_answer(std::string_view message_text, bool ok);
void on_load_failed();
void on_close_refused();
void on_destroyed();

// After the main loop: prints the verdict and answers the exit code.
int verdict();

}  // namespace tesselog::shell::smoke
