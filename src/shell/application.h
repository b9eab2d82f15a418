// The desktop program's start-up and its GTK + WebKitGTK window.
#pragma once

#ifdef TESSELOG_SMOKE_TEST
#include "shell/smoke_harness.h"
#endif

namespace tesselog::shell {

struct ShellOptions {
#ifdef TESSELOG_SMOKE_TEST
  // The test build quits by itself once the page has shown the app-info answer
  // and has closed the window in answer to a close request; exit code 0 only then.
  smoke::Options smoke;
#endif
};

// Runs the program; answers the process's exit code.
int run_application(const ShellOptions& options);

}  // namespace tesselog::shell
