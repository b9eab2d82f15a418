/*
 * Streams a TextWriter's text to a sink in pieces: fill writes into one buffer, and each pass_on
 * call hands it to the sink once it holds at least a mebibyte.
 */
#include "util/json_chunks.h"

namespace tesselog::json {

std::expected<bool, std::string> write_in_pieces(bool pretty, const PieceFill& fill,
                                                 const std::function<bool(std::string_view)>& sink) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string out;
  out.reserve(kPiece + 4096);
  const auto pass_on = [&] {
    if (out.size() < kPiece) return true;
    const bool go_on = sink(out);
    out.clear();
    return go_on;
  };
  try {
    TextWriter w(out, pretty);
    if (!fill(w, pass_on)) return false;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // The tail left after fill succeeds goes out last; an empty tail skips the sink and counts as
  // success.
  return out.empty() || sink(out);
}

}  // namespace tesselog::json
