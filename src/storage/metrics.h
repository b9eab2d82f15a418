// Usage counters of a workspace in `.system/metrics.json`:
//   {"records": n, "organizeCalls": n, "organizeAdopted": n, "graphEdits": n}
//
// Reading is lenient about missing keys (0) and unknown keys (ignored), and also
// takes an array of up to four counts in key order; any other flaw reads as four
// zeros, and the next raise moves the flawed file aside before it starts again from
// zeros. Raises hold the workspace's write lock, so two commands (or processes)
// raising at once never lose a count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "storage/lock.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::storage {

namespace fs = std::filesystem;

struct Metrics {
  std::uint64_t records = 0;
  std::uint64_t organize_calls = 0;
  std::uint64_t organize_adopted = 0;
  std::uint64_t graph_edits = 0;
  bool operator==(const Metrics&) const = default;
};

json::Json metrics_to_json(const Metrics& m);

fs::path metrics_path(const fs::path& root);

// The counters; four zeros when the file is missing or flawed. Writes nothing.
Metrics load_metrics(const fs::path& root);

// Creates the `.system` folders and writes the counters; the error is the folder
// error or "写入 metrics 失败: {storage error}".
Status save_metrics(const fs::path& root, const Metrics& m);

enum class Counter { Records, OrganizeCalls, OrganizeAdopted, GraphEdits };

// Load, add, save as one step per workspace, in the workspace of the write lock the
// caller holds. `raise_metrics` adds each field of `increments` (an adopted organise
// reply raises two counters in one step).
Status raise_metric(const WriteLock& lock, Counter counter);
Status raise_metrics(const WriteLock& lock, const Metrics& increments);
// The same for a caller that holds no lock: the workspace its command opened is
// locked for the step (never its root's path, which may lead elsewhere by now); none
// is refused.
Status raise_metrics(const std::shared_ptr<const OpenedWorkspace>& ws, const Metrics& increments);

}  // namespace tesselog::storage
