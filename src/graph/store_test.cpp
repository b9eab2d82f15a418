#include "graph/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "storage/faults.h"
#include "storage/store.h"
#include "support/test_support.h"
#include "util/clock.h"
#include "util/fast_json.h"

namespace tesselog::graph {
namespace {

using namespace std::chrono;
using testing::LogCapture;
using testing::corrupt_graph_copies;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kWarning = "[graph] graph.json 加载失败，回退到空图（可由 rebuild 恢复）: ";

TEST(GraphStore, MissingFileIsTheEmptyGraphSilently) {
  TempDir dir;
  LogCapture logs;
  EXPECT_EQ(load_graph(dir.path()), Graph{});
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_FALSE(std::filesystem::exists(storage::system_dir(dir.path())));
}

TEST(GraphStore, UnreadableFilesLoadEmptyWarnAndAreKeptAside) {
  const char* texts[] = {
      R"({"nodes": [], "nodes": [], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.5}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 40.0}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": 256}], "edges": []})",
      R"({"nodes": [{"type": "goal", "id": "g", "name": "g", "progress": -1}], "edges": []})",
      R"({"nodes": [{"type": "note", "id": "n"}], "edges": []})",
      R"({"nodes": [{"type": "topic", "name": "t"}], "edges": []})",
      R"({"nodes": [], "edges": [{"id": "e", "from": "a"}]})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "t", "x": 1e39}], "edges": []})",
      R"({"nodes": [], "edges": []} x)",
      "",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xff\"}",
  };
  for (const char* text : texts) {
    TempDir dir;
    const auto path = storage::graph_path(dir.path());
    write_file(path, text);
    LogCapture logs;
    EXPECT_EQ(load_graph(dir.path()), Graph{}) << text;
    ASSERT_EQ(logs.count(kWarning), 1u) << text;
    EXPECT_EQ(logs.count("tesselog_lib::graph::store: [graph] graph.json 加载失败"), 1u);
    EXPECT_EQ(read_file(path), text) << "the file itself is left as it is";

    // One copy per distinct damaged content, however often it is loaded.
    load_graph(dir.path());
    auto copies = corrupt_graph_copies(dir.path());
    ASSERT_EQ(copies.size(), 1u) << text;
    EXPECT_EQ(read_file(copies[0]), text);
  }
}

// The answer read straight from the file is the loaded graph's answer byte for byte,
// file after file: a graph larger than the parser keeps buffers for at any size, a
// small one (the large buffers let go), the large one again, members in another
// order. A file the fast reader leaves to the strict one, or a missing one, gets no
// answer and is left as it is, with nothing logged or kept aside: the caller's load
// does that.
TEST(GraphStore, ReplyFromTheFileIsTheLoadedGraphsAnswer) {
  Graph large;
  for (int i = 0; i < 40000; ++i) {
    const std::string id = "t_" + std::to_string(i);
    large.nodes.push_back(Node::Topic{id, std::string(120, 'n') + "主题", static_cast<float>(i) / 7, 1.5f});
    large.edges.push_back({"e" + id, id, "t_0", 0.25f, EdgeSource::User, i % 2 == 0});
  }
  const std::string large_text = *graph_text(large, true);
  ASSERT_GT(large_text.size(), json::fast::kKeptParserBytes);
  const std::string texts[] = {
      large_text,
      R"({"version": "v", "nodes": [{"type": "topic", "id": "t", "name": "n", "x": 1.50, "y": 1e2}], "edges": []})",
      large_text,
      R"({"edges": [{"to": "t", "from": "t", "id": "e", "weight": 0.5}], "nodes": [{"name": "n", "id": "t", "type": "topic"}]})",
      R"({"nodes": [], "nodes": [], "edges": []})",
      R"({"nodes": [{"type": "topic", "id": "t", "name": "t", "x": 1e39}], "edges": []})",
      R"({"nodes": [], "edges": []} x)",
      "{\"nodes\": [], \"edges\": [], \"version\": \"\xff\"}",
      "",
  };
  const auto never = [](std::string_view, float, float) { return false; };
  for (const auto& text : texts) {
    TempDir dir;
    const auto path = storage::graph_path(dir.path());
    write_file(path, text);
    std::optional<json::Json> reply;
    {
      LogCapture logs;
      reply = load_graph_reply(dir.path(), never);
      EXPECT_TRUE(logs.lines().empty()) << text.substr(0, 100);
    }
    const Graph loaded = load_graph(dir.path());
    if (reply) {
      EXPECT_EQ(json::raw_json_text(*reply), graph_compact_text(loaded))
          << text.substr(0, 100);
    } else {
      EXPECT_EQ(loaded, Graph{}) << text.substr(0, 100);
    }
    EXPECT_EQ(reply.has_value(), corrupt_graph_copies(dir.path()).empty()) << text.substr(0, 100);
    EXPECT_EQ(read_file(path), text) << "the file itself is left as it is";
  }
  TempDir empty;
  EXPECT_FALSE(load_graph_reply(empty.path(), never));
}

TEST(GraphStore, ParseErrorsNameTheFile) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  write_file(path, R"({"nodes": []})");
  LogCapture logs;
  load_graph(dir.path());
  const std::string expected = std::string(kWarning) + "文件损坏（解析失败）: " + path.string() +
                               ": JSON 解析失败: missing field `edges`";
  EXPECT_EQ(logs.count(expected), 1u) << (logs.lines().empty() ? "" : logs.lines()[0]);
}

TEST(GraphStore, SaveDropsDanglingEdgesAndStamps) {
  TempDir dir;
  Graph g;
  g.nodes.push_back(Node::Topic{"t_a", "a", 12, 0.8f});
  g.nodes.push_back(Node::Goal{"g_b", "目标", 7, 80, 150});
  g.edges.push_back({"e1", "g_b", "t_a", 2, EdgeSource::Llm, false});
  g.edges.push_back({"e2", "t_a", "gone", 1, EdgeSource::User, true});
  g.edges.push_back({"e3", "t_a", "g_b", 0.8f, EdgeSource::User, true});

  const struct {
    nanoseconds frac;
    const char* stamp;
  } stamps[] = {{0ns, "2025-01-05T14:30:05+00:00"}, {120ms, "2025-01-05T14:30:05.120+00:00"},
                {123456us, "2025-01-05T14:30:05.123456+00:00"}, {1ns, "2025-01-05T14:30:05.000000001+00:00"}};
  for (const auto& s : stamps) {
    clock::ScopedFixedClock fixed(
        clock::TimePoint(duration_cast<system_clock::duration>((sys_days{2025y / January / 5} + 14h + 30min + 5s + s.frac).time_since_epoch())));
    auto saved = save_graph(dir.path(), g);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->version, s.stamp);
    EXPECT_EQ(saved->layout.timestamp, s.stamp);
    EXPECT_EQ(saved->layout.algorithm, "");
    ASSERT_EQ(saved->edges.size(), 2u);
    EXPECT_EQ(saved->edges[1].id, "e3");
    EXPECT_EQ(load_graph(dir.path()), *saved);
  }

  EXPECT_EQ(read_file(storage::graph_path(dir.path())), R"({
  "version": "2025-01-05T14:30:05.000000001+00:00",
  "nodes": [
    {
      "type": "topic",
      "id": "t_a",
      "name": "a",
      "x": 12.0,
      "y": 0.8
    },
    {
      "type": "goal",
      "id": "g_b",
      "name": "目标",
      "progress": 7,
      "x": 80.0,
      "y": 150.0
    }
  ],
  "edges": [
    {
      "id": "e1",
      "from": "g_b",
      "to": "t_a",
      "weight": 2.0,
      "source": "llm",
      "confirmed": false
    },
    {
      "id": "e3",
      "from": "t_a",
      "to": "g_b",
      "weight": 0.8,
      "source": "user",
      "confirmed": true
    }
  ],
  "layout": {
    "algorithm": "",
    "timestamp": "2025-01-05T14:30:05.000000001+00:00"
  }
})");
}

// A large graph is written in pieces; the file then holds exactly the saved graph's
// text, and any change to it (a byte, a longer or a missing file) is seen, whether
// the file is checked against the graph's text or against what the save wrote.
TEST(GraphStore, FileHoldsTheSavedGraphUntilItChanges) {
  TempDir dir;
  Graph g;
  for (int i = 0; i < 6000; ++i) {
    const std::string id = "r_" + std::to_string(i);
    g.nodes.push_back(Node::Record{id, "2025-01-05", "14:30", std::string(120, 'x') + "记录", 80, 150});
    g.edges.push_back({"e_" + id, id, "t_a", 0.8f, EdgeSource::Llm, false});
  }
  g.nodes.push_back(Node::Topic{"t_a", "a", 12, 0.5f});
  WrittenText written;
  auto saved = save_graph(dir.path(), compact_graph(g), written);
  ASSERT_TRUE(saved) << saved.error();
  const auto path = storage::graph_path(dir.path());
  const std::string text = read_file(path);
  ASSERT_GT(text.size(), std::size_t{2} << 20);  // more than one piece
  std::string made;
  ASSERT_TRUE(write_graph_text(*saved, true, [&](std::string_view piece) {
    made += piece;
    return true;
  }));
  EXPECT_EQ(text, made);
  EXPECT_EQ(written.size, text.size());
  EXPECT_TRUE(graph_file_holds(dir.path(), *saved));
  EXPECT_TRUE(graph_file_holds(dir.path(), written));
  EXPECT_FALSE(graph_file_holds(dir.path(), compact_graph(g)));  // not stamped: another text

  std::string swapped = text;  // the same length and bytes, two of them swapped
  const std::size_t at = swapped.find("r_5000");
  ASSERT_NE(at, std::string::npos);
  std::swap(swapped[at + 2], swapped[at + 3]);
  std::string changed = text;
  changed[changed.size() / 2] = 'y';
  for (const std::string& other : {swapped, changed, text + " ", text.substr(0, text.size() - 1)}) {
    write_file(path, other);
    EXPECT_FALSE(graph_file_holds(dir.path(), *saved));
    EXPECT_FALSE(graph_file_holds(dir.path(), written));
  }
  std::filesystem::remove(path);
  EXPECT_FALSE(graph_file_holds(dir.path(), *saved));
  EXPECT_FALSE(graph_file_holds(dir.path(), written));
}

TEST(GraphStore, DanglingEdgesLoadAndGoAtTheNextSave) {
  TempDir dir;
  write_file(storage::graph_path(dir.path()),
             R"({"nodes": [{"type": "topic", "id": "t", "name": "t"}], "edges": [["e", "t", "nowhere"]]})");
  auto g = load_graph(dir.path());
  ASSERT_EQ(g.edges.size(), 1u);
  auto saved = save_graph(dir.path(), g);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->edges.empty());
  EXPECT_TRUE(load_graph(dir.path()).edges.empty());
}

TEST(GraphStore, EmptyGraphSavesWithEmptyLists) {
  TempDir dir;
  clock::ScopedFixedClock fixed(clock::TimePoint(sys_days{2025y / January / 5}));
  ASSERT_TRUE(save_graph(dir.path(), Graph{}));
  EXPECT_EQ(read_file(storage::graph_path(dir.path())),
            "{\n  \"version\": \"2025-01-05T00:00:00+00:00\",\n  \"nodes\": [],\n  \"edges\": [],\n"
            "  \"layout\": {\n    \"algorithm\": \"\",\n    \"timestamp\": \"2025-01-05T00:00:00+00:00\"\n  }\n}");
  EXPECT_TRUE(std::filesystem::is_directory(storage::stats_dir(dir.path())));
}

TEST(GraphStore, NonFiniteValuesAreRefusedAndTheFileKept) {
  TempDir dir;
  Graph good;
  good.nodes.push_back(Node::Topic{"t_a", "a", 1, 2});
  ASSERT_TRUE(save_graph(dir.path(), good));
  const std::string before = read_file(storage::graph_path(dir.path()));

  for (float bad : {INFINITY, -INFINITY, NAN}) {
    Graph g = good;
    g.edges.push_back({"e", "t_a", "t_a", bad, EdgeSource::Llm, false});
    auto r = save_graph(dir.path(), g);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("序列化 graph.json 失败: ")) << r.error();
    EXPECT_EQ(read_file(storage::graph_path(dir.path())), before);
  }
}

TEST(GraphStore, WriteFailureIsReported) {
  TempDir dir;
  storage::faults::Scope scope;
  scope->fail_nth_step(1, ENOSPC);
  auto r = save_graph(dir.path(), Graph{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(ErrorCode::IOError, "写入 graph.json 失败: IO 错误: " +
                                                     std::error_code(ENOSPC, std::generic_category()).message()));
  EXPECT_FALSE(std::filesystem::exists(storage::graph_path(dir.path())));
}

// A folder in the file's place reads as unreadable, not as a crash; the next save
// moves it aside, keeping what it holds, and writes the graph.
TEST(GraphStore, AFolderInTheFilesPlaceIsMovedAsideBySave) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  write_file(path / "x", "kept");
  {
    LogCapture logs;
    EXPECT_EQ(load_graph(dir.path()), Graph{});
    EXPECT_EQ(logs.count(kWarning), 1u);
  }
  Graph g;
  ensure_topic_node(g, "a");
  ASSERT_TRUE(save_graph(dir.path(), g));
  EXPECT_EQ(load_graph(dir.path()).nodes.size(), 1u);
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    if (e.path().filename().string().starts_with("graph.json.not-a-file-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0] / "x"), "kept");
}

// A graph.json that cannot be read at all (no permission, an I/O error; injected,
// since tests run as root) cannot be kept aside, so it is never replaced; once it
// reads again, a damaged one is kept aside before the save replaces it.
TEST(GraphStore, UnreadableFileIsNeverReplacedWithoutItsCopy) {
  for (int error : {EACCES, EIO}) {
    TempDir dir;
    const auto path = storage::graph_path(dir.path());
    const std::string hand_edited = R"({"nodes": [{"type": "topic", "id": "t_a", "name": "a"}], "edges": [], "x": )";
    write_file(path, hand_edited);
    storage::faults::Scope scope;
    scope->fail_reads_of(path, error);
    LogCapture logs;
    EXPECT_EQ(load_graph(dir.path()), Graph{});
    EXPECT_EQ(logs.count("[graph] could not keep a copy of the unreadable graph.json: IO 错误: "), 1u);
    auto r = save_graph(dir.path(), Graph{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "写入 graph.json 失败: 现有 graph.json 无法读取且未能留存副本，不予覆盖: IO 错误: " +
                             std::error_code(error, std::generic_category()).message());
    EXPECT_EQ(logs.count("[graph] graph.json was not replaced"), 1u);
    EXPECT_EQ(read_file(path), hand_edited);
    EXPECT_TRUE(corrupt_graph_copies(dir.path()).empty());

    scope->clear();
    ASSERT_TRUE(save_graph(dir.path(), Graph{}));
    ASSERT_EQ(corrupt_graph_copies(dir.path()).size(), 1u);
    EXPECT_EQ(read_file(corrupt_graph_copies(dir.path())[0]), hand_edited);
  }
}

// A save over a damaged file whose copy could not be written refuses too; a save
// over one already kept writes at once.
TEST(GraphStore, DamagedFileIsKeptBeforeASaveReplacesIt) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  write_file(path, "{damaged");
  storage::faults::Scope scope;
  scope->fail_nth_step(1, ENOSPC);  // the copy's first write step
  auto r = save_graph(dir.path(), Graph{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "写入 graph.json 失败: 现有 graph.json 无法读取且未能留存副本，不予覆盖: 无法留存其副本");
  EXPECT_EQ(read_file(path), "{damaged");
  scope->clear();
  ASSERT_TRUE(save_graph(dir.path(), Graph{}));
  ASSERT_EQ(corrupt_graph_copies(dir.path()).size(), 1u);
  EXPECT_EQ(read_file(corrupt_graph_copies(dir.path())[0]), "{damaged");
}

// A pipe or a link to a device in graph.json's place never blocks a load and is
// no content to keep: a save replaces the link.
TEST(GraphStore, OddFilesInItsPlace) {
  TempDir dir;
  const auto path = storage::graph_path(dir.path());
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  testing::must_finish_within(std::chrono::seconds(10), "load over a pipe",
                              [&] { EXPECT_EQ(load_graph(dir.path()), Graph{}); });
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  testing::must_finish_within(std::chrono::seconds(10), "load over /dev/zero",
                              [&] { EXPECT_EQ(load_graph(dir.path()), Graph{}); });
  ASSERT_TRUE(save_graph(dir.path(), Graph{}));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
}

// A link planted in graph.json's place may lead to a private file outside the
// workspace: its bytes are never copied in. A save sets the link itself aside (the
// file it leads to untouched), and copies of plain damaged files are private.
TEST(GraphStore, DamagedLinkIsSetAsideNeverCopied) {
  TempDir dir;
  TempDir outside;
  const auto secret = outside.path() / "id_key";
  write_file(secret, "-----PRIVATE KEY----- not a graph");
  const auto path = storage::graph_path(dir.path());
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink(secret, path);

  auto no_secret_inside = [&] {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!std::filesystem::is_symlink(e.symlink_status()) && e.is_regular_file()) {
        EXPECT_EQ(read_file(e.path()).find("PRIVATE KEY"), std::string::npos) << e.path();
      }
    }
  };
  {
    // A load neither copies nor moves it (it holds no lock).
    LogCapture logs;
    EXPECT_EQ(load_graph(dir.path()), Graph{});
    EXPECT_EQ(logs.count(kWarning), 1u);
  }
  no_secret_inside();
  EXPECT_TRUE(corrupt_graph_copies(dir.path()).empty());
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  // A save sets the link aside: the file it leads to stays as it was.
  ASSERT_TRUE(save_graph(dir.path(), Graph{}));
  no_secret_inside();
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  auto copies = corrupt_graph_copies(dir.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(copies[0]));
  EXPECT_EQ(std::filesystem::read_symlink(copies[0]), secret);
  EXPECT_EQ(read_file(secret), "-----PRIVATE KEY----- not a graph");

  // So is a second hard link to a file, which could stand for a file outside.
  TempDir linked;
  const auto hard = storage::graph_path(linked.path());
  std::filesystem::create_directories(hard.parent_path());
  write_file(outside.path() / "other", "{damaged, linked");
  std::filesystem::create_hard_link(outside.path() / "other", hard);
  load_graph(linked.path());
  EXPECT_TRUE(corrupt_graph_copies(linked.path()).empty());
  ASSERT_TRUE(save_graph(linked.path(), Graph{}));
  ASSERT_EQ(corrupt_graph_copies(linked.path()).size(), 1u);
  EXPECT_EQ(read_file(outside.path() / "other"), "{damaged, linked");

  // A plain damaged file is copied, readable by its owner only.
  TempDir plain;
  write_file(storage::graph_path(plain.path()), "{damaged");
  load_graph(plain.path());
  ASSERT_EQ(corrupt_graph_copies(plain.path()).size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(corrupt_graph_copies(plain.path())[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tesselog::graph
