// catchup_runner: builds a workspace's derived data in one pass from a folder of
// work documents. See catchup/runner.h. This is the adapter: arguments in, the use
// case, exit code and the failure line out.
#include <algorithm>
#include <iostream>
#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

#include "catchup/runner.h"
#include "usecases/catchup.h"

namespace tesselog::catchup {
namespace {

// An unexpected failure's text on the one error line of a failed run.
void fail_unexpectedly(std::string_view what) {
  std::string line(what);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::cout << std::flush;
  std::cerr << "补全失败: " << line << '\n' << std::flush;
}

int run_main(int argc, char** argv) {
  // The library logs through a shared sink list; the runner adds no sink, so its
  // standard output is only the pipeline's lines.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const ParsedArgs parsed = parse_args(args);
  if (std::holds_alternative<ShowUsage>(parsed)) {
    std::cout << kUsageLine << '\n' << std::flush;
    return 0;
  }
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    std::cout << std::flush;
    std::cerr << "参数错误: " << *message << '\n' << std::flush;
    return 2;
  }
  auto result = usecases::catch_up(std::get<CatchupOptions>(parsed));
  std::cout << std::flush;
  if (!result) {
    if (result.error().assertion) {
      std::cerr << result.error().message << '\n' << std::flush;
      return 101;
    }
    std::cerr << "补全失败: " << result.error().message << '\n';
    if (!result.error().hint.empty()) std::cerr << "[hint] " << result.error().hint << '\n';
    std::cerr << std::flush;
    return 1;
  }
  return 0;
}

// The whole program: arguments, run, exit code (0, 1, 2 or 101).
int catchup_main(int argc, char** argv) {
  // Nothing the run meets may abort the process: an exception no step turned into
  // an error ends the run like any failed step, on one line.
  try {
    return run_main(argc, argv);
  } catch (const std::exception& e) {
    fail_unexpectedly(e.what());
  } catch (...) {
    fail_unexpectedly("unknown exception");
  }
  return 1;
}

}  // namespace
}  // namespace tesselog::catchup

int main(int argc, char** argv) {
  // The run's large lists come and go step by step: blocks from 256 KiB up are
  // mapped on their own, so each goes back to the system when it is let go rather
  // than leaving a hole in the heap the next step's peak stacks on (a fixed
  // threshold: the default one rises past them once one is freed).
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  return tesselog::catchup::catchup_main(argc, argv);
}
