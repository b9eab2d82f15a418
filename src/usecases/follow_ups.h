// The follow-up steps of the use cases: what a change of a record, a goal or a
// topic makes the workspace's other files do. Here the data files that follow a
// change are written (the record-topic map, the goal lines, graph.json, the
// `records` counter), then the pages rebuilt from them (computed by derived/views.h,
// written by pages/writer.h).
//
// A step never fails its use case: each failure is logged as a warning
// ("[derived] {step} failed (ignored): {e}") and the next step runs. Every use case
// runs them while it holds the workspace's write lock, which the steps that write
// are given (so none runs without it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "derived/views.h"
#include "goals/store.h"
#include "graph/model.h"
#include "journal/record.h"
#include "storage/lock.h"
#include "topic_map/record_topic_map.h"
#include "util/result.h"

namespace tesselog::usecases {

// Runs one follow-up step's result: a failure is logged as a warning; never fails.
void run_step(std::string_view step, const Status& result);

// Runs the steps of the kind, in order (rebuilding the graph from the window's
// records where the kind asks for it, then the pages); never fails.
void refresh_derived_views(const storage::WriteLock& lock, derived::DerivedChange kind);

// Loads, rebuilds (derived::rebuild_graph) and saves the workspace's graph;
// answers the saved graph or save_graph's error text. The first form reads the
// records' entries of the topic map itself.
Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals);
Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root,
                                                const std::vector<journal::Record>& records,
                                                const std::vector<goals::Goal>& goals,
                                                const topic_map::RecordTopics& assigned);

// Rebuilds graph.json from the window's records (derived::recent_records) and every goal.
Status rebuild_recent_graph(const storage::WriteLock& lock);

// The follow-up steps of a saved record, in order: its topics entry (moved from
// `moved_from` when the save renamed its file), its goal line (its own earlier one
// replaced), the graph, the goal index, the topic index and today's goal snapshot.
// Each file is read once and shared between the steps. False when the topics entry
// could not be written (the step is logged; the map keeps what it held).
bool after_record_saved(const storage::WriteLock& lock, const journal::Record& record,
                        const std::optional<goals::EarlierRecord>& earlier,
                        const std::optional<std::string>& moved_from);

// The follow-up steps of a deleted record: its topics entry and its own goal line go,
// then the graph, the goal index, the topic index and the topic pages follow (only
// the pages whose text changed are written).
void after_record_deleted(const storage::WriteLock& lock, const std::string& filename,
                          const std::optional<goals::EarlierRecord>& earlier);

}  // namespace tesselog::usecases
