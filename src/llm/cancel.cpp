/*
 * Keeps one process-wide set of cancelled run ids behind a mutex; every function here reaches the
 * set through a CancelledRuns guard, which holds the lock until it is destroyed.
 */
#include "llm/cancel.h"

namespace tesselog::llm {
namespace {
struct State {
  std::mutex mutex;
  std::unordered_set<std::string> ids;
};
State& state() {
  static State s;  // thread-safe first-use initialisation
  return s;
}
}  // namespace

CancelledRuns cancelled_runs() { return CancelledRuns(state().mutex, state().ids); }

bool is_run_cancelled(std::string_view run_id) {
  auto runs = cancelled_runs();
  // One guard holds the lock across both the emptiness check and the lookup, so they see the same
  // set.
  return !runs->empty() && runs->contains(std::string(run_id));
}

void clear_cancelled_run(std::string_view run_id) { cancelled_runs()->erase(std::string(run_id)); }

}  // namespace tesselog::llm
