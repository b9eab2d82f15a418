#include "graph/graph_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tesselog::graph {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The fast reader must accept exactly what the strict reader accepts, answer the
// same graph, and give the same message (with its position) for anything else.
TEST(GraphText, ReadsExactlyAsTheStrictReader) {
  const std::string texts[] = {
      R"({"version": "v", "nodes": [], "edges": [], "layout": {"algorithm": "a", "timestamp": "t"}})",
      R"({"nodes": [{"x": 1.5, "name": "n", "id": "t", "type": "topic", "extra": {"a": [1, {"b": null}]}},
                    {"type": "goal", "id": "g", "name": "目标", "progress": 255, "y": -2},
                    {"type": "record", "id": "r", "date": "d", "time": "t", "title": "\u00e9\n\"", "progress": "x"}],
          "edges": [["e", "t", "g"], ["f", "g", "t", 0.5, {"user": null}, true],
                    {"id": "h", "from": "t", "to": "r", "weight": 3, "source": "user", "confirmed": false}]})",
      R"({"nodes": [], "edges": [], "layout": {}})",
      R"({"nodes": [], "edges": [], "layout": ["x"]})",
      R"(["v", [], []])",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": -0, "y": -0.0}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e-400, "y": 3.4028235e38}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 18446744073709551615}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 18446744073709551616}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 9223372036854775808}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.0}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": -0}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "date": 1, "date": 2}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "id": "h", "name": "g"}], "edges": []})",
      R"({"nodes": [{"type": "topic", "type": "topic", "id": "t", "name": "n"}], "edges": []})",
      R"({"nodes": [], "nodes": [], "edges": []})",
      R"({"nodes": [], "edges": [], "extra": 1, "extra": 2})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "source": {"llm": 1}}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "source": "none"}]})",
      R"({"nodes": [], "edges": [["e", "a"]]})",
      R"({"nodes": [], "edges": [["e", "a", "b", 1, "llm", false, 7]]})",
      R"({"nodes": [], "edges": [["e", "a", "b", null]]})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e39}], "edges": []})",
      R"({"nodes": [{"type": "note", "id": "n"}], "edges": []})",
      R"({"nodes": [["topic", "t", "n"]], "edges": []})",
      R"({"nodes": [], "edges": []} x)",
      R"({"nodes": [], "edges": []} {})",
      std::string(R"({"nodes": [], "edges": []})") + '\0' + "x",
      "\xEF\xBB\xBF{\"nodes\": [], \"edges\": []}",
      R"({"nodes": [], "edges": [], "version": "\ud800x"})",
      R"({"nodes": [], "edges": [], "version": "\udc00"})",
      "{\"nodes\": [], \"edges\": [], \"version\": \"a\tb\"}",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xff\"}",
      R"({"nodes": [], "edges": [], "version": 01})",
      R"({"nodes": [], "edges": [], "x": )" + nested(127) + "}",
      R"({"nodes": [], "edges": [], "x": )" + nested(128) + "}",
      "",
      "  ",
      "null",
  };
  for (const auto& text : texts) {
    auto fast = read_graph_text(text);
    auto strict = json::decode_text<Graph>(text);
    ASSERT_EQ(fast.has_value(), strict.has_value()) << text << "\n" << (strict ? fast.error() : strict.error());
    if (strict) {
      EXPECT_EQ(*fast, *strict) << text;
      // Signs of zero are part of what is written back.
      for (std::size_t i = 0; i < strict->nodes.size(); ++i) {
        EXPECT_EQ(std::signbit(fast->nodes[i].x()), std::signbit(strict->nodes[i].x())) << text;
        EXPECT_EQ(std::signbit(fast->nodes[i].y()), std::signbit(strict->nodes[i].y())) << text;
      }
    } else {
      EXPECT_EQ(fast.error(), strict.error()) << text;
    }
  }
}

// Both written forms are byte for byte the tree writers' forms.
TEST(GraphText, WritesExactlyAsTheTreeWriters) {
  Graph g;
  g.version = "2025-01-05T00:00:00+00:00";
  g.nodes.push_back(Node::Record{"r_1", "2025-01-05", "09:00", "a\"b\\c\n\t\x01\x1f\x7f é 日本", 80, 0.8f});
  g.nodes.push_back(Node::Goal{"g_1", "目标", 255, 1e15f, -0.0f});
  g.nodes.push_back(Node::Topic{"t_1", "", std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()});
  g.nodes.push_back(Node::Topic{"t_2", "x", 123456789.0f, 0.1f});
  g.edges.push_back({"e_1", "r_1", "g_1", 1.0f, EdgeSource::Llm, false});
  g.edges.push_back({"e_2", "g_1", "t_1", 1e-7f, EdgeSource::User, true});
  g.layout = {"simple", "t"};
  for (const Graph& each : {g, Graph{}}) {
    auto pretty = graph_text(each, true);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, *json::dump_pretty(graph_to_json(each)));
    EXPECT_EQ(graph_compact_text(each), json::dump_compact(graph_to_json(each)));
  }

  // Non-finite numbers and invalid UTF-8: refused by the pretty form with the same
  // message, written as null and U+FFFD by the compact form.
  Graph bad = g;
  bad.edges[0].weight = NAN;
  EXPECT_EQ(graph_text(bad, true).error(), json::dump_pretty(graph_to_json(bad)).error());
  EXPECT_EQ(graph_compact_text(bad), json::dump_compact(graph_to_json(bad)));
  bad = g;
  bad.nodes[3].as<Node::Topic>()->name = "a\xff" "b";
  EXPECT_EQ(graph_text(bad, true).error(), json::dump_pretty(graph_to_json(bad)).error());
  EXPECT_EQ(graph_compact_text(bad), json::dump_compact(graph_to_json(bad)));
}

}  // namespace
}  // namespace tesselog::graph
