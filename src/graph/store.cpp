#include "graph/store.h"

#include <fstream>
#include <iterator>
#include <unordered_set>

#include "storage/store.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::graph {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCorruptPrefix = "graph.json.corrupt-";

std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::graph::store"); }

// The raw bytes of a regular file (a folder or device in its place is not copied).
std::optional<std::string> read_bytes(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  try {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Keeps one copy of each distinct unreadable graph.json beside it, so that the next
// save (which replaces the file) never destroys the only copy of the user's graph.
void keep_damaged_copy(const fs::path& path) {
  auto bytes = read_bytes(path);
  if (!bytes) return;
  const fs::path dir = path.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kCorruptPrefix)) continue;
    std::error_code size_ec;
    if (it->file_size(size_ec) != bytes->size() || size_ec) continue;
    if (read_bytes(it->path()) == bytes) return;  // this content is kept already
  }
  const std::string stem = std::string(kCorruptPrefix) + std::to_string(clock::unix_secs(clock::now()));
  fs::path target = dir / stem;
  for (int n = 2; fs::exists(target, ec); ++n) target = dir / (stem + "." + std::to_string(n));
  if (auto w = storage::write_file_atomic(target, *bytes); !w) {
    logger()->warn("[graph] could not keep a copy of the unreadable graph.json: {}", w.error().text());
    return;
  }
  logger()->warn("[graph] kept a copy of the unreadable graph.json at {}", text::path_to_text(target));
}

}  // namespace

Graph load_graph(const fs::path& root) {
  const fs::path path = storage::graph_path(root);
  auto text = storage::read_text_if_exists(path);
  std::string error;
  if (!text) {
    error = text.error().text();
  } else if (!text->has_value()) {
    return Graph{};
  } else {
    auto graph = json::decode_text<Graph>(**text);
    if (graph) return std::move(*graph);
    error = storage::StorageError::corrupt(path, "JSON 解析失败: " + graph.error()).text();
  }
  logger()->warn("[graph] graph.json 加载失败，回退到空图（可由 rebuild 恢复）: {}", error);
  keep_damaged_copy(path);
  return Graph{};
}

Result<Graph> save_graph(const fs::path& root, Graph graph) {
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return fail(dirs.error());

  std::unordered_set<std::string_view> ids;
  ids.reserve(graph.nodes.size());
  for (const auto& n : graph.nodes) ids.insert(n.id());
  std::erase_if(graph.edges, [&](const Edge& e) { return !ids.contains(e.from) || !ids.contains(e.to); });

  graph.version = clock::rfc3339_utc(clock::now());
  graph.layout.timestamp = graph.version;

  auto text = json::dump_pretty(graph_to_json(graph));
  if (!text) return fail("序列化 graph.json 失败: " + text.error());
  if (auto w = storage::write_file_atomic(storage::graph_path(root), *text); !w) {
    return fail("写入 graph.json 失败: " + w.error().text());
  }
  return graph;
}

}  // namespace tesselog::graph
