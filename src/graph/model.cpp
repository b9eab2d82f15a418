/*
 * Carries out the graph model declared alongside: node accessors dispatch over the node variant,
 * and two writers turn a graph into JSON, one as json::Json and one as nlohmann::json for the
 * debug bridge. Identifier builders (slugify, topic_node_id, record_node_id) feed the find-or-add
 * helpers, which look a node up by id with find_node and place a new one with node_position from
 * the current node count. Edges are matched first by id, then by their (from, to) pair, both in
 * upsert_edge and when repoint_node moves edges off a node. The Codec readers decode nodes, edges,
 * layout and graph through Fields, throwing on bad input.
 */
#include "graph/model.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "journal/parse.h"
#include "util/code_point_ranges.h"
#include "util/text.h"
#include "util/names.h"

namespace tesselog::graph {

std::string_view edge_source_name(EdgeSource s) { return s == EdgeSource::User ? "user" : "llm"; }

// Every alternative has id, x and y members, so one generic lambda serves all three.
const std::string& Node::id() const {
  return std::visit([](const auto& n) -> const std::string& { return n.id; }, value);
}
float Node::x() const {
  return std::visit([](const auto& n) { return n.x; }, value);
}
float Node::y() const {
  return std::visit([](const auto& n) { return n.y; }, value);
}
void Node::set_position(float nx, float ny) {
  std::visit(
      [&](auto& n) {
        n.x = nx;
        n.y = ny;
      },
      value);
}
std::string_view Node::type_name() const {
  // The indices follow the order of the variant's alternatives (Record, Goal, Topic); reordering
  // that list would mislabel nodes here.
  switch (value.index()) {
    case 0: return "record";
    case 1: return "goal";
    default: return "topic";
  }
}

// ---- JSON out ----

json::Json node_to_json(const Node& n) {
  using json::f32_value;
  json::Json j = json::Json::object();
  j["type"] = n.type_name();
  // Keys go in field order: type first, then the variant's own fields, then x and y.
  if (auto r = n.as<Node::Record>()) {
    j["id"] = r->id;
    j["date"] = r->date;
    j["time"] = r->time;
    j["title"] = r->title;
  } else if (auto g = n.as<Node::Goal>()) {
    j["id"] = g->id;
    j["name"] = g->name;
    j["progress"] = g->progress;
  } else if (auto t = n.as<Node::Topic>()) {
    j["id"] = t->id;
    j["name"] = t->name;
  }
  j["x"] = f32_value(n.x());
  j["y"] = f32_value(n.y());
  return j;
}

json::Json edge_to_json(const Edge& e) {
  json::Json j = json::Json::object();
  j["id"] = e.id;
  j["from"] = e.from;
  j["to"] = e.to;
  j["weight"] = json::f32_value(e.weight);
  j["source"] = edge_source_name(e.source);
  j["confirmed"] = e.confirmed;
  return j;
}

json::Json graph_to_json(const Graph& g) {
  json::Json nodes = json::Json::array();
  for (const auto& n : g.nodes) nodes.push_back(node_to_json(n));
  json::Json edges = json::Json::array();
  for (const auto& e : g.edges) edges.push_back(edge_to_json(e));
  json::Json j = json::Json::object();
  j["version"] = g.version;
  j["nodes"] = std::move(nodes);
  j["edges"] = std::move(edges);
  j["layout"] = json::Json{{"algorithm", g.layout.algorithm}, {"timestamp", g.layout.timestamp}};
  return j;
}

namespace {
nlohmann::json widened(float f) {
  // Widening a float to double keeps its exact value; NaN and infinities become null.
  if (!std::isfinite(f)) return nullptr;
  return static_cast<double>(f);
}

// The same tree with every object's keys in byte order (nlohmann::json keeps a
// std::map) and floats widened from their 32-bit values.
nlohmann::json node_value(const Node& n) {
  nlohmann::json j = nlohmann::json::object();
  j["type"] = n.type_name();
  // Insertion order does not matter here, since the object sorts its keys anyway.
  j["id"] = n.id();
  if (auto r = n.as<Node::Record>()) {
    j["date"] = r->date;
    j["time"] = r->time;
    j["title"] = r->title;
  } else if (auto g = n.as<Node::Goal>()) {
    j["name"] = g->name;
    j["progress"] = g->progress;
  } else if (auto t = n.as<Node::Topic>()) {
    j["name"] = t->name;
  }
  j["x"] = widened(n.x());
  j["y"] = widened(n.y());
  return j;
}
}  // namespace

nlohmann::json graph_to_json_value(const Graph& g) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const auto& n : g.nodes) nodes.push_back(node_value(n));
  nlohmann::json edges = nlohmann::json::array();
  for (const auto& e : g.edges) {
    edges.push_back({{"id", e.id},
                     {"from", e.from},
                     {"to", e.to},
                     {"weight", widened(e.weight)},
                     {"source", edge_source_name(e.source)},
                     {"confirmed", e.confirmed}});
  }
  nlohmann::json j = nlohmann::json::object();
  j["version"] = g.version;
  j["nodes"] = std::move(nodes);
  j["edges"] = std::move(edges);
  j["layout"] = {{"algorithm", g.layout.algorithm}, {"timestamp", g.layout.timestamp}};
  return j;
}

Result<EdgeSource> edge_source_from_value(const json::Json& v) { return json::decode<EdgeSource>(v); }

// ---- identifiers ----

namespace {
#include "unicode_alnum.inc"

// Alphabetic, or a number (general category Nd, Nl or No); the table is ICU's,
// read at build time.
bool is_alphanumeric(char32_t c) { return text::in_ranges(kAlnumRanges, c); }
}  // namespace

std::string slugify(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Decodes one code point at a time; a character that is not alphanumeric, or bytes that do not
  // decode, add one "_". Runs are not merged: "a  b" becomes "a__b".
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    auto c = text::next_code_point(text, i);
    if (c && is_alphanumeric(*c)) {
      out.append(text.substr(start, i - start));
    } else {
      out.push_back('_');
    }
  }
  // Trims only the ends: "__x_y_" gives "x_y". A text with no alphanumeric character gives "".
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "";
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

Status check_new_topic_name(std::string_view name) {
  if (text::has_name_disguising(name)) {
    return fail(ErrorCode::InvalidArgument, "主题名含有不可见的控制字符（如文字方向控制符、零宽字符）: " + json::excerpt(name));
  }
  return {};
}

std::string normalize_topic_name(std::string_view name) {
  // Each piece is cut on its own and the "/" separators are kept, so empty pieces survive: "a//b"
  // stays "a//b".
  constexpr std::size_t kMaxPieceChars = 30;
  std::string out;
  out.reserve(name.size());
  std::size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const auto piece = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    out.append(text::cut_chars(piece, kMaxPieceChars));
    if (slash == std::string_view::npos) break;
    out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string topic_node_id(std::string_view name) { return "t_" + slugify(name); }

std::string record_node_id(std::string_view date, std::string_view time) {
  std::string id = "r_";
  for (char c : date) {
    if (c != '-') id.push_back(c);
  }
  id.push_back('_');
  for (char c : time) {
    if (c != ':') id.push_back(c);
  }
  return id;
}

Position node_position(std::string_view id, std::size_t node_count) {
  std::uint32_t h = 0;
  // Reducing mod 360 at each step keeps h below 360, so x lies in 80..439. For the id "a" (byte
  // 97), h = 97 and x = 177.
  for (unsigned char b : id) h = (h * 31 + b) % 360;
  // Below 8 nodes y grows by 70 per node (3 nodes: y = 80 + 210 = 290); from 8 on it stays at 640.
  const std::size_t step = node_count >= 8 ? 560 : node_count * 70;
  return {static_cast<float>(80 + h), static_cast<float>(80 + step)};
}

// ---- find-or-add ----

Node* find_node(Graph& g, std::string_view id) {
  for (auto& n : g.nodes) {
    if (n.id() == id) return &n;
  }
  return nullptr;
}

const Node* find_node(const Graph& g, std::string_view id) {
  for (const auto& n : g.nodes) {
    if (n.id() == id) return &n;
  }
  return nullptr;
}

std::string ensure_topic_node(Graph& g, std::string_view name) {
  std::string norm = normalize_topic_name(name);
  std::string id = topic_node_id(norm);
  // A node of any kind with this id counts as present, so no topic is added beside a record or
  // goal that has the same id.
  if (find_node(g, id)) return id;
  const auto pos = node_position(id, g.nodes.size());
  g.nodes.push_back(Node::Topic{id, std::move(norm), pos.x, pos.y});
  return id;
}

std::string ensure_record_node(Graph& g, std::string_view date, std::string_view time, std::string_view title,
                               std::string_view filename) {
  std::string id = record_node_id(date, time);
  std::string label = names::record_slug(filename).value_or(std::string(title));
  // The position is computed before the lookup, from the node count at this moment. It is used
  // only for a new node or for a record still at the origin.
  const auto pos = node_position(id, g.nodes.size());
  // If the first node with this id is not a record, the code falls through and appends a second
  // node with the same id. Lookups will still find the first one.
  if (Node* n = find_node(g, id)) {
    if (auto r = n->as<Node::Record>()) {
      r->date = date;
      r->time = time;
      r->title = std::move(label);
      // Only a node at exactly 0,0 (the default when x and y are missing from the JSON) is placed;
      // a node already placed keeps its position.
      if (r->x == 0 && r->y == 0) {
        r->x = pos.x;
        r->y = pos.y;
      }
      return id;
    }
  }
  g.nodes.push_back(Node::Record{id, std::string(date), std::string(time), std::move(label), pos.x, pos.y});
  return id;
}

std::string ensure_record_node(Graph& g, const journal::Record& record) {
  return ensure_record_node(g, record.date, record.time, record.title, record.filename);
}

namespace {
// Weights compare as numbers (so 0.0 equals -0.0).
bool same_link(const Edge& a, const Edge& b) {
  // Ids are not compared. A NaN weight never equals itself, so such an edge always reports a
  // change.
  return a.from == b.from && a.to == b.to && a.weight == b.weight && a.source == b.source &&
         a.confirmed == b.confirmed;
}
}  // namespace

bool upsert_edge(Graph& g, Edge e) {
  for (auto& old : g.edges) {
    // An id match wins over a pair match, and it replaces from and to as well.
    if (old.id == e.id) {
      const bool changed = !same_link(old, e);
      old = std::move(e);
      return changed;
    }
  }
  // Reached only when no edge has the id. The old edge keeps its id, so the new id is discarded.
  for (auto& old : g.edges) {
    if (old.from == e.from && old.to == e.to) {
      const bool changed = !same_link(old, e);
      old.weight = e.weight;
      old.source = e.source;
      old.confirmed = e.confirmed;
      return changed;
    }
  }
  g.edges.push_back(std::move(e));
  return true;
}

}  // namespace tesselog::graph

// ---- JSON in ----

namespace tesselog::json {

graph::EdgeSource Codec<graph::EdgeSource>::read(const Value& v) {
  auto from_name = [&](const std::string& name, const Value& at) {
    if (name == "llm") return graph::EdgeSource::Llm;
    if (name == "user") return graph::EdgeSource::User;
    throw_error(at, "unknown variant `" + name + "`, expected `llm` or `user`");
  };
  if (v->is_string()) return from_name(v->get<std::string>(), v);
  // The one-key object form, e.g. {"user": null}; any payload other than null is rejected at that
  // entry.
  if (v->is_object() && v->size() == 1) {
    // Takes the object's only entry straight from the underlying container.
    const auto& [name, payload] = *static_cast<const Json::object_t::Container&>(v->get_ref<const Json::object_t&>()).begin();
    auto source = from_name(name, v);
    if (!payload.is_null()) throw_invalid_type(v.child(0), "unit variant");
    return source;
  }
  throw_invalid_type(v, "enum EdgeSource");
}

graph::Node Codec<graph::Node>::read(const Value& v) {
  if (!v->is_object()) throw_invalid_type(v, "internally tagged enum Node");
  // The first pass reads only "type". The chosen branch then reads the object again with that
  // variant's full key list.
  const auto type = Fields(v, "Node", {"type"}).req<std::string>("type");
  if (type == "record") {
    Fields f(v, "Record", {"type", "id", "date", "time", "title", "x", "y"});
    return graph::Node::Record{f.req<std::string>("id"),      f.req<std::string>("date"),
                               f.req<std::string>("time"),    f.req<std::string>("title"),
                               f.defaulted<float>("x", 0.0f), f.defaulted<float>("y", 0.0f)};
  }
  if (type == "goal") {
    Fields f(v, "Goal", {"type", "id", "name", "progress", "x", "y"});
    return graph::Node::Goal{f.req<std::string>("id"), f.req<std::string>("name"),
                             f.defaulted<std::uint8_t>("progress", 0), f.defaulted<float>("x", 0.0f),
                             f.defaulted<float>("y", 0.0f)};
  }
  if (type == "topic") {
    Fields f(v, "Topic", {"type", "id", "name", "x", "y"});
    return graph::Node::Topic{f.req<std::string>("id"), f.req<std::string>("name"), f.defaulted<float>("x", 0.0f),
                              f.defaulted<float>("y", 0.0f)};
  }
  throw_error(v, "unknown variant `" + type + "`, expected one of `record`, `goal`, `topic`");
}

graph::Edge Codec<graph::Edge>::read(const Value& v) {
  // Only id, from and to are required. The 3 matches that count, which is also the fewest values
  // the array form must give.
  Fields f(v, "Edge", {"id", "from", "to", "weight", "source", "confirmed"}, 3);
  return graph::Edge{f.req<std::string>("id"),
                     f.req<std::string>("from"),
                     f.req<std::string>("to"),
                     f.defaulted<float>("weight", 1.0f),
                     f.defaulted<graph::EdgeSource>("source", graph::EdgeSource::Llm),
                     f.defaulted<bool>("confirmed", false)};
}

graph::Layout Codec<graph::Layout>::read(const Value& v) {
  Fields f(v, "Layout", {"algorithm", "timestamp"}, 0);
  // Both keys are optional; a missing algorithm reads as "simple" and a missing timestamp as "".
  return graph::Layout{f.defaulted<std::string>("algorithm", "simple"), f.defaulted<std::string>("timestamp", "")};
}

graph::Graph Codec<graph::Graph>::read(const Value& v) {
  Fields f(v, "Graph", {"version", "nodes", "edges", "layout"}, 3);
  graph::Graph g;
  // A missing version reads as "", the same as a graph that was never saved.
  g.version = f.defaulted<std::string>("version", "");
  g.nodes = f.req<std::vector<graph::Node>>("nodes");
  g.edges = f.req<std::vector<graph::Edge>>("edges");
  g.layout = f.defaulted<graph::Layout>("layout", graph::Layout{});
  return g;
}

}  // namespace tesselog::json

namespace tesselog::graph {

void repoint_node(Graph& g, const std::string& old_id, const std::string& new_id) {
  // The set is filled with every existing pair before anything moves, so a moved edge is dropped
  // if it repeats an untouched edge or an edge moved earlier in the loop. Example: with a→x and
  // a→y, repointing x to y drops the moved a→x, and a→y keeps its own weight.
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& e : g.edges) pairs.emplace(e.from, e.to);
  std::vector<Edge> edges;
  edges.reserve(g.edges.size());
  for (auto& e : g.edges) {
    // Edges that do not touch old_id keep their ids and their order.
    if (e.from != old_id && e.to != old_id) {
      edges.push_back(std::move(e));
      continue;
    }
    if (e.from == old_id) e.from = new_id;
    if (e.to == old_id) e.to = new_id;
    if (!pairs.emplace(e.from, e.to).second) continue;
    // The id is rebuilt from the new ends: from "t_a" to "t_b" gives "e_t_a_t_b".
    e.id = "e_" + e.from + "_" + e.to;
    edges.push_back(std::move(e));
  }
  g.edges = std::move(edges);
  // Only the old nodes are removed; no node is created for new_id.
  std::erase_if(g.nodes, [&](const Node& n) { return n.id() == old_id; });
}

}  // namespace tesselog::graph
