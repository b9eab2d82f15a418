// Services of the journal commands that other callers share.
#pragma once

#include <filesystem>
#include <functional>

#include "journal/record.h"
#include "util/result.h"

namespace tesselog::commands {

// Rebuilds the topic graph from the records of the last 400 local days and every
// goal. Called after a record is saved (also by the debug bridge).
Status sync_after_record_save(const std::filesystem::path& root);

// Test seams of save_record, unset in the program: `before_lock` runs just before it
// takes the workspace write lock, `locked` just after, before anything is written,
// and `done` after its last follow-up step, still holding the lock. Each gets the
// record as sent.
struct SaveRecordHooks {
  std::function<void(const journal::Record&)> before_lock;
  std::function<void(const journal::Record&)> locked;
  std::function<void(const journal::Record&)> done;
};
void set_save_record_hooks_for_testing(SaveRecordHooks hooks);

}  // namespace tesselog::commands
