// The graph's JSON text, read and written without a tree in between.
//
// Reading: `read_graph_text` accepts exactly what `json::decode_text<Graph>` accepts
// and answers the same graph, or the same error text. A valid file is validated whole
// by simdjson and decoded straight into the model; only text it refuses, or a form
// the fast decoder does not take (a record given as an array of values, a key given
// twice, a number out of range...), goes through the strict reader, whose messages
// name the line and column. So positions are counted only for a damaged file.
//
// Writing: `graph_text` is byte for byte `json::dump_pretty(graph_to_json(g))`
// (pretty) or `json::dump_compact(graph_to_json(g))` (compact), written in one pass.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/compact.h"
#include "graph/model.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::graph {

Result<Graph> read_graph_text(std::string_view text);
// The same; a string with room past its end is parsed where it is.
Result<Graph> read_graph_text(const std::string& text);

// A node or an edge as the text gives it: views into the parsed text. A node's
// members that its kind does not have are empty.
struct TextNode {
  std::string_view type;  // "record", "goal" or "topic"
  std::string_view id;
  std::string_view date, time, title;  // a record's
  std::string_view name;               // a goal's or a topic's
};
struct TextEdge {
  std::string_view from, to;
};
using GraphViewsUse = std::function<void(std::span<const TextNode>, std::span<const TextEdge>)>;

// Calls `use` with every node and edge of the text while it is parsed (no model in
// between) and answers true; false, without calling it, when the fast decoder
// leaves the text to the strict reader. What it hands over is what
// `read_graph_text` would decode.
bool read_graph_views(const std::string& text, const GraphViewsUse& use);

// Whether a node read from the text keeps the fast answer from being given.
using NodeRefused = bool (*)(std::string_view id, float x, float y);

// The compact answer for a graph.json text, written straight from the parsed text
// (no model in between): byte for byte `graph_reply(*read_graph_text(text))`. None
// when the fast decoder leaves the text to the strict reader, or when `refused`
// holds for a node.
std::optional<json::Json> graph_reply_from_text(const std::string& text, NodeRefused refused);
// The same for the text `read` puts into the string it is given (it answers false
// when there is none: then so is the answer). That string is the parser's own, kept
// between reads as its other buffers are, so a large graph read again lands in
// memory touched already.
std::optional<json::Json> graph_reply_from_read(const std::function<bool(std::string&)>& read, NodeRefused refused);

// Pretty: fails on a non-finite number or invalid UTF-8 with the tree writer's
// message. Compact: never fails (null and U+FFFD in their place).
Result<std::string> graph_text(const Graph& g, bool pretty);
std::string graph_compact_text(const Graph& g);

// The text of `graph_text`, handed to `sink` in order in pieces of about a megabyte,
// so that a large graph's text is never whole in memory. Answers false when `sink`
// answered false (the rest is not written); fails as `graph_text` does (the pieces
// before the fault have been handed over).
Result<bool> write_graph_text(const Graph& g, bool pretty, const std::function<bool(std::string_view)>& sink);
// The same text for the compact form of the graph.
Result<bool> write_graph_text(const CompactGraph& g, bool pretty, const std::function<bool(std::string_view)>& sink);

// The graph as a command's answer (or part of one): its compact text, no tree.
inline json::Json graph_reply(const Graph& g) { return json::raw_json(graph_compact_text(g)); }

// The graph's value written into an answer being built.
void write_graph(json::TextWriter& w, const Graph& g);

}  // namespace tesselog::graph
