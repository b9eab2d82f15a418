// The desktop program's start-up and its GTK + WebKitGTK window.
#pragma once

namespace tesselog::shell {

struct ShellOptions {
  // Test mode: quits by itself once the page has shown the app-info answer and
  // has closed the window in answer to a close request; exit code 0 only then.
  bool smoke_test = false;
  // How long the answered page stays up (for a screenshot); SIGUSR1 ends it early.
  int smoke_hold_ms = 2500;
  // With smoke_test: serve no files, so the page fails to load; the window must be
  // shown anyway and a close request must close it.
  bool smoke_broken_page = false;
};

// Runs the program; answers the process's exit code.
int run_application(const ShellOptions& options);

}  // namespace tesselog::shell
