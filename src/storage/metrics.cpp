#include "storage/metrics.h"

#include "storage/disk.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::json {
template <>
struct Codec<storage::Metrics> {
  static storage::Metrics read(const Value& v) {
    Fields f(v, "Metrics", {"records", "organizeCalls", "organizeAdopted", "graphEdits"}, 0);
    return storage::Metrics{f.defaulted<std::uint64_t>("records", 0), f.defaulted<std::uint64_t>("organizeCalls", 0),
                          f.defaulted<std::uint64_t>("organizeAdopted", 0),
                          f.defaulted<std::uint64_t>("graphEdits", 0)};
  }
};
}  // namespace tesselog::json

namespace tesselog::storage {
namespace {

std::shared_ptr<spdlog::logger> metrics_logger() { return log::get("tesselog_lib::stats::metrics"); }

// The counters a raise starts from: zeros for a missing file. A file that cannot be
// read or parsed is moved aside first ("metrics.json.bad-<unix secs>") and counts
// as zeros; when it cannot be moved (or is no regular file), the raise fails and
// it stays.
Result<Metrics> load_for_raise(const fs::path& root) {
  const fs::path path = metrics_path(root);
  auto text = storage::read_text_if_exists(path);
  std::string cause;
  if (!text) {
    cause = text.error().text();
  } else if (!text->has_value()) {
    return Metrics{};
  } else {
    auto m = json::decode_text<Metrics>(**text);
    if (m) return *m;
    cause = storage::StorageError::corrupt(path, "JSON 解析失败: " + m.error().message).text();
  }
  // Only a file's content is worth keeping; a folder or pipe in its place stays.
  if (!storage::disk_at(path).is_file(path)) return fail(ErrorCode::Corrupt, "写入 metrics 失败: " + cause);
  auto aside = storage::set_aside(path, "bad");
  if (!aside) {
    metrics_logger()->warn("[metrics] metrics.json is unreadable ({}) and could not be moved aside: {}", cause,
                           aside.error().text());
    return fail(ErrorCode::Corrupt, "写入 metrics 失败: " + cause);
  }
  metrics_logger()->warn("[metrics] metrics.json is unreadable ({}); moved aside to {}", cause,
                         text::path_to_text(*aside));
  return Metrics{};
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
  if (!text || !text->has_value()) return {};
  return json::decode_text<Metrics>(**text).value_or(Metrics{});
}

Status save_metrics(const fs::path& root, const Metrics& m) {
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return dirs;
  auto text = json::dump_pretty(metrics_to_json(m));
  if (!text) return fail(ErrorCode::InvalidArgument, "写入 metrics 失败: " + storage::StorageError::serialize(text.error().text()).text());
  if (auto w = storage::write_file_atomic(metrics_path(root), *text); !w) {
    return fail(w.error().code(), "写入 metrics 失败: " + w.error().text());
  }
  return {};
}

Status raise_metrics(const WriteLock& lock, const Metrics& increments) {
  // The write lock keeps raises of other threads and processes from losing a count.
  const fs::path& root = lock.root();
  auto loaded = load_for_raise(root);
  if (!loaded) return fail(loaded.error());
  Metrics m = *loaded;
  m.records = add(m.records, increments.records);
  m.organize_calls = add(m.organize_calls, increments.organize_calls);
  m.organize_adopted = add(m.organize_adopted, increments.organize_adopted);
  m.graph_edits = add(m.graph_edits, increments.graph_edits);
  return save_metrics(root, m);
}

Status raise_metrics(const std::shared_ptr<const OpenedWorkspace>& ws, const Metrics& increments) {
  if (!ws) return fail(ErrorCode::Internal, "写入 metrics 失败: 没有打开的工作区");
  auto guard = storage::lock_workspace(ws);
  return raise_metrics(guard, increments);
}

Status raise_metric(const WriteLock& lock, Counter counter) {
  Metrics one;
  switch (counter) {
    case Counter::Records: one.records = 1; break;
    case Counter::OrganizeCalls: one.organize_calls = 1; break;
    case Counter::OrganizeAdopted: one.organize_adopted = 1; break;
    case Counter::GraphEdits: one.graph_edits = 1; break;
  }
  return raise_metrics(lock, one);
}

}  // namespace tesselog::storage
