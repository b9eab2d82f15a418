#include "graph/store.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "graph/compact_read.h"
#include "graph/graph_text.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/digest.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::graph {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCorruptPrefix = "graph.json.corrupt-";

std::shared_ptr<spdlog::logger> logger() { return log::get("tesselog_lib::graph::store"); }

// Keeps each distinct unreadable graph.json beside it, so that the next save (which
// replaces the file) never destroys the only copy of the user's graph. A link in its
// place is itself moved aside, never read to make a copy: what it leads to may be a
// private file outside the workspace. So is a file with other hard links. A plain
// file is copied (readable by its owner only). `bytes` is its content when the caller
// has read it already. A link is moved only by a save (`may_move`), which holds the
// workspace lock: a load moving it could move a file another process just saved.
// Nothing is lost meanwhile, since a save replaces the link, never what it leads to.
// Answers whether the content is kept (false when it cannot even be read).
bool keep_damaged_copy(const fs::path& path, const std::string* bytes, bool may_move) {
  storage::Disk& disk = storage::disk_at(path);
  storage::FileInfo st;
  if (disk.stat(path, st, false)) return true;  // gone: nothing left to lose
  // Whatever a link leads to (a file, a device, a place outside the workspace, which
  // is not even looked at), the link itself is what is moved.
  const bool is_link = st.kind == storage::EntryKind::Link;
  if (is_link || (st.kind == storage::EntryKind::File && st.links > 1)) {
    if (!may_move) {
      logger()->warn("[graph] the unreadable graph.json is a link: it is set aside by the next save, never copied");
      return true;
    }
    auto moved = storage::set_aside(path, "corrupt");
    if (!moved) {
      logger()->warn("[graph] could not keep a copy of the unreadable graph.json: {}", moved.error().text());
      return false;
    }
    logger()->warn("[graph] kept the unreadable graph.json (a link) at {}", text::path_to_text(*moved));
    return true;
  }
  std::optional<std::string> read_now;
  if (!bytes) {
    auto read = storage::read_file_if_exists(path);
    if (!read) {
      logger()->warn("[graph] could not keep a copy of the unreadable graph.json: {}", read.error().text());
      return false;
    }
    if (!read->has_value()) return true;
    read_now = std::move(**read);
    bytes = &*read_now;
  }
  const fs::path dir = path.parent_path();
  std::vector<storage::DirEntry> entries;
  (void)disk.list(dir, entries);
  for (const auto& e : entries) {
    if (!e.name.starts_with(kCorruptPrefix)) continue;
    if (e.kind != storage::EntryKind::File) continue;  // only copies made here
    storage::FileInfo copy;
    if (disk.stat(dir / e.name, copy, false) || copy.size != bytes->size()) continue;
    auto kept = storage::read_file_if_exists(dir / e.name);
    if (kept && kept->has_value() && **kept == *bytes) return true;  // this content is kept already
  }
  const std::string stem = std::string(kCorruptPrefix) + std::to_string(clock::unix_secs(clock::now()));
  fs::path target_path = dir / stem;
  for (int n = 2; disk.entry_exists(target_path); ++n) {
    target_path = dir / (stem + "." + std::to_string(n));
  }
  if (auto w = storage::write_file_atomic(target_path, *bytes, storage::FileMode::OwnerOnly); !w) {
    logger()->warn("[graph] could not keep a copy of the unreadable graph.json: {}", w.error().text());
    return false;
  }
  logger()->warn("[graph] kept a copy of the unreadable graph.json at {}", text::path_to_text(target_path));
  return true;
}

std::optional<storage::FileMark> state_of(const fs::path& path) {
  storage::FileInfo st;
  if (storage::disk_at(path).stat(path, st, true)) return std::nullopt;
  return storage::FileMark{st.device, st.inode, st.size, st.modify_ns};
}

// The graph files the program last read whole or wrote, marked in its state (lent to
// the workspace its command opened): a save over one of them, unchanged since, needs
// no second look. A file of no workspace opened with the program's marks is not
// remembered.
struct MarkPlace {
  storage::FileMarks* marks = nullptr;
  storage::FolderId folder;
  std::string rel;
};
std::optional<MarkPlace> mark_place(const fs::path& path) {
  auto beneath = storage::beneath_of(path);
  if (!beneath || !beneath->ws || !beneath->ws->marks()) return std::nullopt;
  return MarkPlace{beneath->ws->marks(), beneath->ws->id(), std::move(beneath->rel)};
}

void remember_good(const fs::path& path) {
  auto place = mark_place(path);
  if (!place) return;
  place->marks->set(place->folder, place->rel, state_of(path));
}

bool known_good_now(const fs::path& path) {
  auto place = mark_place(path);
  if (!place) return false;
  auto mark = place->marks->find(place->folder, place->rel);
  return mark && mark == state_of(path);
}

// A file read in pieces of a megabyte, each valid until the next is asked for
// (`TextPieces`), to the size it had when opened: a file that cannot be read that
// far, or that grew meanwhile, cannot be read on.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

TextPieces file_pieces(storage::ReadableFile& file, std::string& buffer) {
  buffer.reserve(kPieceBytes);
  return [&file, &buffer, at = std::uint64_t{0}, size = file.size(),
          ended = false]() mutable -> std::optional<std::string_view> {
    if (ended) return std::string_view();
    buffer.clear();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - at));
    if (want == 0) {
      if (file.read_at(at, 1, buffer) || !buffer.empty()) return std::nullopt;
      ended = true;
      return std::string_view();
    }
    if (file.read_at(at, want, buffer) || buffer.size() != want) return std::nullopt;
    at += want;
    return std::string_view(buffer);
  };
}

// Whether the file can be read to its end (in pieces: it is never whole in memory).
bool readable_to_end(const fs::path& path) {
  auto opened = storage::disk_at(path).open_read(path);
  if (!opened || !*opened) return false;
  std::string buffer;
  const TextPieces next = file_pieces(**opened, buffer);
  for (;;) {
    const auto piece = next();
    if (!piece) return false;
    if (piece->empty()) return true;
  }
}

// Before graph.json is replaced: a file that cannot be used must be kept aside
// first; one that cannot be read at all (no permission, an I/O error, too large)
// cannot be kept, so it is not replaced.
Status keep_before_replacing(const fs::path& path) {
  // A folder, pipe, socket or device in its place holds no graph, but it is not ours
  // to remove either (and a folder cannot be replaced): it is moved aside.
  auto cleared = storage::clear_place_for_file(path);
  if (!cleared) return fail(cleared.error().code(), "写入 graph.json 失败: " + cleared.error().text());
  if (*cleared) return {};
  // A link to one of those holds no graph to keep: replacing the link loses nothing.
  if (storage::FileInfo st; !storage::disk_at(path).stat(path, st, true) && st.kind != storage::EntryKind::File) return {};
  // Read every time (a file this process wrote may have lost its read permission
  // since). One unchanged since this process last read or wrote it is only read
  // to its end, in pieces; any other is read whole, once, and parsed.
  if (known_good_now(path) && readable_to_end(path)) return {};
  auto bytes = storage::read_file_if_exists(path);
  if (bytes && !bytes->has_value()) return {};
  if (bytes && (known_good_now(path) || read_graph_text(**bytes))) return {};
  if (keep_damaged_copy(path, bytes ? &**bytes : nullptr, true)) return {};
  const std::string cause = bytes ? "无法留存其副本" : bytes.error().text();
  logger()->warn("[graph] graph.json was not replaced: the current file cannot be read or kept aside ({})", cause);
  return fail(bytes ? ErrorCode::Corrupt : bytes.error().code(), "写入 graph.json 失败: 现有 graph.json 无法读取且未能留存副本，不予覆盖: " + cause);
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
    auto graph = read_graph_text(**text);
    if (graph) {
      remember_good(path);
      return std::move(*graph);
    }
    error = storage::StorageError::corrupt(path, "JSON 解析失败: " + graph.error().message).text();
  }
  logger()->warn("[graph] graph.json 加载失败，回退到空图（可由 rebuild 恢复）: {}", error);
  keep_damaged_copy(path, text && text->has_value() ? &**text : nullptr, false);
  return Graph{};
}

CompactGraph load_compact_graph(const fs::path& root) {
  const fs::path path = storage::graph_path(root);
  if (auto opened = storage::disk_at(path).open_read(path); opened && *opened) {
    std::string buffer;
    auto graph = read_compact_pieces(file_pieces(**opened, buffer));
    if (graph) {
      opened->reset();
      remember_good(path);
      return std::move(*graph);
    }
  }
  // Missing, unreadable, damaged or in another form: as `load_graph` reads it.
  return compact_graph(load_graph(root));
}

namespace {
// Reads graph.json and hands its bytes to `read` (which answers whether it took it);
// false when the file is missing or cannot be read. The bytes are not checked for
// UTF-8 first: the fast decoder behind `read` validates them as it parses, and
// whatever it does not take is loaded again by `load_graph`, which checks them.
template <class Read>
bool read_graph_file(const fs::path& root, Read read) {
  const fs::path path = storage::graph_path(root);
  auto text = storage::read_file_if_exists(path);
  if (!text || !text->has_value() || !read(**text)) return false;
  remember_good(path);
  return true;
}
}  // namespace

std::optional<json::Json> load_graph_reply(const fs::path& root, NodeRefused refused) {
  // Read into the kept parser's own buffer (`graph_reply_from_read`), unchecked for
  // UTF-8 as `read_graph_file` says.
  const fs::path path = storage::graph_path(root);
  auto reply = graph_reply_from_read(
      [&](std::string& text) {
        auto read = storage::read_file_into(path, text);
        return read && *read;
      },
      refused);
  if (reply) remember_good(path);
  return reply;
}

bool load_graph_views(const fs::path& root, const GraphViewsUse& use) {
  return read_graph_file(root, [&](const std::string& text) { return read_graph_views(text, use); });
}

namespace {
// Drops the edges whose ends are not both nodes.
void drop_dangling_edges(Graph& graph) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(graph.nodes.size());
  for (const auto& n : graph.nodes) ids.insert(n.id());
  std::erase_if(graph.edges, [&](const Edge& e) { return !ids.contains(e.from) || !ids.contains(e.to); });
}

void drop_dangling_edges(CompactGraph& graph) {
  const auto first = graph.first_nodes();
  std::erase_if(graph.edges, [&](const CompactEdge& e) {
    return first[e.from] == CompactGraph::kNoNode || first[e.to] == CompactGraph::kNoNode;
  });
}

template <class G>
Result<G> save_graph_of(const fs::path& root, G graph, WrittenText* written = nullptr) {
  if (auto dirs = storage::ensure_system_dirs(root); !dirs) return fail(dirs.error());
  drop_dangling_edges(graph);

  graph.version = clock::rfc3339_utc(clock::now());
  graph.layout.timestamp = graph.version;

  const fs::path path = storage::graph_path(root);
  if (auto kept = keep_before_replacing(path); !kept) return fail(kept.error());
  // Written as it is made: a large graph's text is never whole in memory.
  util::StreamDigest digest;
  auto w = storage::write_file_atomic_from(path, [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    auto made = write_graph_text(graph, true, [&](std::string_view piece) {
      if (written) digest.add(piece);
      return sink(piece);
    });
    if (!made) return made.error().message;
    return std::nullopt;
  });
  if (!w && w.error().kind == storage::StorageError::Kind::Serialize) {
    return fail(ErrorCode::InvalidArgument, "序列化 graph.json 失败: " + w.error().detail);
  }
  if (!w) return fail(w.error().code(), "写入 graph.json 失败: " + w.error().text());
  remember_good(path);
  if (written) *written = WrittenText{digest.size(), digest.value()};
  return graph;
}

// graph.json opened for reading; none when it is missing or cannot be opened.
std::unique_ptr<storage::ReadableFile> open_graph_file(const fs::path& root) {
  const fs::path path = storage::graph_path(root);
  auto opened = storage::disk_at(path).open_read(path);
  return opened ? std::move(*opened) : nullptr;
}

template <class G>
bool graph_file_holds_of(const fs::path& root, const G& g) {
  const auto opened = open_graph_file(root);
  if (!opened) return false;
  storage::ReadableFile& file = *opened;
  const std::uint64_t size = file.size();
  std::uint64_t at = 0;
  std::string bytes;
  auto same = write_graph_text(g, true, [&](std::string_view piece) {
    bytes.clear();
    if (size - at < piece.size() || file.read_at(at, piece.size(), bytes) || bytes != piece) return false;
    at += piece.size();
    return true;
  });
  return same && *same && at == size;
}
}  // namespace

Result<Graph> save_graph(const fs::path& root, Graph graph) { return save_graph_of(root, std::move(graph)); }

Result<CompactGraph> save_graph(const fs::path& root, CompactGraph graph) {
  return save_graph_of(root, std::move(graph));
}

Result<CompactGraph> save_graph(const fs::path& root, CompactGraph graph, WrittenText& written) {
  return save_graph_of(root, std::move(graph), &written);
}

bool graph_file_holds(const fs::path& root, const Graph& g) { return graph_file_holds_of(root, g); }

bool graph_file_holds(const fs::path& root, const CompactGraph& g) { return graph_file_holds_of(root, g); }

bool graph_file_holds(const fs::path& root, const WrittenText& written) {
  const auto opened = open_graph_file(root);
  if (!opened) return false;
  storage::ReadableFile& file = *opened;
  if (file.size() != written.size) return false;
  util::StreamDigest digest;
  std::string bytes;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (digest.size() < written.size) {
    bytes.clear();
    if (file.read_at(digest.size(), kPiece, bytes) || bytes.empty()) return false;
    digest.add(bytes);
  }
  return digest.size() == written.size && digest.value() == written.digest;
}

}  // namespace tesselog::graph
