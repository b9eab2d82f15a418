// A long JSON text written in pieces, never held whole (a large graph, an
// expected-set of a large archive).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tesselog::json {

// `fill` writes the text through the writer and calls its second argument between
// the entries of a long list, which hands what is written so far (about a mebibyte
// at a time) to `sink`; `sink` answers false to stop (its write failed), and so may
// `fill`. Answers whether the whole text went to the sink, or the text of an
// exception the writer threw (a value it cannot write).
using PieceFill = std::function<bool(TextWriter&, const std::function<bool()>& pass_on)>;
std::expected<bool, std::string> write_in_pieces(bool pretty, const PieceFill& fill,
                                                 const std::function<bool(std::string_view)>& sink);

}  // namespace tesselog::json
