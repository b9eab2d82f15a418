// What every AI run of the use cases shares: where it tells the page how it
// advances, and the ids that name a run (a cancel request names one).
#pragma once

#include <string>
#include <string_view>

#include "llm/progress.h"

namespace tesselog::usecases {

// A run's progress channel: the sink of its "llm-progress" events (empty when
// headless) and the run's id, the one a cancel request names.
struct Progress {
  llm::EventSink sink;
  std::string run_id;
};

// "{prefix}{uuid4}".
std::string new_run_id(std::string_view prefix);

}  // namespace tesselog::usecases
