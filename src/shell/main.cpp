// tesselog: the desktop program.
#include <cstdio>
#include <iostream>
#include <string>

#include "shell/application.h"
#include "util/allocator.h"

int main(int argc, char** argv) {
  // Before any thread starts: a window kept open for hours runs commands on many.
  tesselog::memory::bound_arenas();
  tesselog::shell::ShellOptions options;
#ifdef TESSELOG_SMOKE_TEST
  const std::string usage = "usage: tesselog_smoke" + std::string(tesselog::shell::smoke::kUsage) + "\n";
#else
  const std::string usage = "usage: tesselog\n";
#endif
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << usage;
      return 0;
    }
#ifdef TESSELOG_SMOKE_TEST
    if (tesselog::shell::smoke::parse_arg(a, options.smoke)) continue;
#endif
    std::cerr << "tesselog: unknown argument " << a << "\n";
    return 2;
  }
  // Log lines reach a pipe or file promptly.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return tesselog::shell::run_application(options);
}
