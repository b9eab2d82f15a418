#include "graph/compact_read.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "util/text.h"

namespace tesselog::graph {
namespace {

// Thrown where the text is left to the whole-text readers.
struct LeftToWholeText {};

[[noreturn]] void leave() { throw LeftToWholeText{}; }

// A number as the fast decoder tells its kinds apart: a whole number within 64 bits
// (kept signed here: larger ones are left to the whole-text readers) or a double.
struct Number {
  bool whole = false;
  std::int64_t integer = 0;
  double real = 0;
};

// The text's bytes one at a time over its pieces, with JSON's tokens.
class Pieces {
 public:
  explicit Pieces(const TextPieces& next) : next_(next) {}

  // The next byte, or -1 at the end of the text.
  int peek() {
    if (at_ == piece_.size() && !refill()) return -1;
    return static_cast<unsigned char>(piece_[at_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++at_;
    return c;
  }

  void skip_space() {
    for (;;) {
      if (at_ == piece_.size() && !refill()) return;
      const char c = piece_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }
  // The next token is `c`: taken when it is.
  bool take(char c) {
    skip_space();
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) leave();
  }
  bool at_end() {
    skip_space();
    return peek() < 0;
  }

  // A string, its escapes decoded, into `out`; it must be UTF-8.
  void string(std::string& out) {
    expect('"');
    out.clear();
    for (;;) {
      if (at_ == piece_.size() && !refill()) leave();
      const char* p = piece_.data() + at_;
      const char* end = piece_.data() + piece_.size();
      const char* q = p;
      while (q < end && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
      out.append(p, q);
      at_ += static_cast<std::size_t>(q - p);
      if (q == end) continue;
      ++at_;
      if (*q == '"') break;
      if (*q != '\\') leave();  // a control character
      escape(out);
    }
    // An escape decodes to a whole character, never to a continuation byte: the
    // decoded text is UTF-8 exactly when the bytes between the escapes are.
    if (text::utf8_fault(out)) leave();
  }

  // A number with JSON's grammar.
  Number number() {
    skip_space();
    std::string& t = token_;
    t.clear();
    for (int c = peek(); c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
         c = peek()) {
      if (t.size() == 64) leave();
      t.push_back(static_cast<char>(c));
      ++at_;
    }
    std::size_t i = 0;
    const auto digits = [&] {
      const std::size_t from = i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    const std::size_t int_start = i;
    const std::size_t int_digits = digits();
    if (int_digits == 0 || (int_digits > 1 && t[int_start] == '0')) leave();
    bool whole = true;
    if (i < t.size() && t[i] == '.') {
      ++i;
      if (digits() == 0) leave();
      whole = false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (digits() == 0) leave();
      whole = false;
    }
    if (i != t.size()) leave();
    Number n;
    n.whole = whole;
    if (whole) {
      // "-0" and numbers near the 64-bit limits: the whole-text readers decide.
      if (int_digits > 18 || t == "-0") leave();
      const auto r = std::from_chars(t.data(), t.data() + t.size(), n.integer);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) leave();
    } else {
      const auto r = std::from_chars(t.data(), t.data() + t.size(), n.real);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(n.real)) leave();
    }
    return n;
  }

  bool boolean() {
    skip_space();
    const int c = peek();
    if (c == 't') {
      literal("true");
      return true;
    }
    if (c == 'f') {
      literal("false");
      return false;
    }
    leave();
  }

 private:
  bool refill() {
    if (ended_) return false;
    const auto piece = next_();
    if (!piece) leave();
    if (piece->empty()) {
      ended_ = true;
      piece_ = {};
      at_ = 0;
      return false;
    }
    piece_ = *piece;
    at_ = 0;
    return true;
  }

  void literal(std::string_view word) {
    for (const char c : word) {
      if (get() != static_cast<unsigned char>(c)) leave();
    }
  }

  int hex_digit() {
    const int c = get();
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    leave();
  }

  void escape(std::string& out) {
    switch (get()) {
      case '"':
        out.push_back('"');
        return;
      case '\\':
        out.push_back('\\');
        return;
      case '/':
        out.push_back('/');
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        break;
      default:
        leave();
    }
    std::uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) cp = cp << 4 | static_cast<std::uint32_t>(hex_digit());
    if (cp >= 0xD800 && cp <= 0xDFFF) leave();  // surrogates: the whole-text readers decide
    text::append_utf8(out, static_cast<char32_t>(cp));
  }

  const TextPieces& next_;
  std::string_view piece_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::string token_;
};

// A coordinate or a weight, as the fast decoder takes it: any number within the
// 32-bit float range.
float float_from_number(const Number& n) {
  const double d = n.whole ? static_cast<double>(n.integer) : n.real;
  constexpr double kFloatOverflow = 0x1.fffffep127 + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) leave();
  return static_cast<float>(d);
}

// The members of an object, each key once: `member(key)` reads the value after the
// key and answers false for a key it does not know.
template <class Member>
void object(Pieces& in, std::string& key, Member member) {
  in.expect('{');
  if (in.take('}')) return;
  do {
    in.string(key);
    in.expect(':');
    if (!member(std::string_view(key))) leave();
  } while (in.take(','));
  in.expect('}');
}

template <class Element>
void array(Pieces& in, Element element) {
  in.expect('[');
  if (in.take(']')) return;
  do {
    element();
  } while (in.take(','));
  in.expect(']');
}

// Marks a member as seen; a second time leaves the text to the whole-text readers.
void once(bool& seen) {
  if (seen) leave();
  seen = true;
}

class GraphReader {
 public:
  explicit GraphReader(const TextPieces& next) : in_(next) {}

  CompactGraph read() {
    bool version = false, nodes = false, edges = false, layout = false;
    object(in_, key_, [&](std::string_view k) {
      if (k == "version") {
        once(version);
        in_.string(g_.version);
      } else if (k == "nodes") {
        once(nodes);
        array(in_, [&] { node(); });
      } else if (k == "edges") {
        once(edges);
        array(in_, [&] { edge(); });
      } else if (k == "layout") {
        once(layout);
        read_layout();
      } else {
        return false;
      }
      return true;
    });
    if (!nodes || !edges || !in_.at_end()) leave();
    // Lists taken at their size, from lists of blocks let go as they are emptied: a
    // list grown by doubling would hold up to twice its entries.
    move_into(nodes_, g_.nodes);
    move_into(edges_, g_.edges);
    g_.own_ids.shrink_to_fit();
    return std::move(g_);
  }

 private:
  template <class T>
  static void move_into(std::deque<T>& from, std::vector<T>& to) {
    to.reserve(from.size());
    while (!from.empty()) {
      to.push_back(std::move(from.front()));
      from.pop_front();
    }
  }

  void read_layout() {
    bool algorithm = false, timestamp = false;
    g_.layout.algorithm = "simple";
    object(in_, key_, [&](std::string_view k) {
      if (k == "algorithm") {
        once(algorithm);
        in_.string(g_.layout.algorithm);
      } else if (k == "timestamp") {
        once(timestamp);
        in_.string(g_.layout.timestamp);
      } else {
        return false;
      }
      return true;
    });
  }

  void node() {
    enum : unsigned {
      kType = 1,
      kId = 2,
      kDate = 4,
      kTime = 8,
      kTitle = 16,
      kName = 32,
      kProgress = 64,
      kX = 128,
      kY = 256
    };
    unsigned seen = 0;
    const auto mark = [&](unsigned bit) {
      if (seen & bit) leave();
      seen |= bit;
    };
    float x = 0, y = 0;
    Number progress;
    object(in_, key_, [&](std::string_view k) {
      if (k == "type") {
        mark(kType);
        in_.string(type_);
      } else if (k == "id") {
        mark(kId);
        in_.string(id_);
      } else if (k == "date") {
        mark(kDate);
        in_.string(date_);
      } else if (k == "time") {
        mark(kTime);
        in_.string(time_);
      } else if (k == "title") {
        mark(kTitle);
        in_.string(title_);
      } else if (k == "name") {
        mark(kName);
        in_.string(name_);
      } else if (k == "progress") {
        mark(kProgress);
        progress = in_.number();
      } else if (k == "x") {
        mark(kX);
        x = float_from_number(in_.number());
      } else if (k == "y") {
        mark(kY);
        y = float_from_number(in_.number());
      } else {
        return false;
      }
      return true;
    });
    // Exactly the members of its kind (members of another kind, whatever their
    // values, are for the whole-text readers).
    const unsigned place = kX | kY;
    if (type_ == "record" && (seen & ~place) == (kType | kId | kDate | kTime | kTitle)) {
      nodes_.push_back(Node::Record{id_, date_, time_, title_, x, y});
    } else if (type_ == "goal" && (seen & ~(place | kProgress)) == (kType | kId | kName)) {
      std::uint8_t p = 0;
      if (seen & kProgress) {
        if (!progress.whole || progress.integer < 0 || progress.integer > 0xFF) leave();
        p = static_cast<std::uint8_t>(progress.integer);
      }
      nodes_.push_back(Node::Goal{id_, name_, p, x, y});
    } else if (type_ == "topic" && (seen & ~place) == (kType | kId | kName)) {
      nodes_.push_back(Node::Topic{id_, name_, x, y});
    } else {
      leave();
    }
  }

  void edge() {
    bool id = false, from = false, to = false, weight_seen = false, source_seen = false, confirmed_seen = false;
    float weight = 1.0f;
    EdgeSource source = EdgeSource::Llm;
    bool confirmed = false;
    object(in_, key_, [&](std::string_view k) {
      if (k == "id") {
        once(id);
        in_.string(id_);
      } else if (k == "from") {
        once(from);
        in_.string(from_);
      } else if (k == "to") {
        once(to);
        in_.string(to_);
      } else if (k == "weight") {
        once(weight_seen);
        weight = float_from_number(in_.number());
      } else if (k == "source") {
        once(source_seen);
        in_.string(type_);
        if (type_ == "llm") {
          source = EdgeSource::Llm;
        } else if (type_ == "user") {
          source = EdgeSource::User;
        } else {
          leave();
        }
      } else if (k == "confirmed") {
        once(confirmed_seen);
        confirmed = in_.boolean();
      } else {
        return false;
      }
      return true;
    });
    if (!id || !from || !to) leave();
    edges_.push_back(g_.make_edge(id_, from_, to_, weight, source, confirmed));
  }

  Pieces in_;
  CompactGraph g_;
  std::deque<Node> nodes_;
  std::deque<CompactEdge> edges_;
  // Read into again and again: their room is reused.
  std::string key_, type_, id_, date_, time_, title_, name_, from_, to_;
};

}  // namespace

std::optional<CompactGraph> read_compact_pieces(const TextPieces& next) {
  try {
    return GraphReader(next).read();
  } catch (const LeftToWholeText&) {
    return std::nullopt;
  }
}

}  // namespace tesselog::graph
