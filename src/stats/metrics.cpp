/*
 * Keeps four running counters in metrics.json under the workspace's system folder. Loading is
 * lenient: a missing, unreadable or undecodable file counts as all zeros. Raising holds a
 * per-workspace mutex across load, saturating addition and atomic save, so concurrent raises
 * within one process cannot lose each other's increments. raise_metric is the one-counter form of
 * raise_metrics.
 */
#include "stats/metrics.h"

#include <map>
#include <memory>
#include <mutex>

#include "storage/lock.h"
#include "storage/store.h"

namespace tesselog::json {
// Each of the four counters defaults to 0 when its field is absent, so a file lacking a field
// still decodes.
template <>
struct Codec<stats::Metrics> {
  static stats::Metrics read(const Value& v) {
    Fields f(v, "Metrics", {"records", "organizeCalls", "organizeAdopted", "graphEdits"}, 0);
    return stats::Metrics{f.defaulted<std::uint64_t>("records", 0), f.defaulted<std::uint64_t>("organizeCalls", 0),
                          f.defaulted<std::uint64_t>("organizeAdopted", 0),
                          f.defaulted<std::uint64_t>("graphEdits", 0)};
  }
};
}  // namespace tesselog::json

namespace tesselog::stats {
namespace {

// One mutex per workspace (keyed like the write lock), created on first use.
std::shared_ptr<std::mutex> raise_mutex(const fs::path& root) {
  // registry_mutex guards only the map itself. Entries are never removed, and the returned shared
  // pointer keeps the workspace mutex alive while a raise holds it.
  static std::mutex registry_mutex;
  static std::map<fs::path, std::shared_ptr<std::mutex>> registry;
  const fs::path key = storage::canonical_workspace_key(root);
  std::lock_guard lock(registry_mutex);
  auto& m = registry[key];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

// Counts never wrap around to zero.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

json::Json metrics_to_json(const Metrics& m) {
  return json::Json{{"records", m.records},
                    {"organizeCalls", m.organize_calls},
                    {"organizeAdopted", m.organize_adopted},
                    {"graphEdits", m.graph_edits}};
}

fs::path metrics_path(const fs::path& root) { return storage::system_dir(root) / "metrics.json"; }

Metrics load_metrics(const fs::path& root) {
  auto text = storage::read_text_if_exists(metrics_path(root));
  // A read failure and an absent file both give zero counters rather than an error, and a decode
  // failure does the same through value_or.
  if (!text || !text->has_value()) return {};
  return json::decode_text<Metrics>(**text).value_or(Metrics{});
}

Status save_metrics(const fs::path& root, const Metrics& m) {
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return dirs;
  auto text = json::dump_pretty(metrics_to_json(m));
  if (!text) return fail("写入 metrics 失败: " + storage::StorageError::serialize(text.error()).text());
  if (auto w = storage::write_file_atomic(metrics_path(root), *text); !w) {
    return fail("写入 metrics 失败: " + w.error().text());
  }
  return {};
}

// The lock spans both load and save; without it, two raises could both read 5 and both write 6.
Status raise_metrics(const fs::path& root, const Metrics& increments) {
  const auto mutex = raise_mutex(root);
  std::lock_guard lock(*mutex);
  Metrics m = load_metrics(root);
  m.records = add(m.records, increments.records);
  m.organize_calls = add(m.organize_calls, increments.organize_calls);
  m.organize_adopted = add(m.organize_adopted, increments.organize_adopted);
  m.graph_edits = add(m.graph_edits, increments.graph_edits);
  return save_metrics(root, m);
}

Status raise_metric(const fs::path& root, Counter counter) {
  Metrics one;
  switch (counter) {
    case Counter::Records: one.records = 1; break;
    case Counter::OrganizeCalls: one.organize_calls = 1; break;
    case Counter::OrganizeAdopted: one.organize_adopted = 1; break;
    case Counter::GraphEdits: one.graph_edits = 1; break;
  }
  return raise_metrics(root, one);
}

}  // namespace tesselog::stats
