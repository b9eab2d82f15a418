// The use case that ends a text-to-graph extraction: what the model's answers
// added, merged into the graph as it is when the last answer came.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/model.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// What one or more replies added to a graph.
struct ExtractionAdditions {
  std::vector<std::string> topic_ids;
  std::vector<std::string> topic_names;
  std::vector<graph::Edge> edges;
};

// Whether the graph has a node or an edge of the id.
bool has_node(const graph::Graph& g, std::string_view id);
bool has_edge(const graph::Graph& g, std::string_view id);

// Re-applies additions to a freshly loaded graph: each topic is ensured, each edge
// appended when its id is absent and both ends exist. Answers what was added.
ExtractionAdditions merge_additions(graph::Graph& g, const ExtractionAdditions& found);

struct ExtractionMerged {
  graph::Graph graph;        // as saved
  ExtractionAdditions added; // what was still missing from it
};

// Reloads the graph under the write lock, merges the additions into it and saves
// it, so graph changes saved while the model was answering stay.
inline constexpr struct MergeExtraction : Writing {
  Result<ExtractionMerged> operator()(const Workspace& ws, const ExtractionAdditions& found) const;
} merge_extraction{};

}  // namespace tesselog::usecases
