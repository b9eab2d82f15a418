#include "graph/graph_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <simdjson.h>

#include "graph/reply_bytes.h"
#include "util/fast_json.h"
#include "util/json_chunks.h"
#include "util/text.h"

namespace tesselog::graph {
namespace {

using namespace json::fast;

// A float field's value read as a double, as json::Codec<float> takes it.
float float_in_range(double d) {
  constexpr double kFloatOverflow = 0x1.fffffep127 + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) throw NotFast{};
  return static_cast<float>(d);
}

// The numbers a float field takes, as json::Codec<float> reads them.
float float_of(dom::element e) {
  double d = 0;
  switch (e.type()) {
    case dom::element_type::INT64: d = static_cast<double>(std::int64_t(e)); break;
    case dom::element_type::UINT64: d = static_cast<double>(std::uint64_t(e)); break;
    case dom::element_type::DOUBLE: d = double(e); break;
    default: throw NotFast{};
  }
  return float_in_range(d);
}

std::uint8_t progress_of(dom::element e) {
  std::uint64_t n = 0;
  switch (e.type()) {
    case dom::element_type::INT64: {
      const std::int64_t v = std::int64_t(e);
      if (v < 0) throw NotFast{};
      n = static_cast<std::uint64_t>(v);
      break;
    }
    case dom::element_type::UINT64: n = std::uint64_t(e); break;
    default: throw NotFast{};
  }
  if (n > 0xFF) throw NotFast{};
  return static_cast<std::uint8_t>(n);
}

EdgeSource source_of(dom::element e) {
  std::string_view name;
  if (e.is_object()) {
    dom::object o = e.get_object().value_unsafe();
    if (o.size() != 1) throw NotFast{};
    auto [k, payload] = *o.begin();
    if (!payload.is_null()) throw NotFast{};
    name = k;
  } else if (e.get_string().get(name)) {
    throw NotFast{};
  }
  if (name == "llm") return EdgeSource::Llm;
  if (name == "user") return EdgeSource::User;
  throw NotFast{};
}

// An object's members, or an array's values in field order (at least `min`).
template <std::size_t N>
Members<N> fields(dom::element e, const std::array<std::string_view, N>& names, std::size_t min) {
  if (e.is_object()) return members(e.get_object().value_unsafe(), names);
  if (!e.is_array()) throw NotFast{};
  dom::array a = e.get_array().value_unsafe();
  const std::size_t n = a.size();
  if (n > N || n < min) throw NotFast{};
  Members<N> out;
  std::size_t i = 0;
  for (dom::element v : a) out.set(i++, v);
  return out;
}

// (Inlined, so that `read` is called directly: they run for every member of a large graph.)
template <class T, class Read>
[[gnu::always_inline]] inline T req(const std::optional<dom::element>& e, Read read) {
  if (!e) throw NotFast{};
  return read(*e);
}

template <class T, class Read>
[[gnu::always_inline]] inline T defaulted(const std::optional<dom::element>& e, T fallback, Read read) {
  return e ? read(*e) : fallback;
}

constexpr std::array<std::string_view, 9> kNodeKeys = {"type", "id", "date", "time", "title",
                                                       "name", "progress", "x", "y"};
enum NodeKey { kType, kId, kDate, kTime, kTitle, kName, kProgress, kX, kY };

// A node as the text gives it (views into the parsed text), checked as the strict
// reader checks it.
TextNode node_view(dom::element e, float& x, float& y, std::uint8_t& progress) {
  if (!e.is_object()) throw NotFast{};
  const auto f = members(e.get_object().value_unsafe(), kNodeKeys);
  TextNode n;
  n.type = req<std::string_view>(f[kType], view_of);
  x = defaulted(f[kX], 0.0f, float_of);
  y = defaulted(f[kY], 0.0f, float_of);
  progress = 0;
  if (n.type == "record") {
    n.id = req<std::string_view>(f[kId], view_of);
    n.date = req<std::string_view>(f[kDate], view_of);
    n.time = req<std::string_view>(f[kTime], view_of);
    n.title = req<std::string_view>(f[kTitle], view_of);
  } else if (n.type == "goal" || n.type == "topic") {
    n.id = req<std::string_view>(f[kId], view_of);
    n.name = req<std::string_view>(f[kName], view_of);
    if (n.type == "goal") progress = defaulted<std::uint8_t>(f[kProgress], 0, progress_of);
  } else {
    throw NotFast{};
  }
  return n;
}

Node node_of(dom::element e) {
  float x = 0, y = 0;
  std::uint8_t progress = 0;
  const TextNode n = node_view(e, x, y, progress);
  const auto text = [](std::string_view s) { return std::string(s); };
  if (n.type == "record") return Node::Record{text(n.id), text(n.date), text(n.time), text(n.title), x, y};
  if (n.type == "goal") return Node::Goal{text(n.id), text(n.name), progress, x, y};
  return Node::Topic{text(n.id), text(n.name), x, y};
}

constexpr std::array<std::string_view, 6> kEdgeKeys = {"id", "from", "to", "weight", "source", "confirmed"};

struct EdgeView {
  std::string_view id, from, to;
  float weight = 1.0f;
  EdgeSource source = EdgeSource::Llm;
  bool confirmed = false;
};

EdgeView edge_view(dom::element e) {
  const auto f = fields(e, kEdgeKeys, 3);
  return EdgeView{req<std::string_view>(f[0], view_of),
                  req<std::string_view>(f[1], view_of),
                  req<std::string_view>(f[2], view_of),
                  defaulted(f[3], 1.0f, float_of),
                  defaulted(f[4], EdgeSource::Llm, source_of),
                  defaulted(f[5], false, bool_of)};
}

Edge edge_of(dom::element e) {
  const EdgeView v = edge_view(e);
  return Edge{std::string(v.id), std::string(v.from), std::string(v.to), v.weight, v.source, v.confirmed};
}

constexpr std::array<std::string_view, 2> kLayoutKeys = {"algorithm", "timestamp"};

// The whole graph's members; no layout at all is an empty one, a layout without its
// members has the defaults.
struct GraphView {
  std::string_view version;
  dom::array nodes, edges;
  std::string_view algorithm, timestamp;
};

// A parser for graph.json, and a buffer for the text it parses. One is kept between
// reads: its buffers (the tape, the strings, the structural indexes, the text read
// into its own; about three times the text of the largest graph read) are then in
// memory already, where filling fresh memory is most of what reading a large graph
// costs. A read while that one is busy gets a parser of its own.
class GraphParser {
 public:
  GraphParser() : lock_(kept_mutex(), std::try_to_lock) {
    if (!lock_.owns_lock()) own_.emplace();
  }
  // The text's buffer goes with the parser's: once the parser has let its own go for
  // a far smaller text, so does the text.
  ~GraphParser() {
    std::string& t = text();
    if (!json::fast::keeps_buffers(t.capacity(), std::min(t.capacity(), get().capacity()))) std::string().swap(t);
  }
  GraphParser(const GraphParser&) = delete;
  GraphParser& operator=(const GraphParser&) = delete;
  dom::parser& get() { return buffers().parser; }
  std::string& text() { return buffers().text; }

 private:
  struct Buffers {
    dom::parser parser;
    std::string text;
  };
  Buffers& buffers() { return own_ ? *own_ : kept(); }
  static std::mutex& kept_mutex() {
    static std::mutex m;
    return m;
  }
  static Buffers& kept() {
    static Buffers b;
    return b;
  }
  std::unique_lock<std::mutex> lock_;
  std::optional<Buffers> own_;
};

// The document's root, validated whole, or none when the text is left to the strict
// reader. `padded`: the text may be read up to SIMDJSON_PADDING bytes past its end
// (so it is not copied first).
std::optional<dom::element> parse_whole(dom::parser& parser, std::string_view text, bool padded) {
  // simdjson stops at a NUL byte where the strict reader may not: leave such text to it.
  if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;
  // The same depth limit as the strict reader (a document nested deeper is refused).
  if (!json::fast::allocate(parser, text.size(), json::kMaxDepth)) return std::nullopt;
  dom::element root;
  if (parser.parse(text.data(), text.size(), !padded).get(root)) return std::nullopt;
  return root;
}

bool padded(const std::string& text) { return text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING; }

constexpr std::array<std::string_view, 4> kGraphKeys = {"version", "nodes", "edges", "layout"};

GraphView graph_view(dom::element root) {
  const auto f = fields(root, kGraphKeys, 3);
  GraphView g;
  g.version = defaulted<std::string_view>(f[0], "", view_of);
  if (!f[1] || f[1]->get_array().get(g.nodes)) throw NotFast{};
  if (!f[2] || f[2]->get_array().get(g.edges)) throw NotFast{};
  if (f[3]) {
    const auto l = fields(*f[3], kLayoutKeys, 0);
    g.algorithm = defaulted<std::string_view>(l[0], "simple", view_of);
    g.timestamp = defaulted<std::string_view>(l[1], "", view_of);
  }
  return g;
}

std::optional<Graph> read_fast(std::string_view text, bool padded) {
  GraphParser parser;
  const auto parsed = parse_whole(parser.get(), text, padded);
  if (!parsed) return std::nullopt;
  try {
    const GraphView v = graph_view(*parsed);
    Graph g;
    g.version = v.version;
    g.nodes.reserve(v.nodes.size());
    for (dom::element n : v.nodes) g.nodes.push_back(node_of(n));
    g.edges.reserve(v.edges.size());
    for (dom::element e : v.edges) g.edges.push_back(edge_of(e));
    g.layout = Layout{std::string(v.algorithm), std::string(v.timestamp)};
    return g;
  } catch (const NotFast&) {
    return std::nullopt;
  }
}

void write_node(json::TextWriter& w, const Node& n) {
  w.begin_object();
  w.field("type", n.type_name());
  if (auto r = n.as<Node::Record>()) {
    w.field("id", r->id);
    w.field("date", r->date);
    w.field("time", r->time);
    w.field("title", r->title);
  } else if (auto g = n.as<Node::Goal>()) {
    w.field("id", g->id);
    w.field("name", g->name);
    w.field_unsigned("progress", g->progress);
  } else if (auto t = n.as<Node::Topic>()) {
    w.field("id", t->id);
    w.field("name", t->name);
  }
  w.key("x");
  w.number_f32(n.x());
  w.key("y");
  w.number_f32(n.y());
  w.end_object();
}

void write_edge(json::TextWriter& w, std::string_view id, std::string_view from, std::string_view to, float weight,
                EdgeSource source, bool confirmed) {
  w.begin_object();
  w.field("id", id);
  w.field("from", from);
  w.field("to", to);
  w.key("weight");
  w.number_f32(weight);
  w.field("source", edge_source_name(source));
  w.key("confirmed");
  w.boolean(confirmed);
  w.end_object();
}

void write_edge(json::TextWriter& w, const Edge& e) { write_edge(w, e.id, e.from, e.to, e.weight, e.source, e.confirmed); }

// ---- the compact answer straight from the parsed text ----
// Accepts exactly what `read_fast` accepts (the same field rules, the same refusals)
// and writes what `graph_compact_text` writes for the graph it would decode.

void reply_node(ReplyBytes& out, dom::element e, NodeRefused refused) {
  float x = 0, y = 0;
  std::uint8_t progress = 0;
  const TextNode n = node_view(e, x, y, progress);
  if (refused(n.id, x, y)) throw NotFast{};
  if (n.type == "record") {
    out.member_utf8(R"({"type":"record","id":)", n.id);
    out.member_utf8(R"(,"date":)", n.date);
    out.member_utf8(R"(,"time":)", n.time);
    out.member_utf8(R"(,"title":)", n.title);
  } else if (n.type == "goal") {
    out.member_utf8(R"({"type":"goal","id":)", n.id);
    out.member_utf8(R"(,"name":)", n.name);
    out.lit(R"(,"progress":)");
    out.unsigned_number(progress);
  } else {
    out.member_utf8(R"({"type":"topic","id":)", n.id);
    out.member_utf8(R"(,"name":)", n.name);
  }
  out.lit(R"(,"x":)");
  out.number_f32(x);
  out.lit(R"(,"y":)");
  out.number_f32(y);
  out.ch('}');
}

void reply_edge(ReplyBytes& out, dom::element e) {
  const EdgeView v = edge_view(e);
  out.member_utf8(R"({"id":)", v.id);
  out.member_utf8(R"(,"from":)", v.from);
  out.member_utf8(R"(,"to":)", v.to);
  out.lit(R"(,"weight":)");
  out.number_f32(v.weight);
  out.lit(v.source == EdgeSource::User ? R"(,"source":"user","confirmed":)" : R"(,"source":"llm","confirmed":)");
  out.lit(v.confirmed ? "true}" : "false}");
}

void write_reply(ReplyBytes& out, dom::element root, NodeRefused refused) {
  const GraphView g = graph_view(root);
  out.member_utf8(R"({"version":)", g.version);
  out.lit(R"(,"nodes":[)");
  bool first = true;
  for (dom::element n : g.nodes) {
    if (!first) out.ch(',');
    first = false;
    reply_node(out, n, refused);
  }
  out.lit(R"(],"edges":[)");
  first = true;
  for (dom::element e : g.edges) {
    if (!first) out.ch(',');
    first = false;
    reply_edge(out, e);
  }
  out.member_utf8(R"(],"layout":{"algorithm":)", g.algorithm);
  out.member_utf8(R"(,"timestamp":)", g.timestamp);
  out.lit("}}");
}

// ---- the compact answer from a walk over the text's tokens ----
// Only the writers' own form: every member there, in the writers' order, each value
// of the kind and spelling the writer gives it (a float with its fraction), nothing
// else. simdjson's stage 1 validates the text (UTF-8, strings closed, no control
// byte in one) and finds its tokens; the walk then takes them in order where they
// lie, without the parsed document's tape: a string without an escape is copied as
// it stands between its quotes (it is what the answer's writer writes). Anything
// else throws NotFast and the text goes to the whole-document parse above: the walk
// answers only where that parse answers, with the same bytes.

// A node whose `refused` holds: no answer (the parse above refuses it too).
struct Refused {};

bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

struct WalkedString {
  std::string_view value;
  std::string_view quoted;  // its text in the file, with its quotes, when that is the answer's form
};

class Tokens {
 public:
  Tokens(std::string_view text, const std::uint32_t* at, std::size_t n) : text_(text), at_(at), end_(at + n) {}

  void expect(char c) {
    if (at_ == end_ || text_[*at_] != c) throw NotFast{};
    ++at_;
  }
  // Whether the next token is `c` (then taken).
  bool next_is(char c) {
    if (at_ == end_ || text_[*at_] != c) return false;
    ++at_;
    return true;
  }
  // `"key":` with the key as the writer writes it (no escape). (Inlined: the key's
  // length is then known where it is compared.)
  [[gnu::always_inline]] void key(std::string_view quoted_key) {
    // Most often the colon right after the key: both tokens at once.
    if (end_ - at_ >= 2 && text_.size() - at_[0] > quoted_key.size() && at_[1] == at_[0] + quoted_key.size() &&
        std::memcmp(text_.data() + at_[0], quoted_key.data(), quoted_key.size()) == 0 && text_[at_[1]] == ':') {
      at_ += 2;
      return;
    }
    if (scalar() != quoted_key) throw NotFast{};
    expect(':');
  }
  WalkedString string() {
    const std::string_view s = scalar();
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') throw NotFast{};
    const std::string_view inner = s.substr(1, s.size() - 2);
    // No backslash between the quotes: no quote is escaped, so none is between
    // them (the token ends where the string does) and the string is that text. Stage
    // 1 refused a control byte in a string and found the whole text UTF-8, so the
    // answer's writer writes it as it stands.
    if (!has_backslash(inner)) return {inner, s};
    // Escapes: the string unescaped (the answer's writer escapes it again).
    std::string& into = unescaped_[next_unescaped_++ % unescaped_.size()];
    if (!unescape(inner, into)) throw NotFast{};
    return {into, {}};
  }
  // A float as the writers spell one (JSON's grammar, with a fraction or an
  // exponent); an integer's text is left to the parse above.
  float number_f32() {
    const std::string_view s = scalar();
    if (const auto exact = plain_decimal(s)) return float_in_range(*exact);
    if (s.size() > kLongestNumber || !json_number(s, true)) throw NotFast{};
    double d = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size()) throw NotFast{};
    return float_in_range(d);
  }
  // 0 to 255, as the writers spell it.
  std::uint8_t progress() {
    const std::string_view s = scalar();
    if (s.empty() || s.size() > 3 || !json_number(s, false)) throw NotFast{};
    unsigned n = 0;
    for (const char c : s) n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 0xFF) throw NotFast{};
    return static_cast<std::uint8_t>(n);
  }
  bool boolean() {
    const std::string_view s = scalar();
    if (s == "true") return true;
    if (s == "false") return false;
    throw NotFast{};
  }
  bool at_end() const { return at_ == end_; }

 private:
  static constexpr std::size_t kLongestNumber = 40;

  // The next token: a scalar's text, up to the next token, without the spaces after it.
  std::string_view scalar() {
    if (at_ == end_) throw NotFast{};
    const std::size_t from = *at_++;
    std::size_t to = at_ == end_ ? text_.size() : *at_;
    if (to <= from || to > text_.size()) throw NotFast{};
    while (to > from + 1 && json_space(text_[to - 1])) --to;
    return text_.substr(from, to - from);
  }
  // The writers' usual spelling, `-?digits.digits` (JSON's: no leading zero before
  // more digits) with at most 15 digits, read in one pass: its digits as an integer
  // divided by the power of ten, both exact as doubles, so the quotient is the
  // correctly rounded value (as from_chars and simdjson read it). None for any other
  // spelling.
  static std::optional<double> plain_decimal(std::string_view s) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = !s.empty() && s.front() == '-';
    std::size_t i = negative ? 1 : 0;
    const std::size_t first = i;
    std::uint64_t digits = 0;
    const auto take = [&] {
      const std::size_t from = i;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits = digits * 10 + static_cast<unsigned>(s[i] - '0');
      return i - from;
    };
    const std::size_t whole = take();
    if (whole == 0 || (whole > 1 && s[first] == '0') || i == s.size() || s[i] != '.') return std::nullopt;
    ++i;
    const std::size_t fraction = take();
    if (fraction == 0 || i != s.size() || whole + fraction > 15) return std::nullopt;
    const double d = static_cast<double>(digits) / kTens[fraction];
    return negative ? -d : d;
  }
  // Whether `s` (within the text, whose room past its end may be read) holds a
  // backslash: eight bytes at a time, the last ones as a word ending with `s` or, for
  // a string of fewer, as the word beginning with it with the bytes past it masked.
  static bool has_backslash(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // The high bit of each backslash byte (exact below the lowest one, and that is
    // all that is asked: whether there is one).
    const auto backslashes = [](std::uint64_t w) {
      w ^= '\\' * kOnes;
      return (w - kOnes) & ~w & kHighs;
    };
    std::uint64_t w;
    if (s.size() < 8) {
      std::memcpy(&w, s.data(), 8);
      return (backslashes(w) & ((std::uint64_t{1} << (8 * s.size())) - 1)) != 0;
    }
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::memcpy(&w, s.data() + i, 8);
      if (backslashes(w)) return true;
    }
    if (i == s.size()) return false;
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    return backslashes(w) != 0;
  }
  // JSON's number grammar; with `fraction`, one with a fraction or an exponent only,
  // else an unsigned integer only.
  static bool json_number(std::string_view s, bool fraction) {
    std::size_t i = 0;
    const auto digits = [&] {
      const std::size_t from = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      return i - from;
    };
    if (fraction && i < s.size() && s[i] == '-') ++i;
    const std::size_t first = i;
    const std::size_t whole = digits();
    if (whole == 0 || (whole > 1 && s[first] == '0')) return false;
    if (!fraction) return i == s.size();
    bool shaped = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (digits() == 0) return false;
      shaped = true;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (digits() == 0) return false;
      shaped = true;
    }
    return shaped && i == s.size();
  }

  // A string's text between its quotes (its end: the last quote), unescaped as
  // simdjson unescapes it; false for an escape it may refuse (a surrogate not in a
  // pair, anything else), and for a quote not escaped.
  static bool unescape(std::string_view s, std::string& out) {
    out.clear();
    const auto hex4 = [&](std::size_t at, std::uint32_t& v) {
      if (at + 4 > s.size()) return false;
      v = 0;
      for (std::size_t k = at; k < at + 4; ++k) {
        const char c = s[k];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      return true;
    };
    for (std::size_t i = 0; i < s.size();) {
      const char c = s[i];
      if (c == '"') return false;
      if (c != '\\') {
        out.push_back(c);
        ++i;
        continue;
      }
      if (++i == s.size()) return false;
      const char e = s[i++];
      switch (e) {
        case '"': out.push_back('"'); continue;
        case '\\': out.push_back('\\'); continue;
        case '/': out.push_back('/'); continue;
        case 'b': out.push_back('\b'); continue;
        case 'f': out.push_back('\f'); continue;
        case 'n': out.push_back('\n'); continue;
        case 'r': out.push_back('\r'); continue;
        case 't': out.push_back('\t'); continue;
        case 'u': break;
        default: return false;
      }
      std::uint32_t cp = 0;
      if (!hex4(i, cp)) return false;
      i += 4;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        std::uint32_t low = 0;
        if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || !hex4(i + 2, low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      text::append_utf8(out, static_cast<char32_t>(cp));
    }
    return true;
  }

  std::string_view text_;
  const std::uint32_t* at_;
  const std::uint32_t* end_;
  // Unescaped strings, each kept until the seventh after it (an object's strings
  // are written after all of them are read; none has more than five).
  std::array<std::string, 8> unescaped_;
  std::size_t next_unescaped_ = 0;
};

void put(ReplyBytes& out, std::string_view key_text, const WalkedString& s) {
  if (!s.quoted.empty()) {
    out.lit(key_text);
    out.lit(s.quoted);
  } else {
    out.member_utf8(key_text, s.value);
  }
}

void walk_node(ReplyBytes& out, Tokens& t, NodeRefused refused) {
  t.expect('{');
  t.key(R"("type")");
  const WalkedString type = t.string();
  t.expect(',');
  t.key(R"("id")");
  const WalkedString id = t.string();
  t.expect(',');
  const bool record = type.value == "record";
  const bool goal = type.value == "goal";
  if (!record && !goal && type.value != "topic") throw NotFast{};
  // A record's date, time and title, or a goal's or topic's name (and a goal's progress).
  WalkedString texts[3];
  const std::string_view record_keys[] = {R"("date")", R"("time")", R"("title")"};
  const std::size_t count = record ? 3 : 1;
  for (std::size_t k = 0; k < count; ++k) {
    t.key(record ? record_keys[k] : R"("name")");
    texts[k] = t.string();
    t.expect(',');
  }
  std::uint8_t progress = 0;
  if (goal) {
    t.key(R"("progress")");
    progress = t.progress();
    t.expect(',');
  }
  t.key(R"("x")");
  const float x = t.number_f32();
  t.expect(',');
  t.key(R"("y")");
  const float y = t.number_f32();
  t.expect('}');
  if (refused(id.value, x, y)) throw Refused{};
  if (record) {
    put(out, R"({"type":"record","id":)", id);
    put(out, R"(,"date":)", texts[0]);
    put(out, R"(,"time":)", texts[1]);
    put(out, R"(,"title":)", texts[2]);
  } else {
    put(out, goal ? R"({"type":"goal","id":)" : R"({"type":"topic","id":)", id);
    put(out, R"(,"name":)", texts[0]);
    if (goal) {
      out.lit(R"(,"progress":)");
      out.unsigned_number(progress);
    }
  }
  out.lit(R"(,"x":)");
  out.number_f32(x);
  out.lit(R"(,"y":)");
  out.number_f32(y);
  out.ch('}');
}

void walk_edge(ReplyBytes& out, Tokens& t) {
  t.expect('{');
  t.key(R"("id")");
  const WalkedString id = t.string();
  t.expect(',');
  t.key(R"("from")");
  const WalkedString from = t.string();
  t.expect(',');
  t.key(R"("to")");
  const WalkedString to = t.string();
  t.expect(',');
  t.key(R"("weight")");
  const float weight = t.number_f32();
  t.expect(',');
  t.key(R"("source")");
  const std::string_view source = t.string().value;
  if (source != "llm" && source != "user") throw NotFast{};
  t.expect(',');
  t.key(R"("confirmed")");
  const bool confirmed = t.boolean();
  t.expect('}');
  put(out, R"({"id":)", id);
  put(out, R"(,"from":)", from);
  put(out, R"(,"to":)", to);
  out.lit(R"(,"weight":)");
  out.number_f32(weight);
  out.lit(source == "user" ? R"(,"source":"user","confirmed":)" : R"(,"source":"llm","confirmed":)");
  out.lit(confirmed ? "true}" : "false}");
}

// `[` items `]`, each written by `each`, with commas between.
template <class Each>
void walk_array(ReplyBytes& out, Tokens& t, Each each) {
  t.expect('[');
  if (t.next_is(']')) return;
  each();
  while (!t.next_is(']')) {
    t.expect(',');
    out.ch(',');
    each();
  }
}

// The answer (false: a node is refused); throws NotFast for text left to the parse
// above. `parser` is ready for the text (`json::fast::allocate`).
bool walk_reply(ReplyBytes& out, dom::parser& parser, std::string_view text, NodeRefused refused) {
  auto& stage1 = *parser.implementation;
  if (stage1.stage1(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), simdjson::stage1_mode::regular)) {
    throw NotFast{};
  }
  Tokens t(text, stage1.structural_indexes.get(), stage1.n_structural_indexes);
  t.expect('{');
  t.key(R"("version")");
  put(out, R"({"version":)", t.string());
  t.expect(',');
  t.key(R"("nodes")");
  out.lit(R"(,"nodes":[)");
  try {
    walk_array(out, t, [&] { walk_node(out, t, refused); });
  } catch (const Refused&) {
    return false;
  }
  t.expect(',');
  t.key(R"("edges")");
  out.lit(R"(],"edges":[)");
  walk_array(out, t, [&] { walk_edge(out, t); });
  t.expect(',');
  t.key(R"("layout")");
  t.expect('{');
  t.key(R"("algorithm")");
  put(out, R"(],"layout":{"algorithm":)", t.string());
  t.expect(',');
  t.key(R"("timestamp")");
  put(out, R"(,"timestamp":)", t.string());
  t.expect('}');
  t.expect('}');
  if (!t.at_end()) throw NotFast{};
  out.lit("}}");
  return true;
}

}  // namespace

Result<Graph> read_graph_text(std::string_view text) {
  if (auto g = read_fast(text, false)) return std::move(*g);
  return json::decode_text<Graph>(text);
}

Result<Graph> read_graph_text(const std::string& text) {
  if (auto g = read_fast(text, padded(text))) return std::move(*g);
  return json::decode_text<Graph>(text);
}

bool read_graph_views(const std::string& text, const GraphViewsUse& use) {
  GraphParser parser;
  const auto parsed = parse_whole(parser.get(), text, padded(text));
  if (!parsed) return false;
  std::vector<TextNode> nodes;
  std::vector<TextEdge> edges;
  try {
    const GraphView g = graph_view(*parsed);
    nodes.reserve(g.nodes.size());
    float x = 0, y = 0;
    std::uint8_t progress = 0;
    for (dom::element n : g.nodes) nodes.push_back(node_view(n, x, y, progress));
    edges.reserve(g.edges.size());
    for (dom::element e : g.edges) {
      const EdgeView v = edge_view(e);
      edges.push_back({v.from, v.to});
    }
  } catch (const NotFast&) {
    return false;
  }
  use(nodes, edges);
  return true;
}

namespace {
std::optional<json::Json> reply_of(GraphParser& parser, const std::string& text, NodeRefused refused) {
  // The writers' form, walked; any other text, parsed whole. (A NUL byte, which the
  // parse above leaves to the strict reader, is in no token the walk takes: in a
  // string stage 1 refuses it, elsewhere it is a token of its own or ends a number's.)
  if (padded(text) && json::fast::allocate(parser.get(), text.size(), json::kMaxDepth)) {
    try {
      ReplyBytes out(text.size());
      if (!walk_reply(out, parser.get(), text, refused)) return std::nullopt;
      return std::move(out).take();
    } catch (const NotFast&) {
    }
  }
  const auto parsed = parse_whole(parser.get(), text, padded(text));
  if (!parsed) return std::nullopt;
  try {
    ReplyBytes out(text.size());
    write_reply(out, *parsed, refused);
    return std::move(out).take();
  } catch (const NotFast&) {
    return std::nullopt;
  }
}
}  // namespace

std::optional<json::Json> graph_reply_from_text(const std::string& text, NodeRefused refused) {
  GraphParser parser;
  return reply_of(parser, text, refused);
}

std::optional<json::Json> graph_reply_from_read(const std::function<bool(std::string&)>& read, NodeRefused refused) {
  GraphParser parser;
  std::string& text = parser.text();
  if (!read(text)) return std::nullopt;
  return reply_of(parser, text, refused);
}

namespace {
// The graph's value; `between` is called after each node and edge and stops the
// writing when it answers false (then false is answered).
void write_edges(json::TextWriter& w, const Graph& g, const std::function<bool()>& between, bool& stopped) {
  for (const auto& e : g.edges) {
    write_edge(w, e);
    if (!between()) {
      stopped = true;
      return;
    }
  }
}

void write_edges(json::TextWriter& w, const CompactGraph& g, const std::function<bool()>& between, bool& stopped) {
  std::string id;
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    const CompactEdge& e = g.edges[i];
    write_edge(w, g.edge_id(i, id), g.from(i), g.to(i), e.weight, e.source, e.confirmed);
    if (!between()) {
      stopped = true;
      return;
    }
  }
}

template <class G>
bool write_graph_parts(json::TextWriter& w, const G& g, const std::function<bool()>& between) {
  w.begin_object();
  w.field("version", g.version);
  w.key("nodes");
  w.begin_array();
  for (const auto& n : g.nodes) {
    write_node(w, n);
    if (!between()) return false;
  }
  w.end_array();
  w.key("edges");
  w.begin_array();
  bool stopped = false;
  write_edges(w, g, between, stopped);
  if (stopped) return false;
  w.end_array();
  w.key("layout");
  w.begin_object();
  w.field("algorithm", g.layout.algorithm);
  w.field("timestamp", g.layout.timestamp);
  w.end_object();
  w.end_object();
  return true;
}
}  // namespace

void write_graph(json::TextWriter& w, const Graph& g) {
  write_graph_parts(w, g, [] { return true; });
}

Result<std::string> graph_text(const Graph& g, bool pretty) {
  std::string out;
  // About 150 bytes per pretty node or edge; one growth at most for most graphs.
  out.reserve(64 + (g.nodes.size() + g.edges.size()) * (pretty ? 160 : 110));
  try {
    json::TextWriter w(out, pretty);
    write_graph(w, g);
  } catch (const std::exception& e) {
    return fail(ErrorCode::InvalidArgument, e.what());
  }
  return out;
}

std::string graph_compact_text(const Graph& g) { return graph_text(g, false).value_or(std::string()); }

namespace {
template <class G>
Result<bool> write_text_of(const G& g, bool pretty, const std::function<bool(std::string_view)>& sink) {
  auto written = json::write_in_pieces(
      pretty, [&](json::TextWriter& w, const std::function<bool()>& pass_on) { return write_graph_parts(w, g, pass_on); },
      sink);
  if (!written) return fail(ErrorCode::InvalidArgument, written.error());
  return *written;
}
}  // namespace

Result<bool> write_graph_text(const Graph& g, bool pretty, const std::function<bool(std::string_view)>& sink) {
  return write_text_of(g, pretty, sink);
}

Result<bool> write_graph_text(const CompactGraph& g, bool pretty, const std::function<bool(std::string_view)>& sink) {
  return write_text_of(g, pretty, sink);
}

}  // namespace tesselog::graph
