/*
 * Checks what the runner wrote and exports the golden expected-set for an outside harness. The
 * self-check re-reads the first record from disk, then looks at the graph: no edge may dangle, and
 * there must be one record node per distinct (date, time) key. The graph's part can be computed
 * first, while the run still holds the graph, and handed to self_check later. The export writes
 * four JSON files and a README under `{dir}/workspace`, stopping at the first failure. The two
 * files that grow with the archive are streamed in pieces. Each public overload forwards to a
 * template, so `std::vector<journal::Record>` and `PackedRecords` share one body.
 */
#include "catchup/golden.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "graph/store.h"
#include "journal/store.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/json.h"
#include "util/json_chunks.h"
#include "util/text.h"

namespace tesselog::catchup {
namespace {

// Topics are normalized by cutting each name to this many chars, so two names that agree up to
// that cut share one entry in topics_expected.
constexpr std::size_t kTopicNormChars = 30;

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The `true` flag marks an assertion: the runner prints such a message alone and exits 101 rather
// than 1.
CatchupError assertion(std::string message) { return CatchupError{"assertion failed: " + std::move(message), true}; }

// The message spans three lines, "assertion failed: {message}", "  left: {left}" and " right:
// {right}", and the runner prints it unchanged.
CatchupError assertion_eq(std::string message, std::string_view left, std::string_view right) {
  return CatchupError{"assertion failed: " + std::move(message) + "\n  left: " + std::string(left) +
                          "\n right: " + std::string(right),
                      true};
}

// A whole-file write that replaces what the name holds: a link planted under that
// name is replaced, never followed, so its target is left as it was.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // Like a plain write, it creates no folder.
  if (!storage::disk_at(path.parent_path()).is_folder(path.parent_path())) return fail(ErrorCode::NotFound, std::strerror(ENOENT));
  // An export the next run writes again: no flush of its own.
  if (auto w = storage::write_file_atomic(path, bytes, storage::FileMode::Normal, storage::Durability::Rebuilt); !w) {
    // The storage error is passed on as it stands; the callers add their own prefix to its
    // message.
    return fail(w.error());
  }
  return {};
}

// Writes a pretty JSON text as `fill` makes it, handed to the file in pieces of
// about a megabyte: an expected-set of a large archive is never whole in memory,
// neither as a tree nor as text. `fill` calls its second argument after each
// entry of a long list, and stops when that answers false (the write failed).
// The same errors as write_json_pretty.
Status write_json_pretty_in_pieces(const std::filesystem::path& path, const json::PieceFill& fill) {
  // The path's text appears in both error messages below.
  const std::string shown = text::path_to_text(path);
  // A missing parent folder is reported as NotFound before any file is opened, just as
  // write_whole_file does.
  if (!storage::disk_at(path.parent_path()).is_folder(path.parent_path())) {
    return fail(ErrorCode::NotFound, "写入 " + shown + " 失败: " + std::strerror(ENOENT));
  }
  // `produce` returns nullopt when the pieces were all written, or the text of the error that
  // stopped them.
  const auto produce = [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    // A stopped write reports its own error.
    auto written = json::write_in_pieces(true, fill, sink);
    if (!written) return written.error();
    return std::nullopt;
  };
  auto w = storage::write_file_atomic_from(path, produce, storage::FileMode::Normal, storage::Durability::Rebuilt);
  // A Serialize failure becomes InvalidArgument under the same "序列化" message write_json_pretty
  // gives a failed dump. Every other failure keeps its own code under the "写入" message.
  if (!w && w.error().kind == storage::StorageError::Kind::Serialize) {
    return fail(ErrorCode::InvalidArgument, "序列化 " + shown + " 失败: " + w.error().detail);
  }
  if (!w) return fail(w.error().code(), "写入 " + shown + " 失败: " + w.error().text());
  return {};
}

}  // namespace

// One pass in edge order. An edge with both ends missing is still listed once. The views in
// `node_ids` must stay valid for the call, and no edges gives an empty list.
std::vector<std::string> find_dangling_edges(const std::vector<graph::Edge>& edges,
                                             const std::unordered_set<std::string_view>& node_ids) {
  std::vector<std::string> ids;
  for (const auto& e : edges) {
    if (!node_ids.contains(e.from) || !node_ids.contains(e.to)) ids.push_back(e.id);
  }
  return ids;
}

namespace {
// These are declared ahead so the public overloads below can call the templates, which are defined
// further down.
template <class Records>
Status emit_golden_of(const std::filesystem::path& dir, const Records& records,
                      const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                      const NodeCounts& node_counts, std::size_t node_total);
template <class Records>
GraphCheck check_graph(const Records& records, const graph::CompactGraph& g);
}  // namespace

// Passing an empty CompactGraph makes check_saved_graph_of find no saved nodes, so the graph is
// loaded from graph.json.
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records) {
  return self_check(root, records, graph::CompactGraph{});
}

// The full graph is turned into its compact form before the check.
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const graph::Graph& saved, bool first_goal_is_its_own) {
  return self_check(root, records, graph::compact_graph(saved), first_goal_is_its_own);
}

CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const graph::CompactGraph& saved, bool first_goal_is_its_own) {
  // With no records there is nothing to re-read: success, and no line is printed.
  if (records.empty()) return {};
  return self_check(root, records, check_saved_graph(root, records, saved), first_goal_is_its_own);
}

namespace {
template <class Records>
CatchupResult self_check_of(const std::filesystem::path& root, const Records& records, const GraphCheck& graph_check,
                            bool first_goal_is_its_own) {
  // With no records this returns success without looking at `graph_check`, even when it holds a
  // failure.
  if (records.empty()) return {};
  const auto& first = records.front();
  // The record is read back from disk by its file name. A reader error is a plain error (assertion
  // false), so the runner exits 1 rather than 101.
  auto reread = journal::read_record_by_name(root, first.filename);
  if (!reread) return std::unexpected(CatchupError{reread.error().text(), false});
  // Date and time are compared as strings, quoted in the message, e.g. left: "09:05" against
  // right: "09:06".
  if (reread->date != first.date) {
    return std::unexpected(assertion_eq("round-trip date mismatch", in_quotes(reread->date), in_quotes(first.date)));
  }
  if (reread->time != first.time) {
    return std::unexpected(assertion_eq("round-trip time mismatch", in_quotes(reread->time), in_quotes(first.time)));
  }
  // A goal read back fails unless `first_goal_is_its_own` is set and the record's own goal equals
  // it. No goal read back always passes; a goal read back while the flag is off, or while the
  // record has no goal or another one, is an assertion.
  if (reread->goal && !(first_goal_is_its_own && first.goal && *reread->goal == *first.goal)) {
    return std::unexpected(assertion("原始记录不应被写入目标行，但读回了 goal=Some(\"" + *reread->goal + "\")"));
  }
  // The graph result is consulted only after the record round-trip passes, so a record mismatch is
  // reported first.
  if (!graph_check) return std::unexpected(graph_check.error());
  // The success line already ends in a line break.
  std::cout << *graph_check;
  return {};
}

// `written` is non-null only through the PackedRecords overload.
template <class Records>
GraphCheck check_saved_graph_of(const std::filesystem::path& root, const Records& records,
                                const graph::CompactGraph& saved, const graph::WrittenText* written) {
  // The file as saved reads back as the saved graph: it need not be held twice.
  if (!saved.nodes.empty() &&
      (written ? graph::graph_file_holds(root, *written) : graph::graph_file_holds(root, saved))) {
    return check_graph(records, saved);
  }
  return check_graph(records, graph::load_compact_graph(root));
}
}  // namespace

CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const GraphCheck& graph_check, bool first_goal_is_its_own) {
  return self_check_of(root, records, graph_check, first_goal_is_its_own);
}
CatchupResult self_check(const std::filesystem::path& root, const PackedRecords& records, const GraphCheck& graph_check,
                         bool first_goal_is_its_own) {
  return self_check_of(root, records, graph_check, first_goal_is_its_own);
}

GraphCheck check_saved_graph(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                             const graph::CompactGraph& saved) {
  return check_saved_graph_of(root, records, saved, nullptr);
}
GraphCheck check_saved_graph(const std::filesystem::path& root, const PackedRecords& records,
                             const graph::CompactGraph& saved, const graph::WrittenText& written) {
  return check_saved_graph_of(root, records, saved, &written);
}

namespace {
template <class Records>
GraphCheck check_graph(const Records& records, const graph::CompactGraph& g) {
  std::vector<std::string> dangling;
  {
    // `e.from` and `e.to` index the table from first_nodes. An end whose entry is kNoNode has no
    // node, so the edge dangles. `id` is a buffer that edge_id reuses for each id.
    const auto first = g.first_nodes();
    std::string id;
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
      const auto& e = g.edges[i];
      if (first[e.from] == graph::CompactGraph::kNoNode || first[e.to] == graph::CompactGraph::kNoNode) {
        dangling.emplace_back(g.edge_id(i, id));
      }
    }
  }
  if (!dangling.empty()) {
    std::string list = "[";
    // The list reads like ["a", "b"], every id quoted and all in edge order.
    for (std::size_t i = 0; i < dangling.size(); ++i) list += (i ? ", " : "") + in_quotes(dangling[i]);
    list += "]";
    return std::unexpected(assertion("图谱存在悬空边: " + list));
  }

  // `keys` are views into the records' date and time, so the records must outlive them. Sorting
  // and then unique give the number of distinct (date, time) pairs.
  const std::size_t r = count_nodes(g.nodes).records;
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  keys.reserve(records.size());
  for (const auto& rec : records) keys.emplace_back(rec.date, rec.time);
  std::sort(keys.begin(), keys.end());
  const auto k = static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
  const std::size_t n = records.size();
  // For example, with 5 records of which two share date and time, k is 4. The graph must then hold
  // 4 record nodes, and the message counts 1 as merged.
  if (r != k) {
    std::ostringstream s;
    s << "record 节点数 " << r << " ≠ 去重 date+time 键数 " << k << " (" << n << " 条记录中 " << n - k
      << " 条因时间戳碰撞合并)";
    return std::unexpected(assertion_eq(s.str(), std::to_string(r), std::to_string(k)));
  }
  // The success line is indented and ends in a line break; self_check prints it.
  std::ostringstream line;
  line << "  ✓ 自检通过: 图谱无悬空边, record 节点 " << r << " = 去重 date+time 键 (" << n << " 条记录, " << n - k
       << " 条因同分钟 mtime 合并)\n";
  return line.str();
}
}  // namespace

// The dump uses a two-space indent and leaves non-ASCII unescaped. The strict handler throws on
// invalid UTF-8, which is caught and reported as a serialization error.
Status write_json_pretty(const std::filesystem::path& path, const nlohmann::json& value) {
  const std::string shown = text::path_to_text(path);
  std::string body;
  try {
    body = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return fail(ErrorCode::InvalidArgument, "序列化 " + shown + " 失败: " + e.what());
  }
  // The code of write_whole_file is kept and its message is put under the path's "写入" prefix.
  if (auto ok = write_whole_file(path, body); !ok)
    return fail(ok.error().code, "写入 " + shown + " 失败: " + ok.error().message);
  return {};
}

namespace {
template <class Records>
bool records_expected_of(json::TextWriter& w, const Records& records, const std::function<bool()>& pass_on) {
  // Keyed by file name in byte order, the later record of a name winning: the
  // records' places sorted by name, the last of each run of equal names kept.
  // The names are read once, not at every comparison.
  std::vector<std::string_view> names;
  names.reserve(records.size());
  for (const auto& r : records) names.emplace_back(r.filename);
  // Places are held as 32-bit indices, so the record count must fit in them.
  std::vector<std::uint32_t> order(records.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort is stable, so equal names keep their input order and the last of each run is the
  // record that came latest. For example, [a.md#0, b.md#1, a.md#2] sorts to [0, 2, 1]: place 0 is
  // skipped, a.md is written from 2, then b.md.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  w.begin_object();
  w.key("__meta");
  w.begin_object();
  // The meta keys are written in byte order, as are goal and topics below; any new field must go
  // in its sorted place.
  w.field("known_limit", "records are document-inventory format (no ratings/narrative); ratings all 0");
  w.field_unsigned("record_count", records.size());
  w.field("rule", "goal = record's 分类 field; topics = 相对路径 2nd-level segment");
  w.field("source", "catchup-runner --emit-golden");
  w.field("workspace", "notes/workspace");
  w.end_object();
  w.key("records");
  w.begin_object();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& r = records[order[i]];
    if (i + 1 < order.size() && names[order[i + 1]] == names[order[i]]) continue;
    w.key(r.filename);
    w.begin_object();
    w.key("goal");
    // A record with no goal gets a JSON null, not an empty string.
    if (r.goal) {
      w.string(*r.goal);
    } else {
      w.null();
    }
    w.key("topics");
    w.begin_array();
    for (const auto& t : r.topics) w.string(t);
    w.end_array();
    w.end_object();
    // When pass_on answers false, the function returns with the object left unclosed; the caller's
    // write then reports the failure.
    if (!pass_on()) return false;
  }
  w.end_object();
  w.end_object();
  return true;
}

template <class Records>
nlohmann::json goals_expected_of(const Records& records, const std::vector<std::string>& goal_names) {
  // One pass over the records, however many goals there are.
  std::unordered_map<std::string_view, std::size_t> counts;
  // `counts` is keyed by views into the records' goals. A goal that is not in `goal_names` never
  // reaches the output.
  for (const auto& r : records) {
    if (r.goal) ++counts[*r.goal];
  }
  nlohmann::json goals = nlohmann::json::object();
  for (const auto& name : goal_names) {
    const auto it = counts.find(name);
    // A listed goal with no records gets 0. The nlohmann object keeps its keys sorted whatever the
    // order of `goal_names`.
    goals[name] = it == counts.end() ? 0 : it->second;
  }
  return nlohmann::json{{"__meta", {{"goal_count", goal_names.size()}}}, {"goals", std::move(goals)}};
}

template <class Records>
nlohmann::json topics_expected_of(const Records& records) {
  struct Entry {
    std::size_t count = 0;
    std::vector<std::string> raw_names;
  };
  // std::less<> lets find take the string_view directly; a string is built only when a new
  // normalized name is added.
  std::map<std::string, Entry, std::less<>> topics;
  // Every topic entry of every record in order, read in place.
  for (const auto& r : records) {
    for (const auto& topic : r.topics) {
      const std::string_view norm = text::cut_chars(topic, kTopicNormChars);
      auto it = topics.find(norm);
      if (it == topics.end()) it = topics.emplace(std::string(norm), Entry{}).first;
      Entry& e = it->second;
      // Every occurrence counts, a repeat within one record included. `raw_names` keeps each
      // distinct original name once, in first-seen order, so two names cut to the same 30 chars
      // make one entry with two raw names.
      ++e.count;
      if (std::find(e.raw_names.begin(), e.raw_names.end(), topic) == e.raw_names.end()) e.raw_names.emplace_back(topic);
    }
  }
  nlohmann::json map = nlohmann::json::object();
  for (const auto& [norm, e] : topics) map[norm] = nlohmann::json{{"count", e.count}, {"raw_names", e.raw_names}};
  return nlohmann::json{
      {"__meta",
       {{"rule", "topic name normalized via 30-char truncation (plans/v1/12 + v2/12)"}, {"topic_count", topics.size()}}},
      {"topics", std::move(map)}};
}
}  // namespace

bool write_records_expected(json::TextWriter& w, const std::vector<journal::Record>& records,
                            const std::function<bool()>& pass_on) {
  return records_expected_of(w, records, pass_on);
}
bool write_records_expected(json::TextWriter& w, const PackedRecords& records, const std::function<bool()>& pass_on) {
  return records_expected_of(w, records, pass_on);
}
nlohmann::json goals_expected(const std::vector<journal::Record>& records, const std::vector<std::string>& goal_names) {
  return goals_expected_of(records, goal_names);
}
nlohmann::json goals_expected(const PackedRecords& records, const std::vector<std::string>& goal_names) {
  return goals_expected_of(records, goal_names);
}
nlohmann::json topics_expected(const std::vector<journal::Record>& records) { return topics_expected_of(records); }
nlohmann::json topics_expected(const PackedRecords& records) { return topics_expected_of(records); }

bool write_graph_expected(json::TextWriter& w, const graph::Graph& graph, const std::function<bool()>& pass_on) {
  // The full graph is turned into its compact form first.
  return write_graph_expected(w, graph::compact_graph(graph), pass_on);
}

bool write_graph_expected(json::TextWriter& w, const graph::CompactGraph& graph, const std::function<bool()>& pass_on) {
  // The node counts are taken from the graph's own nodes; the overload below needs only the edges.
  return write_graph_expected(w, graph, count_nodes(graph.nodes), graph.nodes.size(), pass_on);
}

bool write_graph_expected(json::TextWriter& w, const graph::CompactGraph& graph, const NodeCounts& c,
                          std::size_t node_total, const std::function<bool()>& pass_on) {
  w.begin_object();
  w.key("__meta");
  w.begin_object();
  w.field_unsigned("edge_count", graph.edges.size());
  w.key("nodes");
  w.begin_object();
  w.field_unsigned("goal", c.goals);
  w.field_unsigned("record", c.records);
  w.field_unsigned("topic", c.topics);
  w.field_unsigned("total", node_total);
  w.end_object();
  w.end_object();
  w.key("edges");
  w.begin_array();
  // Edges go out in the graph's order, each with its keys confirmed, from, source, to in byte
  // order. pass_on is called after each one.
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const graph::CompactEdge& e = graph.edges[i];
    w.begin_object();
    w.key("confirmed");
    w.boolean(e.confirmed);
    w.field("from", graph.from(i));
    w.field("source", graph::edge_source_name(e.source));
    w.field("to", graph.to(i));
    w.end_object();
    if (!pass_on()) return false;
  }
  w.end_array();
  w.end_object();
  return true;
}

std::string golden_readme_text() {
  // The README is fixed text, with a line break after every line, the last included.
  static constexpr const char* kLines[] = {
      "# Golden expected-set — notes/workspace",
      "",
      "Generated by `catchup-runner --emit-golden` (plans/v1/16 §2.2). This is the",
      "deterministic baseline the `vetting-rig` harness scores AI output against.",
      "",
      "## Regenerate",
      "",
      "```bash",
      "cd apps/tesselog/build/release",
      "cmake --build . --config Release --target catchup_runner && ./catchup_runner \\",
      "  --root ../../../../notes/workspace \\",
      "  --emit-golden ../../../../apps/vetting-rig/golden",
      "```",
      "",
      "## Inference rules",
      "",
      "- **goal** ← the record's `分类：` field (de-duplicated → top-level goals).",
      "- **topics** ← the `相对路径：` 2nd-level directory segment, normalized via the",
      "30-char truncation (plans/v1/12 + v2/12).",
      "- **graph edges** ← record→goal (user/confirmed)",
      "+ record→topic (llm/unconfirmed).",
      "",
      "## ⚠️ Known limits (eval reports MUST declare these)",
      "",
      "The 905 source records are **document-inventory** format (`原始文件`/`相对路径`/",
      "`分类`), with **no five-dimension ratings and no narrative body**. Therefore:",
      "",
      "- `ratings` are all 0 in the baseline → the ratings-MAE metric is recorded",
      "but NOT gated (plans/v1/16 D-6).",
      "- Topic inference is structural (directory",
      "names), not semantic — topics alignment scores measure directory-name",
      "overlap, not deep content similarity.",
      "- Monthly `pattern`/`suggestion` are",
      "rule-derived, not authored — they serve as structural reference only.",
  };
  std::string out;
  for (const char* line : kLines) {
    out += line;
    out += '\n';
  }
  return out;
}

Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::Graph& graph) {
  return emit_golden(dir, records, goal_names, graph::compact_graph(graph));
}

Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph) {
  return emit_golden(dir, records, goal_names, graph, count_nodes(graph.nodes), graph.nodes.size());
}

Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                   const NodeCounts& node_counts, std::size_t node_total) {
  return emit_golden_of(dir, records, goal_names, graph, node_counts, node_total);
}

Status emit_golden(const std::filesystem::path& dir, const PackedRecords& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                   const NodeCounts& node_counts, std::size_t node_total) {
  return emit_golden_of(dir, records, goal_names, graph, node_counts, node_total);
}

namespace {
template <class Records>
Status emit_golden_of(const std::filesystem::path& dir, const Records& records,
                      const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                      const NodeCounts& node_counts, std::size_t node_total) {
  const std::filesystem::path target = dir / "workspace";
  // A link in place of the folder would send the files wherever it points.
  if (storage::FileInfo entry; !storage::disk_at(target).stat(target, entry, false) && entry.kind == storage::EntryKind::Link) {
    return fail(ErrorCode::IOError, "创建 golden 目录失败: " + std::string(std::strerror(ELOOP)));
  }
  // The target folder and any missing parents are created before the first file is written.
  if (const auto ec = storage::disk_at(target).make_folders(target)) return fail(storage::error_kind(ec), "创建 golden 目录失败: " + ec.message());
  const auto records_file = [&](json::TextWriter& w, const std::function<bool()>& pass_on) {
    return write_records_expected(w, records, pass_on);
  };
  // The files are written in this order. A failure returns at once and leaves the ones already
  // written in place.
  if (auto ok = write_json_pretty_in_pieces(target / "records_expected.json", records_file); !ok) return ok;
  if (auto ok = write_json_pretty(target / "goals_expected.json", goals_expected(records, goal_names)); !ok) return ok;
  if (auto ok = write_json_pretty(target / "topics_expected.json", topics_expected(records)); !ok) return ok;
  const auto graph_file = [&](json::TextWriter& w, const std::function<bool()>& pass_on) {
    return write_graph_expected(w, graph, node_counts, node_total, pass_on);
  };
  if (auto ok = write_json_pretty_in_pieces(target / "graph_expected.json", graph_file); !ok) return ok;
  // The README is small, so it is written whole rather than in pieces.
  if (auto ok = write_whole_file(target / "README.md", golden_readme_text()); !ok) {
    return fail(ok.error().code, "写入 golden README 失败: " + ok.error().message);
  }
  return {};
}

}  // namespace

}  // namespace tesselog::catchup
