// The topic graph in memory: nodes (records, goals, topics), weighted edges and the
// layout stamp; their JSON forms; node identifiers and placement; and the
// find-or-add and upsert helpers every graph change goes through.
//
// JSON in (strict): keys in any order, unknown keys ignored, a known key twice,
// a missing required key or a wrong kind is an error. x, y and weight take any
// number within the 32-bit float range (beyond it is an error, so an infinity can
// never enter the graph); progress only an integer 0..255. Graph, Edge and Layout
// may also come as an array of their values in field order (trailing defaulted
// values may be left out); a node only as an object tagged by "type".
//
// JSON out: `graph_to_json` is the form of graph.json and of command replies (keys
// in field order, floats in their shortest 32-bit form with ".0" on whole
// numbers); `graph_to_json_value` the debug-bridge form (keys sorted by bytes,
// floats widened to 64 bits, non-finite as null).
//
// Lookups are linear scans in list order; the first match wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "journal/record.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::graph {

enum class EdgeSource { Llm, User };

// "llm" or "user".
std::string_view edge_source_name(EdgeSource s);

struct Node {
  struct Record {
    std::string id;
    std::string date;  // "YYYY-MM-DD"
    std::string time;  // "HH:MM"
    std::string title;
    float x = 0;
    float y = 0;
    bool operator==(const Record&) const = default;
  };
  struct Goal {
    std::string id;
    std::string name;
    std::uint8_t progress = 0;
    float x = 0;
    float y = 0;
    bool operator==(const Goal&) const = default;
  };
  struct Topic {
    std::string id;
    std::string name;
    float x = 0;
    float y = 0;
    bool operator==(const Topic&) const = default;
  };

  std::variant<Record, Goal, Topic> value;

  Node(Record r) : value(std::move(r)) {}
  Node(Goal g) : value(std::move(g)) {}
  Node(Topic t) : value(std::move(t)) {}

  const std::string& id() const;
  float x() const;
  float y() const;
  void set_position(float x, float y);
  // "record", "goal" or "topic".
  std::string_view type_name() const;

  template <class T>
  T* as() {
    return std::get_if<T>(&value);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const Node&) const = default;
};

struct Edge {
  std::string id;
  std::string from;
  std::string to;
  float weight = 1.0f;
  EdgeSource source = EdgeSource::Llm;
  bool confirmed = false;
  bool operator==(const Edge&) const = default;
};

struct Layout {
  std::string algorithm;  // "simple" in a new workspace; read by nobody
  std::string timestamp;  // the same as Graph::version after every save
  bool operator==(const Layout&) const = default;
};

struct Graph {
  std::string version;  // RFC 3339 UTC of the last save; empty if never saved
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  Layout layout;
  bool operator==(const Graph&) const = default;
};

// ---- JSON ----
json::Json node_to_json(const Node& n);
json::Json edge_to_json(const Edge& e);
json::Json graph_to_json(const Graph& g);
// The debug-bridge value: keys sorted by bytes, floats widened, non-finite as null.
nlohmann::json graph_to_json_value(const Graph& g);
// "llm" / "user", or a one-key object {"llm": null} / {"user": null}.
Result<EdgeSource> edge_source_from_value(const json::Json& v);

// ---- identifiers ----

// Every character that is neither Alphabetic nor a number (Nd, Nl, No) becomes "_";
// then every "_" at either end is removed. "A&B 开发" → "A_B_开发".
std::string slugify(std::string_view text);
// Each "/"-separated piece cut to its first 30 characters; nothing trimmed.
std::string normalize_topic_name(std::string_view name);
// The check of a name a topic is about to be given (created or renamed to): refused
// when it holds characters that disguise it (text::is_name_disguising). Names
// already stored are read as they are.
Status check_new_topic_name(std::string_view name);
// "t_" + slugify(name); callers pass the normalised name.
std::string topic_node_id(std::string_view name);
// "r_" + date without "-" + "_" + time without ":" ("r_20250105_1430").
std::string record_node_id(std::string_view date, std::string_view time);

struct Position {
  float x = 0;
  float y = 0;
};
// x = 80 + (fold h = (h*31 + byte) mod 360 over the id's bytes); y = 80 + min(70n, 560),
// n being the number of nodes before the new one.
Position node_position(std::string_view id, std::size_t node_count);


// ---- find-or-add ----

// The first node with this id, or null.
Node* find_node(Graph& g, std::string_view id);
const Node* find_node(const Graph& g, std::string_view id);

// The topic's id; a Topic node (named by the normalised name) is appended when no
// node of any kind has that id.
std::string ensure_topic_node(Graph& g, std::string_view name);

// The record's id. When the first node with the id is a record node it is refreshed
// (date, time, title; placed only if it sits at 0,0); otherwise a node is appended.
// The label is names::record_slug(filename), else the title.
std::string ensure_record_node(Graph& g, std::string_view date, std::string_view time, std::string_view title,
                               std::string_view filename);
// The same from a record (its date, time, title and filename).
std::string ensure_record_node(Graph& g, const journal::Record& record);

// Same id: replaced whole. Else same (from, to): takes weight, source and confirmed,
// keeps its id. Else appended. Answers whether anything changed.
bool upsert_edge(Graph& g, Edge e);

// Moves every edge of node `old_id` to `new_id`, each under the id
// "e_{from}_{to}", and removes the nodes with `old_id`. An edge that would repeat a
// (from, to) pair already present is dropped; weights are not added.
void repoint_node(Graph& g, const std::string& old_id, const std::string& new_id);

}  // namespace tesselog::graph

namespace tesselog::json {
template <>
struct Codec<graph::EdgeSource> {
  static graph::EdgeSource read(const Value& v);
};
template <>
struct Codec<graph::Node> {
  static graph::Node read(const Value& v);
};
template <>
struct Codec<graph::Edge> {
  static graph::Edge read(const Value& v);
};
template <>
struct Codec<graph::Layout> {
  static graph::Layout read(const Value& v);
};
template <>
struct Codec<graph::Graph> {
  static graph::Graph read(const Value& v);
};
}  // namespace tesselog::json
