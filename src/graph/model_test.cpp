/*
 * Unit tests for the graph model: how names become slugs and node ids, where a node's placeholder
 * position falls, how record titles come from file names, how topic, record and edge entries are
 * found or added, and how a Graph reads from and writes to JSON. Each test builds its own Graph,
 * so no state passes between tests. The find-or-add tests also pin placeholder rows, which depend
 * on how many nodes the graph held when a node was added.
 */
#include "graph/model.h"
#include "journal/parse.h"
#include "util/names.h"
#include "util/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>

namespace tesselog::graph {
namespace {

// Each character that is neither a letter nor a number becomes one underscore, and underscores at
// either end are dropped: "_a b_" gives "a_b", "   " gives "" and "a--b" keeps both underscores.
TEST(GraphIds, SlugsNamesAndIds) {
  struct Case {
    std::string in, slug;
  } slugs[] = {
      {"A&B 开发", "A_B_开发"},
      {"_a b_", "a_b"},
      {"   ", ""},
      {"a--b", "a__b"},                 // a run keeps its length
      {"Ⅻ²٣x", "Ⅻ²٣x"},              // Nl, No and Nd count as numbers
      {"Café—été", "Café_été"},      // letters beyond ASCII stay, dashes go
      {"日本語\u3000テスト", "日本語_テスト"},  // ideographic space
  };
  for (const auto& c : slugs) EXPECT_EQ(slugify(c.in), c.slug) << c.in;

  // Three spaces survive normalizing and slugify to "", so the topic id is the bare prefix "t_".
  EXPECT_EQ(topic_node_id(normalize_topic_name("   ")), "t_");
  // Dashes and the colon are dropped from date and time, which are joined by an underscore after
  // "r_".
  EXPECT_EQ(record_node_id("2025-01-05", "14:30"), "r_20250105_1430");

  const std::string forty(40, 'x');
  const std::string long_cjk = [] {
    std::string s;
    for (int i = 0; i < 35; ++i) s += "题";
    return s;
  }();
  std::string thirty_cjk;
  for (int i = 0; i < 30; ++i) thirty_cjk += "题";
  EXPECT_EQ(normalize_topic_name(forty), std::string(30, 'x'));
  // The limit is 30 characters, not bytes, and applies past the slash: "ab/" plus 35 three-byte
  // characters keeps "ab/" and 30 of them.
  EXPECT_EQ(normalize_topic_name("ab/" + long_cjk), "ab/" + thirty_cjk);
  EXPECT_EQ(normalize_topic_name(" a//b/ "), " a//b/ ");  // nothing trimmed, empty pieces kept
}

// The compiled-in character class against ICU itself (this test links ICU; the
// programs do not), over every code point.
TEST(GraphIds, ACharacterStaysInASlugExactlyWhenIcuCallsItALetterOrNumber) {
  int differences = 0;
  // Surrogates (0xD800–0xDFFF) are skipped; every other code point up to 0x10FFFF is encoded alone
  // and slugged.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto u = static_cast<UChar32>(c);
    const auto type = u_charType(u);
    const bool icu = u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                     type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    std::string ch;
    text::append_utf8(ch, c);
    const std::string slug = slugify(ch);
    // A character counts as kept when its slug equals it; every mismatch is counted, but only the
    // first 20 are reported.
    if ((slug == ch) != icu && ++differences <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": slug \"" << slug << "\"";
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(GraphIds, NodePositionFoldsTheIdBytes) {
  EXPECT_EQ(node_position("t_abc", 0).x, 135.0f);
  EXPECT_EQ(node_position("r_20250105_1430", 0).x, 203.0f);
  // The rows fit y = 80 + 70·min(n, 8): n = 7 gives 570, and n = 8 and n = 500 both give 640.
  const std::pair<std::size_t, float> ys[] = {{0, 80}, {1, 150}, {7, 570}, {8, 640}, {500, 640}};
  for (auto [n, y] : ys) EXPECT_EQ(node_position("t_abc", n).y, y) << n;
  // Bytes above 0x7F count as unsigned.
  EXPECT_EQ(node_position("\xE9", 0).x, 80.0f + 0xE9 % 360);
}

TEST(GraphIds, RecordTitleFromFilename) {
  struct Case {
    std::string name;
    std::optional<std::string> title;
  } cases[] = {
      {"2025-01-05-周报.md", "周报"},
      {"2025-01-05-x.md", "x"},
      {"2025-01-05.md", std::nullopt},
      {"notes.md", std::nullopt},
      {"2025-01-05-abc.MD", std::nullopt},
      {"周报周报-01-05-x.md", std::nullopt},  // byte 11 inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(names::record_slug(c.name), c.title) << c.name;
}

// A second name with the same slug maps to the existing id, and the node keeps the first spelling,
// with x at its id's placeholder column.
TEST(GraphFindOrAdd, TopicsAreAddedOnceUnderTheFirstName) {
  Graph g;
  EXPECT_EQ(ensure_topic_node(g, "A B"), "t_A_B");
  EXPECT_EQ(ensure_topic_node(g, "A_B"), "t_A_B");
  ASSERT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.nodes[0].as<Node::Topic>()->name, "A B");
  EXPECT_EQ(g.nodes[0].x(), node_position("t_A_B", 0).x);

  // An id taken by a node of another kind is answered without adding a topic.
  Graph h;
  // Only the id "t_x" matters here: it collides with the topic id that "x" produces.
  h.nodes.push_back(Node::Goal{"t_x", "x", 5, 1, 2});
  EXPECT_EQ(ensure_topic_node(h, "x"), "t_x");
  EXPECT_EQ(h.nodes.size(), 1u);

  // Topics t0..t7 join a graph already holding 1..8 nodes, so t6, added at count 7, gets y 570 and
  // t7, added at count 8, gets 640.
  for (int i = 0; i < 8; ++i) ensure_topic_node(g, "t" + std::to_string(i));
  EXPECT_EQ(g.nodes.size(), 9u);
  EXPECT_EQ(g.nodes[7].y(), 570.0f);
  EXPECT_EQ(g.nodes[8].y(), 640.0f);
  EXPECT_EQ(g.nodes[8].as<Node::Topic>()->name, "t7");
}

// The first record sits at (0, 0) and the second at (0, 5); only the one at the origin is moved to
// its placeholder.
TEST(GraphFindOrAdd, RecordNodesAreRefreshedAndPlacedOnlyAtTheOrigin) {
  Graph g;
  g.nodes.push_back(Node::Record{"r_20250105_1430", "old", "old", "old", 0, 0});
  g.nodes.push_back(Node::Record{"r_20250106_0900", "old", "old", "old", 0, 5});
  EXPECT_EQ(ensure_record_node(g, "2025-01-05", "14:30", "T", "2025-01-05-周报.md"), "r_20250105_1430");
  EXPECT_EQ(ensure_record_node(g, "2025-01-06", "09:00", "标题", "周报周报-01-06-x.md"), "r_20250106_0900");
  ASSERT_EQ(g.nodes.size(), 2u);
  const auto* moved = g.nodes[0].as<Node::Record>();
  // The title "周报" comes from the file name; x 203 is the id's column and y 220 = 80 + 70·2, the
  // row for a graph of two nodes.
  EXPECT_EQ(*moved, (Node::Record{"r_20250105_1430", "2025-01-05", "14:30", "周报", 203, 220}));
  const auto* kept = g.nodes[1].as<Node::Record>();
  EXPECT_EQ(kept->title, "标题");  // no stem on a character boundary: the record's own title
  EXPECT_EQ(kept->x, 0.0f);
  EXPECT_EQ(kept->y, 5.0f);

  // The first node with the id is not a record: a record node is appended.
  Graph h;
  h.nodes.push_back(Node::Topic{"r_20250105_1430", "odd", 1, 1});
  // An empty file name gives no title, so the passed title "T" is used.
  ensure_record_node(h, "2025-01-05", "14:30", "T", "");
  ASSERT_EQ(h.nodes.size(), 2u);
  EXPECT_EQ(h.nodes[1].as<Node::Record>()->title, "T");
}

// upsert_edge answers true only when the edge list changed, matching first by id, then by (from,
// to).
TEST(GraphFindOrAdd, UpsertEdgeByIdThenByEnds) {
  Graph g;
  EXPECT_TRUE(upsert_edge(g, {"e1", "a", "b", 1.0f, EdgeSource::Llm, false}));
  EXPECT_FALSE(upsert_edge(g, {"e1", "a", "b", 1.0f, EdgeSource::Llm, false}));

  // Same id, other ends: the edge is replaced whole.
  EXPECT_TRUE(upsert_edge(g, {"e1", "a", "c", 2.0f, EdgeSource::User, true}));
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0], (Edge{"e1", "a", "c", 2.0f, EdgeSource::User, true}));

  // New id, same ends: the old edge takes the values and keeps its id.
  EXPECT_TRUE(upsert_edge(g, {"e2", "a", "c", 0.5f, EdgeSource::Llm, false}));
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0], (Edge{"e1", "a", "c", 0.5f, EdgeSource::Llm, false}));
  EXPECT_FALSE(upsert_edge(g, {"e3", "a", "c", 0.5f, EdgeSource::Llm, false}));

  // Weights compare as numbers.
  g.edges[0].weight = 0.0f;
  // 0.0f == -0.0f as floats, so a weight that differs only in sign is no change.
  EXPECT_FALSE(upsert_edge(g, {"e1", "a", "c", -0.0f, EdgeSource::Llm, false}));

  // Ends are ordered: (c, a) does not match (a, c) and adds a second edge.
  EXPECT_TRUE(upsert_edge(g, {"e4", "c", "a", 1.0f, EdgeSource::Llm, false}));
  EXPECT_EQ(g.edges.size(), 2u);
}

TEST(GraphJson, NumbersAndDefaultsRoundTrip) {
  // Edges may be [id, from, to] arrays, taking weight 1, source llm and unconfirmed; unknown keys
  // like "extra" are ignored and key order does not matter.
  auto g = json::decode_text<Graph>(R"({
    "nodes": [{"id": "t_a", "type": "topic", "name": "a", "x": 12, "extra": 1},
              {"type": "goal", "id": "g_b", "name": "b", "progress": 40, "y": 2.5}],
    "edges": [["e", "t_a", "g_b"], {"id": "f", "from": "g_b", "to": "t_a", "weight": 0.8,
              "source": {"user": null}, "confirmed": true}]
  })");
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->version, "");
  // Without a layout key both layout fields are empty, while an empty layout object (below) fills
  // the algorithm with "simple".
  EXPECT_EQ(g->layout, (Layout{"", ""}));  // no layout key at all
  EXPECT_EQ(g->edges[0], (Edge{"e", "t_a", "g_b", 1.0f, EdgeSource::Llm, false}));
  EXPECT_EQ(g->edges[1].source, EdgeSource::User);

  // The compact dump keeps the struct's field order and writes whole-valued floats with ".0".
  EXPECT_EQ(json::dump_compact(graph_to_json(*g)),
            R"({"version":"","nodes":[{"type":"topic","id":"t_a","name":"a","x":12.0,"y":0.0},)"
            R"({"type":"goal","id":"g_b","name":"b","progress":40,"x":0.0,"y":2.5}],)"
            R"("edges":[{"id":"e","from":"t_a","to":"g_b","weight":1.0,"source":"llm","confirmed":false},)"
            R"({"id":"f","from":"g_b","to":"t_a","weight":0.8,"source":"user","confirmed":true}],)"
            R"("layout":{"algorithm":"","timestamp":""}})");

  // The value form sorts keys and widens the float 0.8 to double, hence 0.800000011920929.
  EXPECT_EQ(graph_to_json_value(*g).dump(),
            R"({"edges":[{"confirmed":false,"from":"t_a","id":"e","source":"llm","to":"g_b","weight":1.0},)"
            R"({"confirmed":true,"from":"g_b","id":"f","source":"user","to":"t_a","weight":0.800000011920929}],)"
            R"("layout":{"algorithm":"","timestamp":""},)"
            R"("nodes":[{"id":"t_a","name":"a","type":"topic","x":12.0,"y":0.0},)"
            R"({"id":"g_b","name":"b","progress":40,"type":"goal","x":0.0,"y":2.5}],"version":""})");

  auto layout = json::decode_text<Graph>(R"({"nodes": [], "edges": [], "layout": {}})");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->layout, (Layout{"simple", ""}));
  // A whole graph may also be an array of version, nodes, edges and layout, and the layout's
  // trailing fields may be left out.
  auto array_form = json::decode_text<Graph>(R"(["v", [], [], ["force"]])");
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(array_form->layout, (Layout{"force", ""}));
}

TEST(GraphJson, DebugValueWritesNonFiniteAsNull) {
  Graph g;
  g.nodes.push_back(Node::Record{"r", "d", "t", "x", INFINITY, 1});
  // INFINITY has no JSON number, so the debug value holds null there.
  EXPECT_TRUE(graph_to_json_value(g)["nodes"][0]["x"].is_null());
}

TEST(GraphJson, EdgeSourceForms) {
  EXPECT_EQ(*edge_source_from_value("llm"), EdgeSource::Llm);
  // The user source takes the object form with a null payload; string forms are case-sensitive.
  EXPECT_EQ(*edge_source_from_value(json::Json{{"user", nullptr}}), EdgeSource::User);
  for (auto bad : {json::Json("LLM"), json::Json{{"user", 1}}, json::Json{{"bot", nullptr}}, json::Json(nullptr),
                   json::Json::object()}) {
    EXPECT_FALSE(edge_source_from_value(bad)) << bad.dump();
  }
}

TEST(GraphJson, RefusesBadRecords) {
  // Each text fails for one reason: unknown node type, fractional or float-written progress, a
  // coordinate beyond float range, a null coordinate, a repeated key, a node as an array, an edge
  // weight beyond float range, an unknown source, a two-element edge, a null version, or a
  // three-element layout.
  const char* bad[] = {
      R"({"nodes": [{"type": "note", "id": "n"}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.5}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.0}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "t", "x": 1e39}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "t", "y": null}], "edges": []})",
      R"({"nodes": [{"type": "topic", "type": "topic", "id": "t", "name": "t"}], "edges": []})",
      R"({"nodes": [["topic", "t", "t"]], "edges": []})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "weight": -1e39}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "source": "bot"}]})",
      R"({"nodes": [], "edges": [["e", "a"]]})",
      R"({"nodes": [], "edges": [], "version": null})",
      R"({"nodes": [], "edges": [], "layout": ["a", "b", "c"]})",
  };
  for (const char* text : bad) EXPECT_FALSE(json::decode_text<Graph>(text)) << text;
  auto msg = json::decode_text<Graph>(R"({"nodes": [5], "edges": []})");
  ASSERT_FALSE(msg);
  // Only a substring of the error text is checked, so its wording may grow around it.
  EXPECT_NE(msg.error().message.find("internally tagged enum Node"), std::string::npos) << msg.error();
  msg = json::decode_text<Graph>(R"({"nodes": [], "edges": [{"id": "e", "from": "a"}]})");
  ASSERT_FALSE(msg);
  EXPECT_NE(msg.error().message.find("missing field `to`"), std::string::npos) << msg.error();
}

}  // namespace
}  // namespace tesselog::graph
