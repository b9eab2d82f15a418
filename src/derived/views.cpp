/*
 * Builds the text and the file locations of the derived pages: the goal index, the topic index and
 * one page per topic. It also gathers the records of the graph's date window from the month
 * folders. Both graph forms are handled: `Graph` looks nodes up by string id, while `CompactGraph`
 * indexes by numbered id and builds its topic-to-record links in two passes over the edges. Every
 * topic name goes through `topic_page_path` before its page is made. Pages are handed one at a
 * time to a callback, and the first failing status the callback returns ends the walk.
 */
#include "derived/views.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "goals/store.h"
#include "journal/parse.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::derived {

namespace {

// The first node of each id.
std::unordered_map<std::string_view, const graph::Node*> first_nodes(const graph::Graph& g) {
  // `try_emplace` never overwrites, so a later node with a repeated id is ignored. The keys view
  // into the node ids, so the map is only usable while `g` lives unchanged.
  std::unordered_map<std::string_view, const graph::Node*> out;
  out.reserve(g.nodes.size());
  for (const auto& n : g.nodes) out.try_emplace(n.id(), &n);
  return out;
}

template <class T>
const T* node_as(const std::unordered_map<std::string_view, const graph::Node*>& nodes, std::string_view id) {
  // Null both for an unknown id and for a node of another kind.
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : it->second->as<T>();
}

// Per topic name: the edges touching a topic node of that name whose two ends both
// exist (a self-edge once).
std::map<std::string, std::uint64_t> topic_counts(const graph::Graph& g) {
  const auto nodes = first_nodes(g);
  std::map<std::string, std::uint64_t> counts;
  for (const auto& e : g.edges) {
    // An edge with a missing end counts for neither end, even a topic end that exists; the test's
    // edge from `t_T` to `missing` adds nothing to T.
    if (!nodes.contains(e.from) || !nodes.contains(e.to)) continue;
    if (const auto* t = node_as<graph::Node::Topic>(nodes, e.from)) ++counts[t->name];
    // A self-edge on a topic adds one, not two.
    if (e.to != e.from) {
      if (const auto* t = node_as<graph::Node::Topic>(nodes, e.to)) ++counts[t->name];
    }
  }
  return counts;
}

// Per node id: the record lines ("- {date} {title}") of the edges touching it, in
// edge order, each edge's other end being a record node.
std::unordered_map<std::string_view, std::vector<std::string>> linked_record_lines(const graph::Graph& g) {
  const auto nodes = first_nodes(g);
  std::unordered_map<std::string_view, std::vector<std::string>> out;
  // Only record ends make lines: a topic linked to a goal or another topic gets none. A dangling
  // end is skipped because `node_as` returns null for it.
  const auto add = [&](std::string_view id, std::string_view other) {
    if (const auto* r = node_as<graph::Node::Record>(nodes, other)) out[id].push_back("- " + r->date + " " + r->title);
  };
  for (const auto& e : g.edges) {
    add(e.from, e.to);
    if (e.to != e.from) add(e.to, e.from);
  }
  return out;
}

std::string topic_page_text(const graph::Node::Topic& topic, const std::vector<std::string>& lines) {
  // The count shown is the number of record lines, not `topic_counts`' figure: in the test, T is 3
  // in the index but 2 on its page.
  std::string text = "# " + topic.name + "\n\n> " + std::to_string(lines.size()) + "次 | 派生自 graph.json\n\n## 出现记录\n\n";
  if (lines.empty()) text += "（暂无关联记录）\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace

// `k = 0` is today, so `days = 3` yields today, yesterday and the day before, each found by
// stepping the civil date rather than subtracting hours.
std::vector<std::string> recent_dates(int days) {
  const clock::Date today = clock::local_civil_date(clock::now());
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(days));
  for (int k = 0; k < days; ++k) out.push_back(clock::format_date(clock::add_days(today, -k)));
  return out;
}

std::vector<journal::Record> recent_records(const fs::path& root) {
  // One listing per month folder: each date's files, in folder order.
  std::map<std::string, std::vector<fs::path>> files_by_date;
  std::set<fs::path> listed;
  // A 400-day window touches about fourteen month folders; `listed` makes each one read only once,
  // even though many dates share it.
  const auto dates = recent_dates(kGraphWindowDays);
  for (const auto& date : dates) {
    const auto ymd = journal::parse_ymd(date);
    if (!ymd) continue;
    const fs::path dir = journal::month_dir(root, ymd->year, ymd->month);
    if (!listed.insert(dir).second) continue;
    for (const auto& e : storage::disk_at(dir).entries(dir)) {
      const std::string name = text::path_to_text(fs::path(e.name));
      // Keeps names like `2024-05-01-x.md`: at least 11 characters, a '-' at index 10, and a `.md`
      // ending. The first ten characters become the date key unchecked; only keys equal to a
      // window date are read below.
      if (name.size() < 11 || name[10] != '-' || !name.ends_with(".md")) continue;
      files_by_date[name.substr(0, 10)].push_back(dir / e.name);
    }
  }
  std::vector<journal::Record> records;
  // Walking the window's dates (newest first) rather than the map's keys gives the newest-first
  // order and drops files dated outside the window.
  for (const auto& date : dates) {
    auto it = files_by_date.find(date);
    if (it == files_by_date.end()) continue;
    std::vector<journal::Record> day;
    for (const auto& path : it->second) {
      auto body = storage::read_text_if_exists(path);
      // A file failing either check is skipped, so one missing or empty file does not stop the
      // rest.
      if (!body || !*body) continue;
      const std::string name = text::path_to_text(path.filename());
      // A file that does not parse as a record is dropped silently.
      if (auto rec = journal::parse_record_markdown(**body, date, name)) day.push_back(std::move(*rec));
    }
    // Stable, so records with equal times keep the folder's listing order.
    std::ranges::stable_sort(day, std::less<>{}, &journal::Record::time);
    std::move(day.begin(), day.end(), std::back_inserter(records));
  }
  return records;
}

// One line per goal, "name progress% updated_at", then its children indented two spaces, then a
// blank line. An empty `updated_at` leaves a trailing space, as the goal test shows.
std::string goals_index_text(const std::vector<goals::Goal>& goals) {
  std::string text = "# 目标\n\n";
  for (const auto& goal : goals) {
    text += goal.name + " " + std::to_string(goal.progress) + "% " + goal.updated_at + "\n";
    for (const auto& child : goal.children) {
      text += "  " + child.name + " " + std::to_string(child.progress) + "%\n";
    }
    text += "\n";
  }
  return text;
}

void sort_topic_counts(std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  std::ranges::stable_sort(counts, [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    // Byte order puts uppercase before lowercase ('Z' < 'a'); stability keeps equal pairs in their
    // incoming order.
    return a.first < b.first;  // std::string compares unsigned bytes
  });
}

namespace {
// Per topic name: the edges touching a topic node of that name whose two ends both
// exist (a self-edge once), as topic_counts counts them.
std::map<std::string, std::uint64_t> topic_counts(const graph::CompactGraph& g) {
  // `first[id]` is the index of the first node with that numbered id, or `kNoNode`; this mirrors
  // the `Graph` version's first-node rule.
  const auto first = g.first_nodes();
  const auto topic_at = [&](std::uint32_t id) -> const graph::Node::Topic* {
    // Only called after the `kNoNode` check, so the index is valid.
    return g.nodes[first[id]].as<graph::Node::Topic>();
  };
  std::map<std::string, std::uint64_t> counts;
  for (const auto& e : g.edges) {
    // A dangling end skips the whole edge, as in the `Graph` version.
    if (first[e.from] == graph::CompactGraph::kNoNode || first[e.to] == graph::CompactGraph::kNoNode) continue;
    if (const auto* t = topic_at(e.from)) ++counts[t->name];
    if (e.to != e.from) {
      if (const auto* t = topic_at(e.to)) ++counts[t->name];
    }
  }
  return counts;
}

// One entry per topic node. Because counts are keyed by name, two topic nodes sharing a name list
// twice with the same count, and an unlinked topic lists 0.
template <class G>
std::string topics_index_text_of(const G& g) {
  const auto counts = topic_counts(g);
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  for (const auto& n : g.nodes) {
    // `template` is needed because `as` is a member template of the dependent type `G`.
    if (const auto* t = n.template as<graph::Node::Topic>()) {
      auto it = counts.find(t->name);
      entries.emplace_back(t->name, it == counts.end() ? 0 : it->second);
    }
  }
  sort_topic_counts(entries);
  std::string text = "# 主题\n\n";
  for (const auto& [name, count] : entries) text += name + " " + std::to_string(count) + "次\n";
  return text;
}
}  // namespace

std::string topics_index_text(const graph::Graph& g) { return topics_index_text_of(g); }
std::string topics_index_text(const graph::CompactGraph& g) { return topics_index_text_of(g); }

// The checks run in order: reserved name and NUL, leading slash, drive-like start, ".." segments,
// then a normalized containment test.
std::optional<fs::path> topic_page_path(const fs::path& root, std::string_view name) {
  if (name == "_index" || text::contains_nul(name)) return std::nullopt;
  if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
  // A drive-like start ("C:") would be absolute elsewhere; refuse it everywhere.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  // Splits on '/' only; "a/../../x" fails at its first ".." segment.
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Second guard after normalization: the page's path relative to the topics folder must be
  // non-empty and must not start with "..".
  const fs::path dir = storage::topics_dir(root).lexically_normal();
  const fs::path page = (storage::topics_dir(root) / (std::string(name) + ".md")).lexically_normal();
  const auto rel = page.lexically_relative(dir);
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return std::nullopt;
  // The returned path is not normalized, so "a/./b" yields `a/./b.md`.
  return storage::topics_dir(root) / (std::string(name) + ".md");
}

Status for_each_topic_page(const fs::path& root, const graph::Graph& g,
                           const std::function<Status(const TopicPage&)>& page) {
  // Keyed by views into `g`'s ids, so it is looked up by the topic's id rather than by its name.
  const auto lines = linked_record_lines(g);
  // Stands in for a topic with no linked records, giving the "none" page text.
  const std::vector<std::string> none;
  for (const auto& n : g.nodes) {
    const auto* topic = n.as<graph::Node::Topic>();
    if (!topic) continue;
    auto path = topic_page_path(root, topic->name);
    if (!path) continue;
    auto it = lines.find(topic->id);
    const std::string text = topic_page_text(*topic, it == lines.end() ? none : it->second);
    // `TopicPage` refers to `*path` and `text`, which live only through this call; the first falsy
    // status is returned as it came.
    if (auto done = page({topic->name, *path, text}); !done) return done;
  }
  return {};
}

Status for_each_topic_page(const fs::path& root, const graph::CompactGraph& g,
                           const std::function<Status(const TopicPage&)>& page) {
  // Each topic's lines are made when its page is: the ends are numbered, so a
  // topic's records are listed by their places, in edge order, and no line is held
  // longer than its page.
  const auto first = g.first_nodes();
  constexpr std::uint32_t kNone = graph::CompactGraph::kNoNode;
  // Maps a numbered id to its topic row. Only ids carried by a topic node get a row, and a
  // repeated id keeps its first row.
  std::vector<std::uint32_t> slot(g.ids.size(), kNone);  // the topic ids' rows
  std::uint32_t rows = 0;
  for (const auto& n : g.nodes) {
    if (!n.as<graph::Node::Topic>()) continue;
    const auto id = g.ids.find(n.id());
    if (id && slot[*id] == kNone) slot[*id] = rows++;
  }
  // True only when the first node of the id is a record.
  const auto record_at = [&](std::uint32_t id) {
    return first[id] != kNone && g.nodes[first[id]].as<graph::Node::Record>() != nullptr;
  };
  // The records linked to each row, in edge order: counted, then filled.
  std::vector<std::uint32_t> start(static_cast<std::size_t>(rows) + 1, 0);
  const auto each_link = [&](auto use) {
    for (const auto& e : g.edges) {
      // Both passes call this same walk, so counting and filling see the links in the same edge
      // order.
      if (slot[e.from] != kNone && record_at(e.to)) use(slot[e.from], first[e.to]);
      if (e.to != e.from && slot[e.to] != kNone && record_at(e.from)) use(slot[e.to], first[e.from]);
    }
  };
  // First pass: each link adds one to the slot after its row.
  each_link([&](std::uint32_t row, std::uint32_t) { ++start[row + 1]; });
  // A running sum turns the counts into offsets; counts [2,1,0] give start [0,2,3,3].
  for (std::uint32_t r = 0; r < rows; ++r) start[r + 1] += start[r];
  std::vector<std::uint32_t> linked(start.back());
  {
    // Per-row write cursors, starting at each row's offset.
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    each_link([&](std::uint32_t row, std::uint32_t record) { linked[fill[row]++] = record; });
  }
  // Reused across pages and cleared for each, so only one page's lines are held at a time.
  std::vector<std::string> lines;
  for (const auto& n : g.nodes) {
    const auto* topic = n.as<graph::Node::Topic>();
    if (!topic) continue;
    auto path = topic_page_path(root, topic->name);
    if (!path) continue;
    lines.clear();
    // Two topic nodes with the same id share a row and so list the same records.
    if (const auto id = g.ids.find(topic->id); id && slot[*id] != kNone) {
      for (std::uint32_t k = start[slot[*id]]; k < start[slot[*id] + 1]; ++k) {
        // `linked` holds only indexes that passed `record_at`, so `r` is non-null.
        const auto* r = g.nodes[linked[k]].as<graph::Node::Record>();
        lines.push_back("- " + r->date + " " + r->title);
      }
    }
    const std::string text = topic_page_text(*topic, lines);
    if (auto done = page({topic->name, *path, text}); !done) return done;
  }
  return {};
}

}  // namespace tesselog::derived
