/*
 * Gathers the workspace text that AI prompts are grounded on, and applies extraction replies to a
 * graph. Goal names come from listing the goals folder, and goal_block reads each goal's file
 * again to count its representative words; topic names come from a fresh load of the graph on
 * every call. For extraction, chunk_text cuts the input into views over the caller's text, and
 * apply_extraction adds a reply's entities first, recording them in an alias table that
 * resolve_topic_id consults before the graph's nodes when it joins relation ends.
 */
#include "usecases/ai_prompts.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "goals/store.h"
#include "graph/store.h"
#include "journal/record.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::usecases::ai {

std::vector<std::string> list_goal_names(const fs::path& root) {
  std::vector<std::string> out;
  // Names alone are taken: a goals folder that leads out of the workspace is not listed.
  if (!storage::folder_readable(root, goals::goals_dir(root))) return out;
  for (const auto& e : storage::disk_at(goals::goals_dir(root)).entries(goals::goals_dir(root))) {
    const std::string& name = e.name;
    if (!name.ends_with(".md") || name == "_index.md") continue;
    // Drops the three bytes of ".md" to leave the stem.
    out.push_back(name.substr(0, name.size() - 3));
  }
  return out;
}

namespace {

// Two characters and an exact byte length of label plus one keep this to one label followed by one
// ASCII digit from 1 to 3: "动3" is 3 + 1 bytes and passes, while "动4" fails and counts as an
// ordinary word.
bool is_rating_token(std::string_view token) {
  if (text::char_count(token) != 2) return false;
  for (auto label : journal::kRatingLabels) {
    if (token.starts_with(label)) {
      const char digit = token.back();
      return token.size() == label.size() + 1 && digit >= '1' && digit <= '3';
    }
  }
  return false;
}

// At least two characters, and any byte above 127, which in UTF-8 means any non-ASCII character:
// "PPT" and the one-character "写" both fail.
bool counts_as_word(std::string_view token) {
  if (text::char_count(token) < 2) return false;
  return std::ranges::any_of(token, [](char c) { return static_cast<unsigned char>(c) > 127; });
}

}  // namespace

std::vector<std::string> representative_words(std::string_view goal_text) {
  std::map<std::string, std::size_t> counts;
  for (auto raw : text::split_lines(goal_text)) {
    const auto line = text::trim(raw);
    // The test is made on the trimmed line, so indented "  - " lines count too.
    if (!line.starts_with("- ")) continue;
    for (auto token : text::split_white_space(line.substr(2))) {
      // A rating token stops the rest of the line: in "- 2024-03-01 撰写申报书 初稿 动3 专2" only 撰写申报书 and
      // 初稿 are counted, since the ASCII date fails counts_as_word and "专2" comes after "动3".
      if (is_rating_token(token)) break;
      if (counts_as_word(token)) ++counts[std::string(token)];
    }
  }
  std::vector<std::pair<std::string, std::size_t>> words(counts.begin(), counts.end());
  // The map is in byte order already; a stable sort by count keeps it for ties.
  std::ranges::stable_sort(words, [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size() && i < 5; ++i) out.push_back(words[i].first);
  return out;
}

std::string goal_block(const fs::path& root, const std::vector<std::string>& names) {
  if (names.empty()) return "（暂无候选目标）";
  std::vector<std::string> lines;
  for (const auto& name : names) {
    std::vector<std::string> words;
    // A failed read or a missing file leaves no words, and the goal gets a bare name line.
    if (auto t = storage::read_text_if_exists(goals::goals_dir(root) / (name + ".md")); t && t->has_value()) {
      words = representative_words(**t);
    }
    lines.push_back(words.empty() ? "  - " + name : "  - " + name + "（代表词：" + text::join(words, "、") + "）");
  }
  return text::join(lines, "\n");
}

std::vector<std::string> list_topic_names(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& n : graph::load_graph(root).nodes) {
    if (const auto* t = n.as<graph::Node::Topic>()) out.push_back(t->name);
  }
  return out;
}

// ---- text-to-graph extraction ----

const std::string_view kExtractionPrompt =
    "你是「divu」的知识图谱抽取引擎。从用户给的一段工作文本里抽取**工作领域的实体与关系**，用于构建工作关联图谱。\n"
    "\n"
    "这是**工作完成日志**：抽取的是具体的工作项/项目/交付物/方法/工具，不是效能或情绪描述。\n"
    "\n"
    "实体（entities）规则：\n"
    "- name：≤30 字的**工作实体名**（项目名/交付物名/方法名/工具名等，如「相图计算」「青苗计划」「技术路线图」）。**严禁**效能或情绪词（如「专注」「投入」「高效」「反思」）。\n"
    "- type：实体类型，从这些里选：project（项目/主线）、deliverable（交付物/文档）、method（方法/流程）、tool（工具/平台）、concept（工作概念/领域）。\n"
    "\n"
    "关系（relationships）规则：\n"
    "- source / target：必须是上面 entities 里出现过的 name。\n"
    "- relation：中文动词短语，描述两者的工作关系（如「包含」「属于」「引用」「推进」「产出」「依赖」）。\n"
    "\n"
    "只输出严格 JSON（无 markdown、无代码围栏）：\n"
    "{\"entities\":[{\"name\":\"...\",\"type\":\"...\"}],\"relationships\":[{\"source\":\"...\",\"target\":\"...\",\"relation\":\"...\"}]}\n"
    "\n"
    "若文本无明确工作实体与关系，返回 {\"entities\":[],\"relationships\":[]}";

// Each cut moves forward to the next character start, so a chunk can exceed 8000 bytes by a
// partial character: with 7999 'a' then "字字", the cut at 8000 lands inside the first 字 and moves
// to 8002, leaving a 3-byte last chunk. The chunks view the caller's text, which must outlive
// them.
std::vector<std::string_view> chunk_text(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (text.size() - start > kExtractionChunkBytes) {
    std::size_t cut = start + kExtractionChunkBytes;
    while (cut < text.size() && !text::is_char_boundary(text, cut)) ++cut;
    out.push_back(text.substr(start, cut - start));
    start = cut;
  }
  // Pushes the remainder, or a single empty chunk for the empty text, so the result is never
  // empty.
  if (start < text.size() || out.empty()) out.push_back(text.substr(start));
  return out;
}

std::string resolve_topic_id(const std::vector<std::pair<std::string, std::string>>& alias,
                             const std::vector<graph::Node>& nodes, std::string_view name) {
  const auto key = text::trim(name);
  if (key.empty()) return {};
  // The latest entry for a text wins.
  for (auto it = alias.rbegin(); it != alias.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  // Stored topic names are normalised, so a raw name longer than the stored one is found only
  // through the alias.
  for (const auto& n : nodes) {
    if (const auto* t = n.as<graph::Node::Topic>(); t && t->name == key) return t->id;
  }
  return {};
}

void apply_extraction(graph::Graph& g, const llm::ExtractionRaw& raw, ExtractionAdditions& added) {
  std::vector<std::pair<std::string, std::string>> alias;
  for (const auto& entity : raw.entities) {
    const auto name = text::trim(entity.name);
    // A name that hides what it shows makes no topic (nor is it matched to the topic
    // it imitates), as for the names a user gives.
    if (name.empty() || text::has_name_disguising(name)) continue;
    // Computed before ensure_topic_node, which would otherwise make every topic look existing.
    const bool existed = has_node(g, graph::topic_node_id(graph::normalize_topic_name(name)));
    const std::string id = graph::ensure_topic_node(g, name);
    alias.emplace_back(std::string(name), id);
    if (!existed) {
      added.topic_ids.push_back(id);
      const auto* node = graph::find_node(std::as_const(g), id);
      const auto* topic = node ? node->as<graph::Node::Topic>() : nullptr;
      // The stored name can differ from the raw one, since the node is named after normalisation.
      added.topic_names.push_back(topic ? topic->name : graph::normalize_topic_name(name));
    }
  }
  for (const auto& rel : raw.relationships) {
    const std::string from = resolve_topic_id(alias, g.nodes, rel.source);
    const std::string to = resolve_topic_id(alias, g.nodes, rel.target);
    if (from.empty() || to.empty() || from == to) continue;
    // The id depends only on the two ends, so a second relation in the same direction is skipped
    // whatever its words, while the reverse direction gets its own id.
    std::string id = "e_" + from + "_" + to;
    if (has_edge(g, id)) continue;
    // Each new edge gets the fixed 0.8f value, the Llm source and is left unconfirmed.
    graph::Edge e{id, from, to, 0.8f, graph::EdgeSource::Llm, false};
    g.edges.push_back(e);
    added.edges.push_back(std::move(e));
  }
}

}  // namespace tesselog::usecases::ai
