// The runner's self-check of what it wrote, and the golden expected-set it can
// export for an outside evaluation harness.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catchup/packed_records.h"
#include "catchup/runner.h"
#include "graph/compact.h"
#include "graph/model.h"
#include "graph/store.h"
#include "journal/record.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::catchup {

// Ids of the edges whose `from` or `to` is not among the node ids, in edge order.
std::vector<std::string> find_dangling_edges(const std::vector<graph::Edge>& edges,
                                             const std::unordered_set<std::string_view>& node_ids);

// Re-reads the earliest record, then checks the graph: no dangling edge, one record
// node per distinct (date, time). Prints its success line. A reader error is a
// plain error; a failed check an assertion.
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records);
// The same, given the graph the run saved: when graph.json still holds exactly its
// text, that graph is checked rather than a second copy loaded from the file.
// `first_goal_is_its_own`: the earliest record's goal line was in its file before
// the run, so reading it back is no sign that an inferred goal was written there;
// it must read back unchanged.
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const graph::Graph& saved, bool first_goal_is_its_own = false);
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const graph::CompactGraph& saved, bool first_goal_is_its_own = false);
// The graph's part of the check, made while the run still holds the graph: the
// success line to print, or the failed check. graph.json is not written again
// after it, so it may be made before the rest.
using GraphCheck = std::expected<std::string, CatchupError>;
GraphCheck check_saved_graph(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                             const graph::CompactGraph& saved);
// `written` is what the save wrote: the file is checked against its length and
// digest instead of against the graph's text made again.
GraphCheck check_saved_graph(const std::filesystem::path& root, const PackedRecords& records,
                             const graph::CompactGraph& saved, const graph::WrittenText& written);
// The check with the graph's part made before.
CatchupResult self_check(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                         const GraphCheck& graph_check, bool first_goal_is_its_own = false);
CatchupResult self_check(const std::filesystem::path& root, const PackedRecords& records, const GraphCheck& graph_check,
                         bool first_goal_is_its_own = false);

// Pretty JSON (two-space indent, keys of the value's own order, no final line
// break), written whole: "序列化 {path} 失败: {e}" / "写入 {path} 失败: {e}".
Status write_json_pretty(const std::filesystem::path& path, const nlohmann::json& value);

// The four expected-set values (keys sorted at every level). The two that grow with
// the archive are written straight into a writer as pretty text, entry by entry,
// calling `pass_on` after each and stopping when it answers false; the others are
// trees.
bool write_records_expected(json::TextWriter& w, const std::vector<journal::Record>& records,
                            const std::function<bool()>& pass_on);
bool write_records_expected(json::TextWriter& w, const PackedRecords& records, const std::function<bool()>& pass_on);
nlohmann::json goals_expected(const std::vector<journal::Record>& records, const std::vector<std::string>& goal_names);
nlohmann::json goals_expected(const PackedRecords& records, const std::vector<std::string>& goal_names);
nlohmann::json topics_expected(const std::vector<journal::Record>& records);
nlohmann::json topics_expected(const PackedRecords& records);
bool write_graph_expected(json::TextWriter& w, const graph::Graph& graph, const std::function<bool()>& pass_on);
bool write_graph_expected(json::TextWriter& w, const graph::CompactGraph& graph, const std::function<bool()>& pass_on);
// The same with the node counts given: the graph's edges are all it reads.
bool write_graph_expected(json::TextWriter& w, const graph::CompactGraph& graph, const NodeCounts& node_counts,
                          std::size_t node_total, const std::function<bool()>& pass_on);
std::string golden_readme_text();

// Writes the expected-set into `{dir}/workspace`.
Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::Graph& graph);
Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph);
// The same with the node counts given (the nodes may have been let go).
Status emit_golden(const std::filesystem::path& dir, const std::vector<journal::Record>& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                   const NodeCounts& node_counts, std::size_t node_total);
Status emit_golden(const std::filesystem::path& dir, const PackedRecords& records,
                   const std::vector<std::string>& goal_names, const graph::CompactGraph& graph,
                   const NodeCounts& node_counts, std::size_t node_total);

}  // namespace tesselog::catchup
