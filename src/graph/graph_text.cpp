#include "graph/graph_text.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <simdjson.h>

#include "graph/reply_bytes.h"
#include "util/fast_json.h"
#include "util/json_chunks.h"

namespace tesselog::graph {
namespace {

using namespace json::fast;

// The numbers a float field takes, as json::Codec<float> reads them.
float float_of(dom::element e) {
  double d = 0;
  switch (e.type()) {
    case dom::element_type::INT64: d = static_cast<double>(std::int64_t(e)); break;
    case dom::element_type::UINT64: d = static_cast<double>(std::uint64_t(e)); break;
    case dom::element_type::DOUBLE: d = double(e); break;
    default: throw NotFast{};
  }
  constexpr double kFloatOverflow = 0x1.fffffep127 + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) throw NotFast{};
  return static_cast<float>(d);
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
