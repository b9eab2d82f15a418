// What the AI runs (usecases/ai_assist.h) put into their prompts: the goal and
// topic name lists and a goal's representative words. Also the pieces of
// text-to-graph extraction that need no model: chunking and applying one reply to
// a graph.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "graph/model.h"
#include "llm/reply.h"
#include "usecases/extraction.h"
#include "util/json.h"

namespace tesselog::usecases::ai {

namespace fs = std::filesystem;

// The stems of the "*.md" entries of the goals folder except "_index.md", in
// listing order; the suffix test is case-sensitive. Empty when unlistable.
std::vector<std::string> list_goal_names(const fs::path& root);

// Up to five words of a goal file's record lines ("- …"), most frequent first,
// equal counts in byte order. A rating token (动1 … 反3) ends its line; only
// tokens of two or more characters with a non-ASCII character count.
std::vector<std::string> representative_words(std::string_view goal_text);

// One "  - {name}（代表词：a、b）" line per goal, or "（暂无候选目标）".
std::string goal_block(const fs::path& root, const std::vector<std::string>& names);

// The names of the graph's topic nodes in node order.
std::vector<std::string> list_topic_names(const fs::path& root);

// ---- text-to-graph extraction ----

extern const std::string_view kExtractionPrompt;
inline constexpr std::size_t kExtractionChunkBytes = 8000;

// Cuts a text into chunks of 8000 bytes, each cut moved forward to the next
// character start; the empty text is one empty chunk.
std::vector<std::string_view> chunk_text(std::string_view text);

// The topic of a name: its trimmed text in the alias table, else the first topic
// node with exactly that name; empty when neither (or when the name is blank).
std::string resolve_topic_id(const std::vector<std::pair<std::string, std::string>>& alias,
                             const std::vector<graph::Node>& nodes, std::string_view name);

// Applies one readable reply to the graph: its entities as topics (but for names
// holding a disguising character, text::is_name_disguising), then its relations
// between resolvable, distinct topics whose edge id is still absent.
void apply_extraction(graph::Graph& g, const llm::ExtractionRaw& raw, ExtractionAdditions& added);

}  // namespace tesselog::usecases::ai
