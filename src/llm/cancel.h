// The process-wide set of cancelled AI runs. The "llm-cancel" listener of the
// desktop program inserts run ids; the batch classification commands check their
// own id before each batch and clear it when done. Ids compare byte for byte.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tesselog::llm {

// The set, locked for as long as this guard lives.
class CancelledRuns {
 public:
  CancelledRuns(std::mutex& mutex, std::unordered_set<std::string>& ids) : lock_(mutex), ids_(ids) {}
  std::unordered_set<std::string>* operator->() { return &ids_; }
  std::unordered_set<std::string>& operator*() { return ids_; }

 private:
  std::unique_lock<std::mutex> lock_;
  std::unordered_set<std::string>& ids_;
};

// Locked access to the set, created empty on first use.
CancelledRuns cancelled_runs();

bool is_run_cancelled(std::string_view run_id);

// Removes the id if present.
void clear_cancelled_run(std::string_view run_id);

}  // namespace tesselog::llm
