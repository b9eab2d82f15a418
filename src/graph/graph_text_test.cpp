#include "graph/graph_text.h"
#include "util/fast_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

namespace tesselog::graph {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Graph texts the readers must agree on: valid ones in every form, and damaged ones.
std::vector<std::string> graph_texts() {
  return {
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
      // Members in another order than the writers' (each looked for past the one
      // before first), a key given twice after others, numbers spelt otherwise
      // than the writers spell them, escapes.
      R"({"edges": [], "layout": {"timestamp": "t", "algorithm": "a"}, "nodes": [
            {"y": 2, "x": 1, "title": "t", "time": "9", "date": "d", "id": "r", "type": "record"},
            {"x": 3, "type": "goal", "progress": 7, "name": "g", "id": "g"}], "version": "v"})",
      R"({"nodes": [], "edges": [{"confirmed": true, "id": "e", "from": "a", "to": "b", "weight": 2, "source": "user"},
                                 {"to": "b", "from": "a", "id": "f", "source": {"llm": null}}]})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1, "y": 2, "type": "topic"}], "edges": []})",
      R"({"nodes": [{"id": "t", "name": "n", "type": "topic", "y": 2, "id": "u"}], "edges": []})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "weight": 1, "source": "llm", "from": "a"}]})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "X": 1, "ids": "u", "": 0}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e2, "y": 1.50},
                    {"type": "topic", "id": "u", "name": "n", "x": -0, "y": 0.1000000000000000055511151231257827},
                    {"type": "topic", "id": "v", "name": "n", "x": 1E+2, "y": 100e-2},
                    {"type": "topic", "id": "w", "name": "n", "x": 0.30000001192092896, "y": -1.0e-45},
                    {"type": "topic", "id": "x", "name": "n", "x": 3.4028235677973366e38, "y": 16777217}],
          "edges": [{"id": "e", "from": "t", "to": "u", "weight": 0.1000000000000000055511151231257827},
                    {"id": "f", "from": "t", "to": "u", "weight": 1.0e0},
                    {"id": "g", "from": "t", "to": "u", "weight": 5e-324}]})",
      R"({"version": "a\/b\u0041\"", "nodes": [{"type": "record", "id": "r\u00e9", "date": "\b\f\n\r\t",
            "time": "\u001f\u007f", "title": "\u2028\u2029\ud83d\ude00\\\\"}], "edges": []})",
      "",
      "  ",
      "null",
  };
}

// The fast reader must accept exactly what the strict reader accepts, answer the
// same graph, and give the same message (with its position) for anything else.
TEST(GraphText, ReadsExactlyAsTheStrictReader) {
  for (const auto& text : graph_texts()) {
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

// A text with room past its end (parsed where it is) or without it.
std::string with_room(std::string_view text, bool room) {
  std::string s;
  s.reserve(room ? text.size() + 64 : text.size());
  s.append(text);
  if (!room) s.shrink_to_fit();
  return s;
}

std::string raw_text(const json::Json& reply) {
  EXPECT_TRUE(json::is_raw_json(reply));
  return std::string(json::raw_json_text(reply));
}

bool never(std::string_view, float, float) { return false; }

// The answer written straight from the text is the model's answer byte for byte
// whenever it is given (never for a text the readers refuse); it is given for the
// written forms, with or without room past the text's end; a text with a refused
// node gets none (the caller takes the model's road).
TEST(GraphText, ReplyFromTextIsTheModelsAnswer) {
  Graph g;
  g.version = "2025-01-05T00:00:00+00:00";
  g.nodes.push_back(Node::Record{"r_20250105_0900", "2025-01-05", "09:00", "a\"b\\c\n\t\x01\x1f\x7f é 日本", 80, 0.8f});
  g.nodes.push_back(Node::Goal{"g_目标", "目标", 255, 1e15f, -0.0f});
  g.nodes.push_back(Node::Topic{"t_主题048", "主题048", std::numeric_limits<float>::max(), 1e-30f});
  g.nodes.push_back(Node::Topic{"t_\u00e9\"q", "", 3799.4883f, 923.2601f});
  g.edges.push_back({"e_r_20250105_0900_g_目标", "r_20250105_0900", "g_目标", 1.0f, EdgeSource::Llm, false});
  g.edges.push_back({"e_2", "g_目标", "t_主题048", 1e-7f, EdgeSource::User, true});
  g.edges.push_back({"e_3", "g_目标", "t_主题048", 1e-7f, EdgeSource::Llm, true});
  g.layout = {"simple", "t"};
  std::vector<std::string> texts = graph_texts();
  texts.push_back(*graph_text(g, true));
  texts.push_back(graph_compact_text(g));
  texts.push_back(*graph_text(Graph{}, true));
  texts.push_back(R"({"nodes": [{"type": "topic", "id": "t_\u4e3b\/\u0000", "name": "\ud83d\ude00", "x": 1, "y": 2}], "edges": []})");
  for (const auto& text : texts) {
    for (const bool room : {false, true}) {
      const std::string s = with_room(text, room);
      const auto model = read_graph_text(s);
      const auto reply = graph_reply_from_text(s, never);
      if (reply) {
        ASSERT_TRUE(model) << text;
        EXPECT_EQ(raw_text(*reply), graph_compact_text(*model)) << text;
      }
      // The same text read into the parser's own buffer answers the same.
      const auto read = graph_reply_from_read(
          [&](std::string& into) {
            into = s;
            return true;
          },
          never);
      ASSERT_EQ(read.has_value(), reply.has_value()) << text;
      if (read) {
        EXPECT_EQ(raw_text(*read), raw_text(*reply)) << text;
      }
      // The views hand over what the model holds, for the same texts.
      bool used = false;
      const bool viewed = read_graph_views(s, [&](std::span<const TextNode> nodes, std::span<const TextEdge> edges) {
        used = true;
        ASSERT_TRUE(model) << text;
        ASSERT_EQ(nodes.size(), model->nodes.size()) << text;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          const Node& n = model->nodes[i];
          EXPECT_EQ(nodes[i].type, n.type_name()) << text;
          EXPECT_EQ(nodes[i].id, n.id()) << text;
          if (auto r = n.as<Node::Record>()) {
            EXPECT_EQ(std::tie(nodes[i].date, nodes[i].time, nodes[i].title),
                      std::tie(std::as_const(r->date), std::as_const(r->time), std::as_const(r->title)));
          } else {
            EXPECT_EQ(nodes[i].name, n.as<Node::Goal>() ? n.as<Node::Goal>()->name : n.as<Node::Topic>()->name);
          }
        }
        ASSERT_EQ(edges.size(), model->edges.size()) << text;
        for (std::size_t i = 0; i < edges.size(); ++i) {
          EXPECT_EQ(edges[i].from, model->edges[i].from) << text;
          EXPECT_EQ(edges[i].to, model->edges[i].to) << text;
        }
      });
      EXPECT_EQ(viewed, used) << text;
      if (reply) {
        EXPECT_TRUE(viewed) << text;
      }
    }
  }
  // Nothing read: no answer.
  EXPECT_FALSE(graph_reply_from_read([](std::string&) { return false; }, never));
  for (const auto& canonical : {*graph_text(g, true), graph_compact_text(g)}) {
    EXPECT_TRUE(graph_reply_from_text(with_room(canonical, true), never)) << canonical;
    const auto refused = graph_reply_from_text(with_room(canonical, true), [](std::string_view id, float, float) {
      return id == "t_主题048";
    });
    EXPECT_FALSE(refused);
  }
}

// The answer is first made by walking the writers' own form token by token; every
// other spelling, and every damage, must answer exactly as the whole-document parse
// does: the model's answer byte for byte, or none where the readers refuse the text.
// Each case changes the first place `from` stands in the written text.
TEST(GraphText, ReplyFromTheWritersFormAndEveryOtherSpelling) {
  Graph g;
  g.version = "2025-01-05T00:00:00+00:00";
  g.nodes.push_back(Node::Record{"r_1", "2025-01-05", "09:00", "文档 é", 80, 0.8f});
  g.nodes.push_back(Node::Goal{"g_1", "目标", 7, 1e15f, -0.0f});
  g.nodes.push_back(Node::Topic{"t_1", "主题", 3799.4883f, 1e-30f});
  g.edges.push_back({"e_1", "r_1", "g_1", 1.0f, EdgeSource::Llm, false});
  g.edges.push_back({"e_2", "g_1", "t_1", 22.0f, EdgeSource::User, true});
  g.layout = {"simple", "t"};
  const std::string pretty = *graph_text(g, true);
  struct Case {
    std::string from, to;
    bool answered;  // the readers take the changed text
  };
  const std::vector<Case> cases = {
      {"", "", true},
      // Numbers spelt otherwise than the writer spells them.
      {R"("x": 80.0)", R"("x": 80)", true},
      {R"("x": 80.0)", R"("x": -0)", true},
      {R"("x": 80.0)", R"("x": -0.0)", true},
      {R"("x": 80.0)", R"("x": 8.0e1)", true},
      {R"("x": 80.0)", R"("x": 8E+1)", true},
      {R"("x": 80.0)", R"("x": 0.30000001192092896)", true},
      {R"("x": 80.0)", R"("x": 1234567890123456.5)", true},
      {R"("x": 80.0)", R"("x": 0.0000000000000000000000001)", true},
      {R"("x": 80.0)", R"("x": 1e-400)", true},
      {R"("x": 80.0)", R"("x": 18446744073709551616)", false},  // left to the model's road
      {R"("x": 80.0)", R"("x": 1e39)", false},
      {R"("x": 80.0)", R"("x": 80.0x)", false},
      {R"("x": 80.0)", R"("x": 080.0)", false},
      {R"("x": 80.0)", R"("x": 80.)", false},
      {R"("x": 80.0)", R"("x": .5)", false},
      {R"("x": 80.0)", R"("x": -.5)", false},
      {R"("x": 80.0)", R"("x": -)", false},
      {R"("x": 80.0)", R"("x": 1.5.2)", false},
      {R"("x": 80.0)", R"("x": -01.5)", false},
      {R"("x": 80.0)", R"("x": 1.5-)", false},
      {R"("x": 80.0)", R"("x": 0.5)", true},
      {R"("x": 80.0)", R"("x": -0.5)", true},
      {R"("x": 80.0)", R"("x": 123456789012345.6)", true},
      {R"("x": 80.0)", R"("x": 0.000000000000001)", true},
      {R"("x": 80.0)", R"("x": +1.0)", false},
      {R"("x": 80.0)", R"("x": 1.0e)", false},
      {R"("x": 80.0)", R"("x": "80.0")", false},
      {R"("x": 80.0)", R"("x": 80.0 )", true},
      {R"("x": 80.0)", R"("x" : 80.0)", true},
      {R"("progress": 7)", R"("progress": 255)", true},
      {R"("progress": 7)", R"("progress": 0)", true},
      {R"("progress": 7)", R"("progress": 256)", false},
      {R"("progress": 7)", R"("progress": 07)", false},
      {R"("progress": 7)", R"("progress": 7.0)", false},
      {R"("progress": 7)", R"("progress": -0)", true},
      {R"("progress": 7)", R"("progress": 1000)", false},
      // Strings: escapes, control bytes, text that is not UTF-8.
      {R"("文档 é")", R"("a\"b\\c\/")", true},
      {R"("文档 é")", R"("\u00e9\n\t\u0001\u001f\u007f\u2028")", true},
      {R"("文档 é")", R"("\ud83d\ude00")", true},
      {R"("文档 é")", R"("\ud800")", false},
      {R"("文档 é")", R"("\udc00")", false},
      {R"("文档 é")", R"("\ud83dx")", false},
      {R"("文档 é")", R"("\ud83d\u0041")", false},
      {R"("文档 é")", R"("\ud83d\uDE00\u00E9\u20AC\u0000\u0041")", true},
      {R"("文档 é")", R"("\u00e")", false},
      {R"("文档 é")", R"("\u00g9")", false},
      {R"("文档 é")", R"("é\\")", true},
      {R"("文档 é")", R"("\"")", true},
      {R"("文档 é")", R"("\")", false},
      {R"("文档 é")", R"("\x")", false},
      {R"("文档 é")", "\"a\tb\"", false},
      {R"("文档 é")", "\"a\x01\"", false},
      {R"("文档 é")", "\"\xff\"", false},
      {R"("文档 é")", "\"\xed\xa0\x80\"", false},
      {R"("文档 é")", "\"\x7f \xe2\x80\xa8\"", true},
      {R"("文档 é")", R"("")", true},
      {R"("文档 é")", R"("a" "b")", false},
      {R"("文档 é")", R"("a)", false},
      {R"("文档 é")", R"(null)", false},
      {R"("type": "record")", R"("type": "reco\u0072d")", true},
      {R"("id": "r_1")", R"("id": "r_\u0031")", true},
      {R"("id": "g_1")", R"("id": "g_\"1")", true},
      {R"("to": "g_1")", R"("to": "g_\u0031")", true},
      {R"("timestamp": "t")", R"("timestamp": "\t")", true},
      {R"("date")", R"("dat\u0065")", true},
      {R"("source": "llm")", R"("source": "user")", true},
      {R"("source": "llm")", R"("source": "ll\u006d")", true},
      {R"("source": "llm")", R"("source": {"user": null})", true},
      {R"("source": "llm")", R"("source": "LLM")", false},
      {R"("confirmed": false)", R"("confirmed": true)", true},
      {R"("confirmed": false)", R"("confirmed": fals)", false},
      {R"("confirmed": false)", R"("confirmed": falsey)", false},
      {R"("confirmed": false)", R"("confirmed": null)", false},
      {R"("confirmed": false)", R"("confirmed": 0)", false},
      // Members otherwise: missing, added, repeated, reordered, misspelt.
      {R"("title": "文档 é",)", R"("title": "文档 é", "extra": [1, {"a": null}],)", true},
      {R"("title": "文档 é",)", R"("title": "文档 é", "title": "t",)", false},
      {R"("title": "文档 é",)", R"("title": "文档 é", "x": 1.0,)", false},
      {R"("date": "2025-01-05",)", "", false},
      {R"("progress": 7,)", "", true},
      {R"("weight": 1.0,)", "", true},
      {R"("type": "record",)", "", false},
      {R"("id": "r_1",
      "date")",
       R"("date": "x", "id": "r_1",
      "date")",
       false},
      {R"("version")", R"("Version")", true},
      {R"("version": "2025-01-05T00:00:00+00:00",)", "", true},
      {R"("layout": {)", R"("layout": {"x": 1, )", true},
      {R"("algorithm": "simple",)", "", true},
      {R"("type": "goal")", R"("type": "note")", false},
      // Damage: commas, colons, brackets, what follows the object.
      {R"(,
      "date")",
       R"(
      "date")",
       false},
      {R"("date": )", R"("date" )", false},
      {R"("date": )", R"("date":: )", false},
      {R"("date": "2025-01-05",)", R"("date": "2025-01-05",,)", false},
      {R"(    }
  ],
  "edges")",
       R"(    }
  },
  "edges")",
       false},
      {R"(    }
  ],
  "edges")",
       R"(    },
  ],
  "edges")",
       false},
      {R"(    }
  ],
  "edges")",
       R"(    }
  ]],
  "edges")",
       false},
      // A NUL byte anywhere: the readers leave the text to the strict reader.
      {R"("x": 80.0)", std::string(R"("x": 80.0)") + '\0', false},
      {R"("x": 80.0)", std::string(R"("x":)") + '\0' + " 80.0", false},
      {R"("x": 80.0)", std::string(R"("x")") + '\0' + ": 80.0", false},
      {R"("x": 80.0)", std::string(R"("x": 8)") + '\0' + "0.0", false},
      {R"("文档 é")", std::string(R"("文档)") + '\0' + R"( é")", false},
      {R"("confirmed": false)", std::string(R"("confirmed": false)") + '\0', false},
      {"{\n  \"version\"", std::string("{") + '\0' + "\n  \"version\"", false},
      {"{\n  \"version\"", std::string(1, '\0') + "{\n  \"version\"", false},
      {"{\n  \"version\"", "\xEF\xBB\xBF{\n  \"version\"", false},
      {"{\n  \"version\"", "[{\n  \"version\"", false},
  };
  const std::string compact = graph_compact_text(g);
  for (const auto& c : cases) {
    // The pretty form (as graph.json is written) and, where the case has a place in
    // it too, the compact one.
    for (const bool is_pretty : {true, false}) {
      std::string text = is_pretty ? pretty : compact;
      if (!c.from.empty()) {
        const auto at = text.find(c.from);
        if (!is_pretty && at == std::string::npos) continue;
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
      }
      // The text as it is and with spaces after it, then damaged at its end (after a
      // NUL byte the strict reader has its own say).
      const std::vector<std::pair<std::string, std::optional<bool>>> variants = {
          {text, c.answered},
          {text + " \n", c.answered},
          {text + " x", false},
          {text + "}", false},
          {text + "{}", false},
          {text.substr(0, text.size() - 1), false},
          {std::string(text).append(1, '\0'), std::nullopt},
      };
      for (const auto& [t, answered] : variants) {
        const std::string s = with_room(t, true);
        const auto model = read_graph_text(s);
        const auto reply = graph_reply_from_text(s, never);
        if (reply) {
          ASSERT_TRUE(model) << t;
          EXPECT_EQ(raw_text(*reply), graph_compact_text(*model)) << t;
        }
        if (answered) {
          EXPECT_EQ(reply.has_value(), *answered) << t;
        }
        const auto read = graph_reply_from_read(
            [&](std::string& into) {
              into = s;
              return true;
            },
            never);
        ASSERT_EQ(read.has_value(), reply.has_value()) << t;
        if (read) {
          EXPECT_EQ(raw_text(*read), raw_text(*reply)) << t;
        }
      }
    }
  }
  // A refused node's text gets no answer, at any place in the graph.
  for (const char* id : {"r_1", "g_1", "t_1"}) {
    for (const auto& text : {pretty, graph_compact_text(g)}) {
      static std::string_view refused_id;
      refused_id = id;
      EXPECT_FALSE(graph_reply_from_text(with_room(text, true), [](std::string_view node, float, float) {
        return node == refused_id;
      })) << id;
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


// The text handed over in pieces is the whole text, in both forms; a sink that
// answers false stops the writing; a fault is answered as the whole writer's.
TEST(GraphText, PiecesMakeTheWholeText) {
  Graph g;
  for (int i = 0; i < 9000; ++i) {
    const std::string id = "t_" + std::to_string(i);
    g.nodes.push_back(Node::Topic{id, std::string(100, 'n') + "主题", static_cast<float>(i) / 7, -1});
    g.edges.push_back({"e" + id, id, "t_0", 0.25f, EdgeSource::User, true});
  }
  for (bool pretty : {true, false}) {
    std::string joined;
    int pieces = 0;
    auto done = write_graph_text(g, pretty, [&](std::string_view piece) {
      joined += piece;
      ++pieces;
      return true;
    });
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(joined, *graph_text(g, pretty));
    EXPECT_GT(pieces, 1);
    pieces = 0;
    auto stopped = write_graph_text(g, pretty, [&](std::string_view) { return ++pieces, false; });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(*stopped);
    EXPECT_EQ(pieces, 1);
  }
  g.edges.back().weight = NAN;
  auto bad = write_graph_text(g, true, [](std::string_view) { return true; });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, graph_text(g, true).error().message);
}

// Reads at once, of graphs of different sizes and of a text nested too deeply, each
// get the answer of their own text, whichever parser they were given; a text nested
// deeper than the strict reader allows stays refused after larger graphs were read.
TEST(GraphText, ReadsAtOnceEachAnswerTheirOwnText) {
  std::vector<std::string> texts;
  for (int size : {2000, 3, 300}) {
    Graph g;
    for (int i = 0; i < size; ++i) {
      const std::string id = "t_" + std::to_string(size) + "_" + std::to_string(i);
      g.nodes.push_back(Node::Topic{id, "主题" + std::to_string(i), static_cast<float>(i), -1});
      g.edges.push_back({"e" + id, id, g.nodes.front().id(), 0.5f, EdgeSource::Llm, false});
    }
    texts.push_back(with_room(*graph_text(g, true), true));
  }
  texts.push_back(with_room(R"({"nodes": [], "edges": [], "x": )" + nested(128) + "}", true));
  std::vector<std::optional<std::string>> expected;
  for (const auto& t : texts) {
    auto model = read_graph_text(t);
    expected.push_back(model ? std::optional(graph_compact_text(*model)) : std::nullopt);
  }
  ASSERT_FALSE(expected.back());
  std::vector<std::string> faults(4);
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < faults.size(); ++r) {
    readers.emplace_back([&, r] {
      for (std::size_t i = 0; i < 12; ++i) {
        const std::size_t k = (i + r) % texts.size();
        const auto reply = graph_reply_from_text(texts[k], never);
        const auto got = reply ? std::optional(raw_text(*reply)) : std::nullopt;
        if (got != expected[k]) faults[r] += "text " + std::to_string(k) + " answered wrongly; ";
      }
    });
  }
  for (auto& t : readers) t.join();
  for (const auto& f : faults) EXPECT_EQ(f, "");
}

// A parser keeps its buffers for a text that fits them, and lets large ones go for a
// much smaller text, so a parser kept after a large graph does not hold that graph's
// buffers while small ones are read; a text larger than its buffers gets new ones.
TEST(GraphText, AParserKeepsBuffersThatFitTheText) {
  namespace fast = json::fast;
  constexpr std::size_t kBig = std::size_t{64} << 20;
  struct Case {
    std::size_t before, text;
    bool kept;
  } cases[] = {
      {kBig, kBig, true},
      {kBig, kBig / 4, true},
      {kBig, kBig / 4 - 1, false},
      {kBig, 1000, false},
      {fast::kKeptParserBytes, 32, true},
      {4096, 4097, false},
  };
  for (const auto& c : cases) {
    simdjson::dom::parser parser;
    ASSERT_TRUE(fast::allocate(parser, c.before, json::kMaxDepth));
    const auto* tape = parser.doc.tape.get();
    ASSERT_TRUE(fast::allocate(parser, c.text, json::kMaxDepth));
    EXPECT_EQ(parser.doc.tape.get() == tape && parser.capacity() == c.before, c.kept)
        << c.before << " then " << c.text;
    EXPECT_GE(parser.capacity(), c.text);
    EXPECT_GE(parser.doc.capacity(), c.text);
    const std::string text = "[1, 2, 3]";
    simdjson::dom::element root;
    EXPECT_FALSE(parser.parse(text).get(root)) << c.before << " then " << c.text;
  }
}

}  // namespace
}  // namespace tesselog::graph
