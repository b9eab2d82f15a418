// Answers the commands shape from a use case's result.
#pragma once

#include "graph/graph_text.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::commands {

// null for a change that answers nothing, or its error.
inline Result<json::Json> null_or_fail(const Status& done) {
  if (!done) return fail(done.error());
  return json::Json(nullptr);
}

// The whole graph as a change left it, or its error.
inline Result<json::Json> graph_or_fail(const Result<graph::Graph>& changed) {
  if (!changed) return fail(changed.error());
  return graph::graph_reply(*changed);
}

}  // namespace tesselog::commands
