/*
 * Checks that `read_compact_pieces`, fed a text in pieces of several sizes, either gives no answer
 * or gives exactly the whole-text reader's graph compacted, with the id table's numbering and the
 * own ids included. Written forms and JSON of their shape must be taken, and other forms and
 * damaged texts left. An unreadable piece must end the read. `load_compact_graph` must match
 * `load_graph` in graph, log lines and corrupt copies, and `save_graph` must refuse to replace a
 * known file that can no longer be read.
 */
#include "graph/compact_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <regex>

#include "graph/graph_text.h"
#include "graph/store.h"
#include "storage/faults.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::graph {
namespace {

using testing::LogCapture;
using testing::corrupt_graph_copies;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The text handed over in pieces of `size` bytes (0: whole).
TextPieces text_in_pieces(const std::string& text, std::size_t size) {
  // The text is captured by reference, so the caller's string must outlive the pieces. Once `at`
  // reaches the end, each call gives an empty view, which the reader takes as the end of the text.
  return [&text, size, at = std::size_t{0}]() mutable -> std::optional<std::string_view> {
    // Size 0 hands over the rest at once. A 10-byte text in pieces of 7 goes as 7 bytes, then 3,
    // then empty.
    const std::size_t n = size == 0 ? text.size() - at : std::min(size, text.size() - at);
    const std::string_view piece = std::string_view(text).substr(at, n);
    at += n;
    return piece;
  };
}

// Compared by bits so that -0.0f and 0.0f differ, which == would treat as equal.
bool same_float_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Two compact graphs hold the same: nodes (signs of zero included), edges as
// numbered, the id table in its order, the own ids.
void expect_same_compact(const CompactGraph& a, const CompactGraph& b, const std::string& what) {
  EXPECT_EQ(a.version, b.version) << what;
  EXPECT_EQ(a.layout, b.layout) << what;
  // ASSERT stops here if the node lists differ, so `b.nodes[i]` below stays in range.
  ASSERT_EQ(a.nodes, b.nodes) << what;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    EXPECT_TRUE(same_float_bits(a.nodes[i].x(), b.nodes[i].x()) && same_float_bits(a.nodes[i].y(), b.nodes[i].y()))
        << what;
  }
  ASSERT_EQ(a.edges.size(), b.edges.size()) << what;
  for (std::size_t i = 0; i < a.edges.size(); ++i) {
    // Compared field by field, with the weight compared by its bits.
    const CompactEdge &x = a.edges[i], &y = b.edges[i];
    EXPECT_TRUE(x.from == y.from && x.to == y.to && x.id == y.id && same_float_bits(x.weight, y.weight) &&
                x.source == y.source && x.confirmed == y.confirmed)
        << what << " edge " << i;
  }
  // Texts are compared number by number, so the same texts interned in another order fail here.
  ASSERT_EQ(a.ids.size(), b.ids.size()) << what;
  for (std::uint32_t i = 0; i < a.ids.size(); ++i) EXPECT_EQ(a.ids.text(i), b.ids.text(i)) << what;
  EXPECT_EQ(a.own_ids, b.own_ids) << what;
}

// Checks the reader on one text at several piece sizes: whenever it answers, the
// whole-text reader accepts the text and its graph, compacted, is the answer.
// Answers whether the reader took the text (at every size alike).
bool check_pieces_read(const std::string& text) {
  const auto whole = read_graph_text(text);
  std::optional<bool> taken;
  // Size 1 splits every token, escape and multi-byte character across pieces; size 0 gives the
  // whole text as one piece.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
    const auto read = read_compact_pieces(text_in_pieces(text, size));
    const std::string what = text + " (pieces of " + std::to_string(size) + ")";
    // The first size sets `taken`, and every later size must agree with it.
    if (taken) {
      EXPECT_EQ(*taken, read.has_value()) << what;
    }
    taken = read.has_value();
    if (!read) continue;
    // An answer for a text the whole-text reader refuses fails here.
    EXPECT_TRUE(whole) << what << ": taken, though the whole-text reader refuses it";
    if (whole) expect_same_compact(*read, compact_graph(*whole), what);
  }
  // `taken` is always set, since the loop runs over five sizes.
  return *taken;
}

Graph odd_values_graph() {
  Graph g;
  g.version = "2026-07-01T08:00:00Z";
  g.layout = {"simple", "2026-07-01T08:00:00Z"};
  g.nodes = {
      Node::Record{"r_20260701_0800", "2026-07-01", "08:00", "引号 \" 反斜杠 \\ 换行\n制表\t控制\x01 😀", 80.5f, -0.0f},
      Node::Record{"r_20260701_0900", "2026-07-01", "09:00", "", 1e-45f, 3.4028235e38f},
      Node::Goal{"g_目标", "目标", 255, 0.1f, 16777216.0f},
      Node::Goal{"g_b", "b", 0, -80.0f, 0},
      Node::Topic{"t_a", "a/b", 1e16f, -1e-7f},
  };
  // The first id follows "e_{from}_{to}" and the second "g2t_{from}_{to}", so both become codes.
  // "hand made" and "e_dangling" become own ids, since neither matches its ends. The last edge's
  // end "nowhere" belongs to no node.
  g.edges = {
      {"e_r_20260701_0800_g_目标", "r_20260701_0800", "g_目标", 1.0f, EdgeSource::User, true},
      {"g2t_g_目标_t_a", "g_目标", "t_a", 3.0f, EdgeSource::Llm, false},
      {"hand made", "r_20260701_0900", "t_a", 0.8f, EdgeSource::Llm, false},
      {"e_r_20260701_0900_t_a", "r_20260701_0900", "t_a", 0.3f, EdgeSource::User, false},
      {"e_dangling", "t_a", "nowhere", 1.0f, EdgeSource::Llm, true},
  };
  return g;
}

// The forms the writers give, and JSON of the same shape, are read in pieces.
TEST(CompactRead, TakesTheWrittenFormsAndTheirShape) {
  const Graph g = odd_values_graph();
  // Both forms `graph_text` gives for the odd-values graph and for an empty graph, then
  // hand-written JSON. That JSON has reordered members, no version or layout, surrounding
  // whitespace, escapes, exponent forms, a goal without progress and edges without weight, source
  // or confirmed.
  const std::string texts[] = {
      *graph_text(g, true),
      *graph_text(g, false),
      *graph_text(Graph{}, true),
      R"({"nodes": [], "edges": []})",
      R"({"edges": [], "layout": {}, "nodes": []})",
      R"({"layout": {"timestamp": "t"}, "edges": [], "nodes": [], "version": "v"})",
      " \r\n\t{ \"nodes\" : [ ] , \"edges\" : [ ] } \n",
      R"({"nodes": [{"y": 2, "x": -1.5e3, "name": "\u00e9\u4e2d\/\b\f\r\u0000\uffff", "id": "t", "type": "topic"},
                    {"type": "goal", "id": "g", "name": "g", "progress": 7, "x": 0.1E+2},
                    {"type": "goal", "id": "h", "name": "h"},
                    {"type": "record", "id": "r", "date": "d", "time": "t", "title": "\"q\""}],
          "edges": [{"to": "g", "from": "t", "id": "e_t_g"},
                    {"id": "x", "from": "g", "to": "t", "weight": 123456789012345678, "source": "user", "confirmed": true},
                    {"id": "y", "from": "g", "to": "t", "weight": -0.0, "confirmed": false}]})",
  };
  // Each text must be taken at every piece size.
  for (const auto& text : texts) EXPECT_TRUE(check_pieces_read(text)) << text;
}

// Depth 2 gives "[[]]". The result is used as the value of an unknown key, which the reader leaves
// on seeing the key.
std::string arrays_nested_in(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every other form, and every damaged text, is left to the whole-text readers
// (which accept some of them): never an answer of its own.
TEST(CompactRead, LeavesEveryOtherTextToTheWholeTextReaders) {
  // Grouped roughly as: wrong top-level or member kinds, unknown, repeated or missing keys,
  // members of another node kind, numbers outside the fast decoder's grammar or range, wrong
  // source or confirmed values, broken JSON structure or trailing text, NUL bytes, a byte-order
  // mark, surrogate and bad escapes, a raw tab, invalid UTF-8, and texts with no graph object at
  // all.
  const std::string texts[] = {
      R"(["v", [], []])",
      R"({"nodes": [], "edges": [], "layout": ["x"]})",
      R"({"nodes": [], "edges": [], "extra": 1})",
      R"({"nodes": [], "nodes": [], "edges": []})",
      R"({"nodes": []})",
      R"({"edges": []})",
      R"({"version": null, "nodes": [], "edges": []})",
      R"({"nodes": [{"x": 1.5, "name": "n", "id": "t", "type": "topic", "extra": 1}], "edges": []})",
      R"({"nodes": [{"type": "record", "id": "r", "date": "d", "time": "t", "title": "x", "progress": "x"}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "progress": 1}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "date": "d"}], "edges": []})",
      R"({"nodes": [{"type": "topic", "type": "topic", "id": "t", "name": "n"}], "edges": []})",
      R"({"nodes": [{"id": "t", "name": "n"}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n"}, {"id": "u", "name": "n"}], "edges": []})",
      R"({"nodes": [{"type": "note", "id": "n"}], "edges": []})",
      R"({"nodes": [["topic", "t", "n"]], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": -0}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e39}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 18446744073709551615}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e999}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 01}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1.}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": .5}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": +1}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e}], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": "1"}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 256}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": -1}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": -0}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.0}], "edges": []})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "source": {"llm": null}}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "source": "none"}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "confirmed": 1}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "confirmed": tru}]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a"}]})",
      R"({"nodes": [], "edges": [["e", "a", "b"]]})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a", "to": "b", "to": "c"}]})",
      R"({"nodes": [], "edges": []} x)",
      R"({"nodes": [], "edges": []} {})",
      R"({"nodes": [], "edges": [],})",
      R"({"nodes": [,], "edges": []})",
      R"({"nodes": [] "edges": []})",
      R"({"nodes": [], "edges": [])",
      std::string(R"({"nodes": [], "edges": []})") + '\0',
      std::string(R"({"nodes": [], "edges": [], "version": "a)") + '\0' + "b\"}",
      "\xEF\xBB\xBF{\"nodes\": [], \"edges\": []}",
      R"({"nodes": [], "edges": [], "version": "\ud83d\ude00"})",
      R"({"nodes": [], "edges": [], "version": "\ud800x"})",
      R"({"nodes": [], "edges": [], "version": "\x"})",
      R"({"nodes": [], "edges": [], "version": "\u12g4"})",
      "{\"nodes\": [], \"edges\": [], \"version\": \"a\tb\"}",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xff\"}",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xc3\"}",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xed\xa0\x80\"}",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xc0\xaf\"}",
      "{\"nodes\": [], \"edges\": [], \"\xff\": 1}",
      R"({"nodes": [], "edges": [], "x": )" + arrays_nested_in(200) + "}",
      "",
      "  ",
      "null",
      "{}",
      "[]",
  };
  // Each must be left at every piece size, whatever the whole-text reader says.
  for (const auto& text : texts) EXPECT_FALSE(check_pieces_read(text)) << text;
  // Numbers at the ends of the range: taken or not, read alike.
  for (const std::string text : {
           R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1e-400, "y": 1e-320}], "edges": []})",
           R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 3.4028236e38}], "edges": []})",
           R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": -3.4028235677973366e38}], "edges": []})",
           R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 999999999999999999}], "edges": []})",
           R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": 0.1234567890123456789012345678901234567890}],
               "edges": []})",
       }) {
    // The result is not checked. These numbers sit at the decoder's float and integer limits, so
    // only agreement with the whole-text reader at every size matters.
    check_pieces_read(text);
  }
}

// Damage anywhere in a written text: cut short at every byte, or one byte changed.
// Whatever the reader takes, the whole-text reader takes alike (`check_pieces_read`).
TEST(CompactRead, DamagedWrittenTextIsNeverMisread) {
  const std::string text = *graph_text(odd_values_graph(), false);
  // Every proper prefix, from the empty text up, must be left.
  for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(check_pieces_read(text.substr(0, n))) << n;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Structural characters, a digit, a letter, a space, a byte that is never valid UTF-8, and
    // NUL.
    for (const char c : {'"', '\\', ',', '}', ']', '1', 'x', ' ', '\xff', '\0'}) {
      std::string changed = text;
      changed[i] = c;
      // The result is ignored: some changes still give a valid graph (a digit inside a number,
      // say), and those must be read as the whole-text reader reads them.
      check_pieces_read(changed);
    }
  }
}

// A text that cannot be read to its end gets no answer.
TEST(CompactRead, AnUnreadablePieceEndsTheReading) {
  const std::string text = *graph_text(odd_values_graph(), true);
  // `good` is the count of one-byte pieces handed over before failure. With `text.size()`, even
  // the complete text fails where its end would be signalled, and still gets no answer.
  for (const std::size_t good : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size()}) {
    std::size_t handed = 0;
    const TextPieces next = [&]() -> std::optional<std::string_view> {
      if (handed == good) return std::nullopt;
      // After `good` one-byte pieces, the next call fails instead of giving the empty end-of-text
      // piece.
      return std::string_view(text).substr(handed++, 1);
    };
    EXPECT_FALSE(read_compact_pieces(next)) << good;
  }
}

// The compact load is the plain load compacted, for every file: the same graph,
// the same warnings, the same copy of a damaged file.
TEST(CompactRead, LoadIsThePlainLoadCompacted) {
  std::string large;
  {
    Graph g;
    // 9000 records with titles over 100 bytes push the text past 2 MiB, so a file load reads it in
    // several pieces.
    for (int i = 0; i < 9000; ++i) {
      const std::string id = "r_" + std::to_string(i);
      g.nodes.push_back(Node::Record{id, "2025-01-05", "14:30", std::string(100, 'x') + "记录", 80, 150});
      g.edges.push_back({"e_" + id + "_t_a", id, "t_a", 0.8f, EdgeSource::Llm, false});
    }
    g.nodes.push_back(Node::Topic{"t_a", "a", 12, 0.5f});
    large = *graph_text(g, true);
    ASSERT_GT(large.size(), std::size_t{2} << 20);  // several pieces
  }
  // Beside the large text and the written form, texts the compact reader leaves (an array edge, a
  // layout array, -0, a surrogate pair, a missing edges list, progress 256), the large text cut by
  // one byte, invalid UTF-8 and an empty file. Each load must still end like the plain one.
  const std::string texts[] = {
      large,
      *graph_text(odd_values_graph(), true),
      R"({"nodes": [{"type": "topic", "id": "t", "name": "t"}], "edges": [["e", "t", "nowhere"]]})",
      R"({"nodes": [], "edges": [], "layout": ["x"]})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "n", "x": -0}], "edges": []})",
      R"({"nodes": [], "edges": [], "version": "\ud83d\ude00"})",
      R"({"nodes": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 256}], "edges": []})",
      large.substr(0, large.size() - 1),
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xff\"}",
      "",
  };
  for (const auto& text : texts) {
    const std::string what = text.substr(0, 100);
    // Separate folders, so the corrupt copies and logs of one load do not reach the other.
    TempDir plain_dir, compact_dir;
    write_file(storage::graph_path(plain_dir.path()), text);
    write_file(storage::graph_path(compact_dir.path()), text);
    std::vector<std::string> plain_lines, compact_lines;
    CompactGraph plain, compact;
    {
      LogCapture logs;
      // The reference: the plain load, then compacted.
      plain = compact_graph(load_graph(plain_dir.path()));
      plain_lines = logs.lines();
    }
    {
      LogCapture logs;
      compact = load_compact_graph(compact_dir.path());
      compact_lines = logs.lines();
    }
    expect_same_compact(compact, plain, what);
    // The same lines, but for the folder each names and the second in a copy's name.
    const auto unstamped = [](std::vector<std::string> lines, const std::filesystem::path& dir) {
      for (auto& line : lines) {
        // The search runs again after each replacement, so every occurrence of the folder is
        // replaced.
        for (std::size_t at; (at = line.find(dir.string())) != std::string::npos;) {
          line.replace(at, dir.string().size(), "<ws>");
        }
        line = std::regex_replace(line, std::regex("corrupt-[0-9]+"), "corrupt-<secs>");
      }
      return lines;
    };
    EXPECT_EQ(unstamped(compact_lines, compact_dir.path()), unstamped(plain_lines, plain_dir.path())) << what;
    const auto plain_copies = corrupt_graph_copies(plain_dir.path()), compact_copies = corrupt_graph_copies(compact_dir.path());
    ASSERT_EQ(compact_copies.size(), plain_copies.size()) << what;
    // Each copy holds exactly the bytes of the text written.
    for (std::size_t i = 0; i < compact_copies.size(); ++i) EXPECT_EQ(read_file(compact_copies[i]), text) << what;
    EXPECT_EQ(read_file(storage::graph_path(compact_dir.path())), text) << "the file itself is left as it is";
  }
  // A missing file loads as an empty graph with no log lines.
  TempDir missing;
  LogCapture logs;
  expect_same_compact(load_compact_graph(missing.path()), CompactGraph{}, "missing");
  EXPECT_TRUE(logs.lines().empty());
}

// A file that cannot be read is loaded as `load_graph` loads it: empty, with its
// warning.
TEST(CompactRead, UnreadableFileLoadsEmpty) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  write_file(path, *graph_text(odd_values_graph(), true));
  storage::faults::Scope scope;
  // Reads of the file fail with EIO, so the compact load must fall back as `load_graph` does for
  // an unreadable file.
  scope->fail_reads_of(path, EIO);
  LogCapture logs;
  expect_same_compact(load_compact_graph(dir.path()), CompactGraph{}, "unreadable");
  EXPECT_EQ(logs.count("[graph] graph.json 加载失败，回退到空图（可由 rebuild 恢复）: "), 1u);
}

// A save over a file this process read or wrote reads it to its end (in pieces)
// first: one that can no longer be read is not replaced, as before.
TEST(CompactRead, SaveOverAKnownFileThatCanNoLongerBeReadRefuses) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  ASSERT_TRUE(save_graph(dir.path(), odd_values_graph()));
  // Saving the graph loaded back makes this a file the process has both read and written, and the
  // save still succeeds while the file is readable.
  ASSERT_TRUE(save_graph(dir.path(), load_compact_graph(dir.path())));  // known, readable: replaced
  const std::string rewritten = read_file(path);
  storage::faults::Scope scope;
  scope->fail_reads_of(path, EIO);
  LogCapture logs;
  // With reads failing, the existing file can be neither read nor copied, so the save must return
  // an error.
  auto r = save_graph(dir.path(), odd_values_graph());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "写入 graph.json 失败: 现有 graph.json 无法读取且未能留存副本，不予覆盖: IO 错误: " +
                                  std::error_code(EIO, std::generic_category()).message());
  // The file still holds the bytes of the second save.
  EXPECT_EQ(read_file(path), rewritten);
}

}  // namespace
}  // namespace tesselog::graph
