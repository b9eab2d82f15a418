#include "derived/rebuild.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "graph/goal_nodes.h"
#include "graph/store.h"
#include "storage/record_topics.h"

namespace tesselog::derived {

using namespace graph;

namespace {

// Goal–topic co-occurrence counts, kept in the order the pairs were first counted
// so that new goal–topic edges are appended in a stable order.
class PairCounts {
 public:
  void add(const std::string& goal, const std::string& topic) {
    auto [it, inserted] = index_.try_emplace({goal, topic}, pairs_.size());
    if (inserted) pairs_.push_back({goal, topic, 0});
    ++pairs_[it->second].count;
  }
  struct Pair {
    std::string goal, topic;
    std::uint32_t count;
  };
  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::map<std::pair<std::string, std::string>, std::size_t> index_;
  std::vector<Pair> pairs_;
};

Edge* find_edge(Graph& g, std::string_view from, std::string_view to) {
  for (auto& e : g.edges) {
    if (e.from == from && e.to == to) return &e;
  }
  return nullptr;
}

bool has_confirmed_edge(const Graph& g, std::string_view from, std::string_view to, bool user_only) {
  for (const auto& e : g.edges) {
    if (e.from == from && e.to == to && e.confirmed && (!user_only || e.source == EdgeSource::User)) return true;
  }
  return false;
}

// Keeps the topic nodes and the edges with a topic at either end; drops the rest.
void keep_topics(Graph& g) {
  std::unordered_set<std::string> topics;
  for (const auto& n : g.nodes) {
    if (n.as<Node::Topic>()) topics.insert(n.id());
  }
  std::erase_if(g.edges, [&](const Edge& e) { return !topics.contains(e.from) && !topics.contains(e.to); });
  std::erase_if(g.nodes, [](const Node& n) { return !n.as<Node::Topic>(); });
}

}  // namespace

Result<graph::Graph> rebuild_graph_from_records(const std::filesystem::path& root, const std::vector<journal::Record>& records,
                                         const std::vector<goals::Goal>& goals) {
  Graph g = load_graph(root);
  keep_topics(g);
  for (const auto& goal : goals) graph::ensure_goal_node(g, goal.name, goal.progress);

  const auto assigned = storage::read_record_topics(root);
  PairCounts counts;
  for (const auto& record : records) {
    const std::string rid = ensure_record_node(g, record);

    std::optional<std::string> gid;
    if (record.goal) {
      const std::string_view goal_text = *record.goal;
      std::string id = graph::goal_node_id(goal_text.substr(0, goal_text.find('/')));
      if (find_node(g, id)) {
        upsert_edge(g, Edge{"e_" + rid + "_" + id, rid, id, 1.0f, EdgeSource::User, true});
        gid = std::move(id);
      }
    }

    std::vector<std::string_view> names;
    auto take = [&](const std::string& name) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (auto it = assigned.find(record.filename); it != assigned.end()) {
      for (const auto& name : it->second) take(name);
    }
    for (const auto& name : record.topics) take(name);

    for (auto name : names) {
      const std::string tid = ensure_topic_node(g, name);
      if (gid) counts.add(*gid, tid);
      if (has_confirmed_edge(g, rid, tid, false)) continue;
      upsert_edge(g, Edge{"e_" + rid + "_" + tid, rid, tid, 1.0f, EdgeSource::Llm, false});
    }
  }

  for (const auto& [gid, tid, count] : counts.pairs()) {
    if (has_confirmed_edge(g, gid, tid, true)) continue;
    if (Edge* e = find_edge(g, gid, tid)) {
      e->weight = static_cast<float>(count);
    } else {
      g.edges.push_back(Edge{"g2t_" + gid + "_" + tid, gid, tid, static_cast<float>(count), EdgeSource::Llm, false});
    }
  }
  return save_graph(root, std::move(g));
}

}  // namespace tesselog::derived
