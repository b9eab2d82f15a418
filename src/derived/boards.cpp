#include "derived/boards.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "goals/store.h"
#include "graph/store.h"
#include "journal/parse.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/names.h"
#include "util/text.h"

namespace tesselog::derived {
namespace {

namespace fs = std::filesystem;

bool begins_with(std::string_view id, std::string_view prefix) {
  return id.size() >= 2 && id.substr(0, 2) == prefix;
}

bool all_ascii_digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of a folder with their names, sorted by name; entries the listing
// reports as failed are left out, and a folder that cannot be listed has none.
struct Entry {
  std::string name;  // the raw bytes of the file name
  fs::path path;
};
std::vector<Entry> sorted_entries(const fs::path& dir) {
  std::vector<Entry> out;
  for (auto& e : storage::disk_at(dir).entries(dir)) {
    fs::path path = dir / e.name;
    out.push_back({std::move(e.name), std::move(path)});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// A month folder entry whose name can be a record file's: ending in ".md" with its
// first ten bytes whole, valid characters.
bool is_record_file_name(std::string_view name) {
  if (name.size() < 10 || !name.ends_with(".md")) return false;
  // Ten ASCII bytes (a date, the common case) are whole characters by themselves.
  std::uint64_t head8;
  std::memcpy(&head8, name.data(), 8);
  const bool ascii = (head8 & 0x8080808080808080ull) == 0 && static_cast<unsigned char>(name[8]) < 0x80 &&
                     static_cast<unsigned char>(name[9]) < 0x80;
  if (!ascii && !text::is_valid_utf8(name.substr(0, 10))) return false;
  return text::is_char_boundary(name, 10);
}

bool newest_first(const BoardRecord& a, const BoardRecord& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.time > b.time;
}

BoardRecord make_card(const journal::Record& r, const std::string& filename) {
  BoardRecord card;
  card.node_id = graph::record_node_id(r.date, r.time);
  card.filename = filename;
  card.date = r.date;
  card.time = r.time;
  card.title = names::record_slug(filename).value_or(r.title);
  card.content = std::string(text::cut_chars(r.content, kBoardContentChars));
  card.goal = r.goal.value_or("");
  return card;
}

}  // namespace

namespace {

// The eight bytes of a date shaped "YYYY-MM-DD" without its two dashes, which are
// the bytes record_node_id(date, "") puts between "r_" and "_"; none for another shape.
constexpr std::size_t kDayBytes[] = {0, 1, 2, 3, 5, 6, 8, 9};
std::optional<std::uint64_t> day_key(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  std::uint64_t key = 0;
  for (std::size_t i : kDayBytes) {
    if (date[i] == '-') return std::nullopt;
    key = key << 8 | static_cast<unsigned char>(date[i]);
  }
  return key;
}

}  // namespace

bool BoardIds::may_hold(std::string_view date) const {
  if (const auto key = day_key(date)) {
    // Most of a long journal's days lie before the graph's first: one comparison each.
    if (day_keys.empty() || *key < day_keys.front() || *key > day_keys.back()) return false;
    return std::binary_search(day_keys.begin(), day_keys.end(), *key);
  }
  const std::string prefix = graph::record_node_id(date, "");
  const auto it = ids.lower_bound(prefix);
  return it != ids.end() && it->starts_with(prefix);
}

BoardIds board_ids(const graph::Graph& g) {
  BoardIds out;
  for (const auto& n : g.nodes) out.ids.insert(n.id());
  for (const auto& e : g.edges) {
    out.ids.insert(e.from);
    out.ids.insert(e.to);
  }
  for (const auto& id : out.ids) {
    // "r_" + eight bytes + "_": the prefix record_node_id gives a date of the common shape.
    if (id.size() < 11 || !id.starts_with("r_") || id[10] != '_') continue;
    std::uint64_t key = 0;
    for (std::size_t i = 2; i < 10; ++i) key = key << 8 | static_cast<unsigned char>(id[i]);
    out.day_keys.push_back(key);
  }
  std::sort(out.day_keys.begin(), out.day_keys.end());
  out.day_keys.erase(std::unique(out.day_keys.begin(), out.day_keys.end()), out.day_keys.end());
  return out;
}

namespace {

// The readable record files of root/YYYY/MM/ whose card can be on the board, keyed
// by their node id; a later file of the same id replaces the earlier card. A card's
// id is record_node_id of its date (the file name's first ten bytes) and its time,
// and only a card whose id the graph names can be shown, so a file whose date no id
// of the graph starts with is not read.
std::unordered_map<std::string, BoardRecord> collect_cards(const fs::path& root, const BoardIds& wanted) {
  std::unordered_map<std::string, BoardRecord> cards;
  for (const auto& year : sorted_entries(root)) {
    if (!all_ascii_digits(text::lossy_utf8(year.name), 4)) continue;
    for (const auto& month : sorted_entries(year.path)) {
      if (!all_ascii_digits(text::lossy_utf8(month.name), 2)) continue;
      // Only the names that can be on the board, in name order: most of a large
      // journal's files are passed over on their name alone.
      // Each name is looked at as the folder is read; only those kept are copied.
      std::vector<std::string> names;
      (void)storage::disk_at(month.path).for_each_entry(month.path, [&](std::string_view name, storage::EntryKind) {
        // A record file name's first ten bytes are whole characters, so they are its date as it reads.
        if (is_record_file_name(name) && wanted.may_hold(name.substr(0, 10))) names.emplace_back(name);
      });
      std::sort(names.begin(), names.end());
      for (const auto& name : names) {
        const std::string filename = text::lossy_utf8(name);
        const std::string_view date = std::string_view(filename).substr(0, 10);
        auto body = storage::read_text_if_exists(month.path / name);
        if (!body || !*body) continue;
        auto record = journal::parse_record_markdown(**body, date, filename);
        if (!record) continue;
        BoardRecord card = make_card(*record, filename);
        std::string id = card.node_id;
        cards.insert_or_assign(std::move(id), std::move(card));
      }
    }
  }
  return cards;
}

json::Json card_to_json(const BoardRecord& r) {
  return json::Json{{"nodeId", r.node_id}, {"filename", r.filename}, {"date", r.date},  {"time", r.time},
                    {"title", r.title},    {"content", r.content},   {"goal", r.goal}};
}

json::Json cards_to_json(const std::vector<BoardRecord>& cards) {
  json::Json out = json::Json::array();
  for (const auto& c : cards) out.push_back(card_to_json(c));
  return out;
}

json::Json chips_to_json(const std::vector<BoardTopicItem>& chips) {
  json::Json out = json::Json::array();
  for (const auto& c : chips) {
    out.push_back(json::Json{{"nodeId", c.node_id},
                             {"name", c.name},
                             {"recordCount", c.record_count},
                             {"weight", json::f32_value(c.weight)}});
  }
  return out;
}

void write_cards(json::TextWriter& w, const std::vector<BoardRecord>& cards) {
  w.begin_array();
  for (const auto& r : cards) {
    w.begin_object();
    w.field("nodeId", r.node_id);
    w.field("filename", r.filename);
    w.field("date", r.date);
    w.field("time", r.time);
    w.field("title", r.title);
    w.field("content", r.content);
    w.field("goal", r.goal);
    w.end_object();
  }
  w.end_array();
}

void write_chips(json::TextWriter& w, const std::vector<BoardTopicItem>& chips) {
  w.begin_array();
  for (const auto& c : chips) {
    w.begin_object();
    w.field("nodeId", c.node_id);
    w.field("name", c.name);
    w.field_unsigned("recordCount", c.record_count);
    w.key("weight");
    w.number_f32(c.weight);
    w.end_object();
  }
  w.end_array();
}

}  // namespace

TopicBoardData build_topic_board(const fs::path& root) {
  const graph::Graph g = graph::load_graph(root);
  const auto cards = collect_cards(root, board_ids(g));

  TopicBoardData board;
  // Topics in node order, and for each topic id the places of its nodes.
  std::unordered_map<std::string_view, std::vector<std::size_t>> topic_places;
  for (const auto& n : g.nodes) {
    const auto* t = n.as<graph::Node::Topic>();
    if (!t) continue;
    topic_places[t->id].push_back(board.topics.size());
    board.topics.push_back({t->id, t->name, {}});
  }

  // One pass over the edges in order: an edge between a topic and a card adds the
  // card to every topic node of that id. A card id never is a topic id, so an edge
  // gives each topic at most one card, as walking the edges per topic would.
  std::unordered_set<std::string_view> classified;
  auto link = [&](const std::string& topic_end, const std::string& other_end) {
    auto places = topic_places.find(topic_end);
    if (places == topic_places.end()) return false;
    auto card = cards.find(other_end);
    if (card == cards.end()) return true;
    for (std::size_t i : places->second) board.topics[i].records.push_back(card->second);
    classified.insert(card->first);
    return true;
  };
  for (const auto& e : g.edges) {
    if (!link(e.from, e.to)) link(e.to, e.from);
  }

  for (auto& t : board.topics) std::stable_sort(t.records.begin(), t.records.end(), newest_first);
  std::stable_sort(board.topics.begin(), board.topics.end(),
                   [](const BoardTopic& a, const BoardTopic& b) { return a.name < b.name; });

  for (const auto& n : g.nodes) {
    const auto* r = n.as<graph::Node::Record>();
    if (!r || classified.contains(r->id)) continue;
    auto card = cards.find(r->id);
    if (card != cards.end()) board.unclassified.push_back(card->second);
  }
  std::stable_sort(board.unclassified.begin(), board.unclassified.end(), newest_first);
  return board;
}

Result<GoalBoardData> build_goal_board(const fs::path& root) {
  const graph::Graph g = graph::load_graph(root);
  std::unordered_map<std::string, std::uint8_t> progress;
  for (auto& goal : goals::list_goal_files(root, goals::GoalDetail::Headers)) {
    progress.insert_or_assign(std::move(goal.name), goal.progress);
  }

  std::unordered_set<std::string_view> goal_ids;
  std::unordered_map<std::string_view, const graph::Node::Topic*> first_topic;
  std::vector<const graph::Node::Topic*> topics;
  for (const auto& n : g.nodes) {
    if (const auto* goal = n.as<graph::Node::Goal>()) goal_ids.insert(goal->id);
    if (const auto* t = n.as<graph::Node::Topic>()) {
      topics.push_back(t);
      first_topic.try_emplace(t->id, t);
    }
  }

  // Record edges per topic id: edges are counted, not distinct records.
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const auto& e : g.edges) {
    const std::string* topic_end = nullptr;
    if (begins_with(e.to, "t_") && begins_with(e.from, "r_")) {
      topic_end = &e.to;
    } else if (begins_with(e.from, "t_") && begins_with(e.to, "r_")) {
      topic_end = &e.from;
    }
    if (topic_end && first_topic.contains(*topic_end)) ++counts[*topic_end];
  }

  // Goal → topic edges: one list entry per edge, the pair keeps its heaviest weight.
  std::unordered_map<std::string_view, std::vector<std::string_view>> assigned_to;
  std::unordered_set<std::string_view> assigned;
  std::unordered_map<std::string, float> pair_weight;
  auto pair_key = [](std::string_view goal, std::string_view topic) {
    std::string key(goal);
    key.push_back('\0');
    key.append(topic);
    return key;
  };
  for (const auto& e : g.edges) {
    if (!goal_ids.contains(e.from) || !begins_with(e.to, "t_")) continue;
    assigned_to[e.from].push_back(e.to);
    assigned.insert(e.to);
    auto [it, fresh] = pair_weight.try_emplace(pair_key(e.from, e.to), 0.0f);
    it->second = std::max(it->second, e.weight);
  }

  auto count_of = [&](std::string_view id) -> std::uint64_t {
    auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
  };

  GoalBoardData board;
  for (const auto& n : g.nodes) {
    const auto* goal = n.as<graph::Node::Goal>();
    if (!goal) continue;
    BoardGoal out{goal->id, goal->name, goal->progress, {}};
    if (auto p = progress.find(goal->name); p != progress.end()) out.progress = p->second;
    if (auto list = assigned_to.find(goal->id); list != assigned_to.end()) {
      for (std::string_view topic_id : list->second) {
        auto t = first_topic.find(topic_id);
        if (t == first_topic.end()) continue;
        out.topics.push_back({t->second->id, t->second->name, count_of(topic_id),
                              pair_weight.at(pair_key(goal->id, topic_id))});
      }
    }
    // Weights are never NaN here (the graph refuses non-finite numbers and the pair
    // weight starts at 0), so the order is strict.
    std::stable_sort(out.topics.begin(), out.topics.end(), [](const BoardTopicItem& a, const BoardTopicItem& b) {
      if (a.weight != b.weight) return a.weight > b.weight;
      return a.name < b.name;
    });
    board.goals.push_back(std::move(out));
  }
  std::stable_sort(board.goals.begin(), board.goals.end(),
                   [](const BoardGoal& a, const BoardGoal& b) { return a.name < b.name; });

  for (const auto* t : topics) {
    if (assigned.contains(t->id)) continue;
    board.unassigned.push_back({t->id, t->name, count_of(t->id), 0.0f});
  }
  std::stable_sort(board.unassigned.begin(), board.unassigned.end(),
                   [](const BoardTopicItem& a, const BoardTopicItem& b) {
                     if (a.record_count != b.record_count) return a.record_count > b.record_count;
                     return a.name < b.name;
                   });
  return board;
}

json::Json topic_board_to_json(const TopicBoardData& b) {
  json::Json topics = json::Json::array();
  for (const auto& t : b.topics) {
    topics.push_back(json::Json{{"nodeId", t.node_id}, {"name", t.name}, {"records", cards_to_json(t.records)}});
  }
  return json::Json{{"topics", std::move(topics)}, {"unclassified", cards_to_json(b.unclassified)}};
}

json::Json goal_board_to_json(const GoalBoardData& b) {
  json::Json goals = json::Json::array();
  for (const auto& g : b.goals) {
    goals.push_back(json::Json{
        {"nodeId", g.node_id}, {"name", g.name}, {"progress", g.progress}, {"topics", chips_to_json(g.topics)}});
  }
  return json::Json{{"goals", std::move(goals)}, {"unassigned", chips_to_json(b.unassigned)}};
}

std::string topic_board_text(const TopicBoardData& b) {
  std::string out;
  // About 250 bytes a card, taken at once.
  std::size_t cards = b.unclassified.size();
  for (const auto& t : b.topics) cards += t.records.size() + 1;
  out.reserve(64 + cards * 256);
  json::TextWriter w(out, false);
  w.begin_object();
  w.key("topics");
  w.begin_array();
  for (const auto& t : b.topics) {
    w.begin_object();
    w.field("nodeId", t.node_id);
    w.field("name", t.name);
    w.key("records");
    write_cards(w, t.records);
    w.end_object();
  }
  w.end_array();
  w.key("unclassified");
  write_cards(w, b.unclassified);
  w.end_object();
  return out;
}

std::string goal_board_text(const GoalBoardData& b) {
  std::string out;
  std::size_t chips = b.unassigned.size();
  for (const auto& g : b.goals) chips += g.topics.size() + 1;
  out.reserve(64 + chips * 128);
  json::TextWriter w(out, false);
  w.begin_object();
  w.key("goals");
  w.begin_array();
  for (const auto& g : b.goals) {
    w.begin_object();
    w.field("nodeId", g.node_id);
    w.field("name", g.name);
    w.field_unsigned("progress", g.progress);
    w.key("topics");
    write_chips(w, g.topics);
    w.end_object();
  }
  w.end_array();
  w.key("unassigned");
  write_chips(w, b.unassigned);
  w.end_object();
  return out;
}

}  // namespace tesselog::derived
