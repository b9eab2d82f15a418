// `.system/graph.json`: its only reader and writer.
//
// Loading never fails: a missing file is the empty graph; a file that cannot be
// read or parsed is the empty graph plus a warning, and a copy of it is kept once
// ("graph.json.corrupt-<unix secs>" beside it, readable by its owner only) so the
// next save cannot destroy the only copy of a hand-edited or damaged graph. A link
// (or a file with other hard links) in its place is moved to that name instead:
// what it leads to is never copied into the workspace. Saving drops dangling edges, stamps
// `version` and the layout's `timestamp` with the UTC time, and replaces the file
// atomically; a graph holding a non-finite number is refused and the file kept. A
// current file that cannot be read at all (no permission, an I/O error, too large)
// cannot be kept aside, so a save refuses to replace it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "graph/graph_text.h"
#include "graph/model.h"
#include "util/result.h"

namespace tesselog::graph {

// The graph of the workspace, or the empty graph (never fails).
Graph load_graph(const std::filesystem::path& root);

// The same graph in its compact form (`compact_graph(load_graph(root))`, with the
// same warnings and kept copies): a file in the form `save_graph` writes is read in
// pieces straight into it (compact_read.h), any other goes through `load_graph`.
CompactGraph load_compact_graph(const std::filesystem::path& root);

// The graph's compact answer read straight from graph.json, with no model in
// between (`graph_reply_from_text`), or none: the file is missing or cannot be read,
// the fast decoder leaves it to the strict reader, or `refused` holds for a node.
// The caller then loads the graph (`load_graph`), which logs and keeps what it must.
std::optional<json::Json> load_graph_reply(const std::filesystem::path& root, NodeRefused refused);

// The same road for `read_graph_views`: true when `use` was called with the views of
// the file's text; false (the caller loads the graph) as above.
bool load_graph_views(const std::filesystem::path& root, const GraphViewsUse& use);

// Writes the graph and answers it as written, or one of "创建 .system 目录失败: …",
// "序列化 graph.json 失败: …", "写入 graph.json 失败: …" (also when the current file
// can be neither read nor kept aside).
Result<Graph> save_graph(const std::filesystem::path& root, Graph graph);
// The same for the compact form: the same file.
Result<CompactGraph> save_graph(const std::filesystem::path& root, CompactGraph graph);

// The same, telling also what was written: the text's length and digest, which
// `graph_file_holds` can later check the file against without making it again.
struct WrittenText {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
};
Result<CompactGraph> save_graph(const std::filesystem::path& root, CompactGraph graph, WrittenText& written);

// Whether graph.json holds exactly the text `save_graph` writes for `g` (read and
// compared in pieces, never whole): then loading it would answer `g`.
bool graph_file_holds(const std::filesystem::path& root, const Graph& g);
bool graph_file_holds(const std::filesystem::path& root, const CompactGraph& g);
// Whether graph.json holds the text a save wrote, by its length and digest.
bool graph_file_holds(const std::filesystem::path& root, const WrittenText& written);

}  // namespace tesselog::graph
