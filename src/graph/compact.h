// The graph as a large rebuild holds it: the nodes as in `Graph`, the edges by the
// numbers of their ends' ids (each id text held once) and their own ids held only
// when they do not follow from their ends. A graph of a few hundred thousand
// records keeps some twenty bytes an edge, where `Graph` keeps three strings.
//
// It answers exactly what the same `Graph` answers: `edge(i)` gives back the edge as
// it was put in, id included, and the text written for it (graph_text.h) is the
// same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/model.h"

namespace tesselog::graph {

// Indices into a list, filed by a 64-bit hash of what they are looked up by: open
// addressing with linear probing in one array, each slot an index and the upper
// half of its hash, which rules out most other entries without reading the list;
// the caller checks the rest. A removed entry leaves a marker that searches step
// over. `Rehash` gives an index's hash again when the table grows. 8 bytes a slot
// and no allocation per entry. A table reserved for its entries is sized for them
// (two thirds full at most), not rounded up to a power of two: large tables are
// most of a large rebuild's indexes. Grown one entry at a time, it doubles.
template <class Rehash>
class FlatIndex {
 public:
  explicit FlatIndex(Rehash rehash) : rehash_(rehash) {}

  void reserve(std::size_t n) {
    if (too_full(n)) grow(std::max<std::size_t>(16, n + n / 2 + 1));
  }

  // Calls `each(index)` for the entries filed under `h` until it answers true.
  template <class Each>
  void find(std::uint64_t h, Each each) const {
    if (slots_.empty()) return;
    const std::uint32_t tag = tag_of(h);
    for (std::size_t s = home(h);; s = next(s)) {
      const Slot& slot = slots_[s];
      if (slot.index == kEmpty) return;
      if (slot.index != kGone && slot.tag == tag && each(slot.index)) return;
    }
  }

  void insert(std::uint64_t h, std::uint32_t index) {
    if (too_full(used_ + 1)) grow(std::max<std::size_t>({16, slots_.size() * 2, (used_ + 1) * 3 / 2 + 1}));
    place(h, index);
    ++used_;
  }

  void erase(std::uint64_t h, std::uint32_t index) {
    if (slots_.empty()) return;
    for (std::size_t s = home(h); slots_[s].index != kEmpty; s = next(s)) {
      if (slots_[s].index == index) {
        slots_[s].index = kGone;
        return;
      }
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu, kGone = 0xfffffffeu;
  struct Slot {
    std::uint32_t index = kEmpty;
    std::uint32_t tag = 0;
  };
  static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  bool too_full(std::size_t n) const { return n * 10 > slots_.size() * 7; }
  // The slot a hash starts from: its lower half scaled to the table (the upper half
  // is the tag).
  std::size_t home(std::uint64_t h) const {
    return static_cast<std::size_t>(((h & 0xffffffffu) * slots_.size()) >> 32);
  }
  std::size_t next(std::size_t s) const { return s + 1 == slots_.size() ? 0 : s + 1; }

  void place(std::uint64_t h, std::uint32_t index) {
    std::size_t s = home(h);
    while (slots_[s].index != kEmpty) s = next(s);
    slots_[s] = {index, tag_of(h)};
  }

  void grow(std::size_t size) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty || slot.index == kGone) continue;
      place(rehash_(slot.index), slot.index);
      ++used_;
    }
  }

  Rehash rehash_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;  // entries and markers
};

inline std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// Id texts, each held once and numbered in the order first seen. The texts lie in
// a list of their own, so that moving the table moves its index as it is.
class IdTable {
 public:
  IdTable() : texts_(std::make_unique<std::deque<std::string>>()), index_(Rehash{texts_.get()}) {}
  IdTable(const IdTable& o) : IdTable() { copy_from(o); }
  IdTable& operator=(const IdTable& o) {
    if (this != &o) {
      IdTable fresh(o);
      *this = std::move(fresh);
    }
    return *this;
  }
  IdTable(IdTable&&) noexcept = default;
  IdTable& operator=(IdTable&&) noexcept = default;

  std::uint32_t intern(std::string_view text);
  std::optional<std::uint32_t> find(std::string_view text) const;
  std::string_view text(std::uint32_t n) const { return (*texts_)[n]; }
  std::size_t size() const { return texts_->size(); }

 private:
  struct Rehash {
    const std::deque<std::string>* texts;
    std::uint64_t operator()(std::uint32_t i) const { return text_hash((*texts)[i]); }
  };
  void copy_from(const IdTable& o);

  std::unique_ptr<std::deque<std::string>> texts_;
  FlatIndex<Rehash> index_;
};

// An edge whose ends are numbers in the graph's id table. Its id is "e_{from}_{to}",
// "g2t_{from}_{to}", or one of the graph's own ids.
struct CompactEdge {
  static constexpr std::uint32_t kPairId = 0, kGoalTopicId = 1, kOwnIds = 2;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t id = kPairId;
  float weight = 1.0f;
  EdgeSource source = EdgeSource::Llm;
  bool confirmed = false;
};

struct CompactGraph {
  std::string version;
  std::vector<Node> nodes;
  std::vector<CompactEdge> edges;
  Layout layout;
  IdTable ids;
  std::vector<std::string> own_ids;

  // The edge as given (its id, its ends' texts).
  Edge edge(std::size_t i) const;
  std::string_view from(std::size_t i) const { return ids.text(edges[i].from); }
  std::string_view to(std::size_t i) const { return ids.text(edges[i].to); }
  // The edge's id, written into `out` (which it answers).
  std::string_view edge_id(std::size_t i, std::string& out) const;
  bool edge_id_is(std::size_t i, std::string_view id) const;
  // The compact form of an edge; its ends' texts are numbered when new.
  CompactEdge make_edge(const Edge& e);
  CompactEdge make_edge(std::string_view id, std::string_view from, std::string_view to, float weight,
                        EdgeSource source, bool confirmed);

  // The place of the first node of each numbered id (none past the table's end or
  // for an id no node has), as the nodes stand now.
  static constexpr std::uint32_t kNoNode = 0xffffffffu;
  std::vector<std::uint32_t> first_nodes() const;
};

CompactGraph compact_graph(Graph g);
Graph plain_graph(const CompactGraph& g);

// The graph's node counts by kind.
struct KindCounts {
  std::size_t records = 0;
  std::size_t goals = 0;
  std::size_t topics = 0;
};
KindCounts count_kinds(const std::vector<Node>& nodes);

}  // namespace tesselog::graph
