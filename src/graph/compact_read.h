// graph.json read piece by piece straight into the compact form: neither the whole
// text nor a `Graph` is ever held, only the graph being built and the piece at hand.
//
// The reader takes the form `save_graph` writes and JSON of the same shape (members
// in any order, any whitespace, escaped characters, a missing version or layout).
// Whatever else the text holds (an array for an object, an unknown or repeated key,
// a value of another kind, a number it does not read exactly as the fast decoder
// does, a surrogate escape, text that is not valid JSON or not UTF-8) it leaves to
// the whole-text readers (graph_text.h), which give the verdict: it answers none,
// never an error. So it answers for no text that `read_graph_text` refuses, and
// whenever it answers, it answers `compact_graph(*read_graph_text(text))`.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "graph/compact.h"

namespace tesselog::graph {

// The text's next piece, valid until the next call: empty at the end of the text,
// none when the text cannot be read on.
using TextPieces = std::function<std::optional<std::string_view>()>;

std::optional<CompactGraph> read_compact_pieces(const TextPieces& next);

}  // namespace tesselog::graph
