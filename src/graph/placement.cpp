#include "graph/placement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <queue>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/lattice_spots.h"

namespace tesselog::graph {
namespace {

// Room per node in the grown placement area, the springs' rest length, and the
// least distance between two node centres after placement (nodes are drawn 36 or
// 44 wide).
constexpr float kCell = 100;
using lattice::kGap;
using lattice::kSpring;
using lattice::LatticeSpots;
constexpr float kBaseWidth = 760;
constexpr float kBaseHeight = 520;
// Pull to the middle, and the Barnes–Hut opening angle.
constexpr float kGravity = 0.5f;
constexpr float kAspect = kBaseWidth / kBaseHeight;
constexpr float kTheta = 1.2f;
// Force steps of a whole layout: about this many node steps in all, within these
// bounds; it stops early once the nodes barely move.
constexpr int kStepBudget = 300'000;
constexpr int kFewestSteps = 60;
constexpr int kMostSteps = 200;
// From this many new nodes on, a whole layout puts the hubs first and the records
// round them (see place_by_hubs): steps over every node would cost seconds.
constexpr std::size_t kHubsFirstFrom = 5000;

using lattice::Vec;

std::uint32_t hash_of(std::string_view id, std::uint32_t salt) {
  std::uint32_t h = 2166136261u ^ salt;
  for (unsigned char b : id) h = (h ^ b) * 16777619u;
  return h;
}

// A fixed direction per id and per use, so that nodes starting on one point spread
// the same way on every run.
Vec direction_of(std::string_view id, std::uint32_t salt) {
  const double angle = (hash_of(id, salt) % 3600) * (2 * 3.14159265358979 / 3600);
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// A Barnes–Hut quadtree in one array, in depth-first order: a cell's children
// follow it, and `skip` is the first cell after its subtree, so a walk needs no
// stack. Far groups of nodes push as one body at their centre of mass. Built again
// on every step into the same arrays.
class QuadTree {
 public:
  void build(const std::vector<Vec>& pos, const std::vector<float>& mass, const std::vector<int>& nodes) {
    cells_.clear();
    bodies_.resize(nodes.size());
    order_.resize(nodes.size());
    if (nodes.empty()) return;
    float x0 = pos[nodes[0]].x, y0 = pos[nodes[0]].y, x1 = x0, y1 = y0;
    for (std::size_t b = 0; b < nodes.size(); ++b) {
      const int i = nodes[b];
      bodies_[b] = {pos[i].x, pos[i].y, mass[i], i};
      x0 = std::min(x0, pos[i].x);
      y0 = std::min(y0, pos[i].y);
      x1 = std::max(x1, pos[i].x);
      y1 = std::max(y1, pos[i].y);
    }
    add_cell(0, static_cast<int>(nodes.size()), x0, y0, std::max({x1 - x0, y1 - y0, 1.0f}), 0);
    for (std::size_t b = 0; b < bodies_.size(); ++b) order_[b] = bodies_[b].index;
  }

  // The nodes in the tree's leaf order: neighbours in the plane come one after the
  // other, so walks made in this order read the same cells while they are at hand.
  const std::vector<int>& leaf_order() const { return order_; }

  // Adds to `f` the push on a node of mass `m` at `p` (index `self`, never pushed by
  // itself) from every node of the tree within `reach`: k² · m · mⱼ / d along the
  // line between them.
  void push(Vec p, float m, int self, float k2, float reach, Vec& f) const {
    if (reach == INFINITY) {
      push_within<false>(p, m, self, k2, reach, f);
    } else {
      push_within<true>(p, m, self, k2, reach, f);
    }
  }

 private:
  static constexpr int kLeafSize = 4;

  struct Cell {
    float mx = 0, my = 0, mass = 0, size = 0;
    float size2 = 0;  // size², for the opening test
    int begin = 0, end = 0, skip = 0;
    bool leaf = true;
  };

  // A node of a leaf, in leaf order: its place and mass beside its index, so that a
  // walk reads one run of memory.
  struct Body {
    float x, y, mass;
    int index;
  };

  // `push`, the range test compiled out of a walk without one (a whole layout).
  template <bool kInReach>
  void push_within(Vec p, float m, int self, float k2, float reach, Vec& f) const {
    const float reach2 = reach * reach;
    const Cell* cells = cells_.data();
    const Body* bodies = bodies_.data();
    const int count = static_cast<int>(cells_.size());
    for (int c = 0; c < count;) {
      const Cell& cell = cells[c];
      const float dx = p.x - cell.mx, dy = p.y - cell.my;
      const float d2 = dx * dx + dy * dy;
      // Every node of a cell lies within 1.5 sizes of its centre of mass.
      if constexpr (kInReach) {
        const float beyond = std::sqrt(d2) - cell.size * 1.5f;
        if (beyond > 0 && beyond * beyond > reach2) {
          c = cell.skip;
          continue;
        }
      }
      if (cell.leaf) {
        for (int b = cell.begin; b < cell.end; ++b) {
          const Body& body = bodies[b];
          if (body.index == self) continue;
          add_push<kInReach>(f, p, {body.x, body.y}, m * body.mass * k2, self, body.index, reach2);
        }
        c = cell.skip;
      } else if (cell.size2 < kTheta * kTheta * d2) {
        add_push<kInReach>(f, p, {cell.mx, cell.my}, m * cell.mass * k2, self, -1, reach2);
        c = cell.skip;
      } else {
        ++c;
      }
    }
  }

  template <bool kInReach>
  static void add_push(Vec& f, Vec p, Vec q, float strength, int i, int j, float reach2) {
    float dx = p.x - q.x, dy = p.y - q.y;
    float d2 = dx * dx + dy * dy;
    if (kInReach && d2 > reach2) return;
    if (d2 < 1e-4f) {
      // Two nodes on one point: apart along a direction fixed by the pair.
      const float a = static_cast<float>((i * 7919 + j * 104729) % 628 + 628) / 100.0f;
      dx = std::cos(a) * 0.01f;
      dy = std::sin(a) * 0.01f;
      d2 = 1e-4f;
    }
    const float s = strength / d2;
    f.x += dx * s;
    f.y += dy * s;
  }

  // The bodies are sorted into their cells where they lie, so that each level reads
  // one run of memory.
  void add_cell(int begin, int end, float x0, float y0, float size, int depth) {
    const int index = static_cast<int>(cells_.size());
    cells_.emplace_back();
    Cell c;
    c.size = size;
    c.begin = begin;
    c.end = end;
    for (int b = begin; b < end; ++b) {
      const Body& body = bodies_[b];
      c.mx += body.x * body.mass;
      c.my += body.y * body.mass;
      c.mass += body.mass;
    }
    c.mx /= c.mass;
    c.my /= c.mass;
    // Depth is bounded so that many nodes on one point end in one leaf.
    if (end - begin > kLeafSize && depth < 24) {
      c.leaf = false;
      const float half = size / 2, mx = x0 + half, my = y0 + half;
      Body* first = bodies_.data() + begin;
      Body* last = bodies_.data() + end;
      Body* mid_x = std::partition(first, last, [&](const Body& b) { return b.x < mx; });
      Body* mid_lo = std::partition(first, mid_x, [&](const Body& b) { return b.y < my; });
      Body* mid_hi = std::partition(mid_x, last, [&](const Body& b) { return b.y < my; });
      const std::array<Body*, 5> cuts{first, mid_lo, mid_x, mid_hi, last};
      const std::array<Vec, 4> corners{Vec{x0, y0}, Vec{x0, my}, Vec{mx, y0}, Vec{mx, my}};
      for (int q = 0; q < 4; ++q) {
        const int b = static_cast<int>(cuts[q] - bodies_.data());
        const int e = static_cast<int>(cuts[q + 1] - bodies_.data());
        if (b < e) add_cell(b, e, corners[q].x, corners[q].y, half, depth + 1);
      }
    }
    c.size2 = c.size * c.size;
    c.skip = static_cast<int>(cells_.size());
    cells_[index] = c;
  }

  std::vector<int> order_;
  std::vector<Cell> cells_;
  std::vector<Body> bodies_;
};

// The graph as the placement sees it: positions, which nodes are free to move, and
// the distinct links between distinct nodes, as springs and as neighbour lists
// (`first[i]` .. `first[i + 1]` in `next`). Each node's id fixes the directions it
// spreads in; a spring pulls with its weight (1 when there are none), and a node
// pushes with its mass (its degree + 1 when there are none).
struct Problem {
  std::vector<Vec> pos;
  std::vector<std::uint8_t> free;
  std::vector<std::string_view> ids;
  std::vector<std::pair<int, int>> springs;
  std::vector<float> weight;
  std::vector<float> mass;
  std::vector<int> first;
  std::vector<int> next;

  int degree(int i) const { return first[i + 1] - first[i]; }
  std::span<const int> neighbours(int i) const { return {next.data() + first[i], next.data() + first[i + 1]}; }
};

// The neighbour lists of `p`'s springs.
void link_neighbours(Problem& p) {
  const std::size_t n = p.pos.size();
  p.first.assign(n + 1, 0);
  for (const auto& [u, v] : p.springs) {
    ++p.first[u + 1];
    ++p.first[v + 1];
  }
  for (std::size_t i = 0; i < n; ++i) p.first[i + 1] += p.first[i];
  p.next.resize(p.springs.size() * 2);
  std::vector<int> fill(p.first.begin(), p.first.end() - 1);
  for (const auto& [u, v] : p.springs) {
    p.next[fill[u]++] = v;
    p.next[fill[v]++] = u;
  }
}

// The nodes the placement moves; the edges are read once, into the problem.
struct NodeList {
  std::vector<Node>& nodes;
};

// The problem of `nodes`, its springs from `links`, which hands each edge's ends
// (places in `nodes`, both existing) to its argument.
Problem read_problem(const std::vector<Node>& nodes, const LinkWalk& links, std::size_t link_count) {
  Problem p;
  const std::size_t n = nodes.size();
  p.pos.resize(n);
  p.free.resize(n);
  p.ids.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    p.ids[i] = nodes[i].id();
    p.pos[i] = {nodes[i].x(), nodes[i].y()};
    p.free[i] = is_unplaced(nodes[i]) ? 1 : 0;
  }
  p.springs.reserve(link_count);
  links([&](std::uint32_t a, std::uint32_t b) {
    if (a == b) return;
    p.springs.emplace_back(static_cast<int>(std::min(a, b)), static_cast<int>(std::max(a, b)));
  });
  std::sort(p.springs.begin(), p.springs.end());
  p.springs.erase(std::unique(p.springs.begin(), p.springs.end()), p.springs.end());
  p.springs.shrink_to_fit();
  link_neighbours(p);
  return p;
}

// Starting places, hubs first: of the nodes linked to a node that has its start,
// the best-linked one starts next, at the middle of the started nodes it links to
// plus a fixed offset of its own. So topics and goals spread out first and each
// record starts among its topics and goals; a new node in a placed graph starts
// beside what it links to. A part of the graph that links to nothing started begins
// at the free spot nearest the middle.
void seed(Problem& p, Vec middle) {
  const std::size_t n = p.pos.size();
  std::vector<std::uint8_t> done(n);
  for (std::size_t i = 0; i < n; ++i) done[i] = p.free[i] ? 0 : 1;
  std::vector<int> started_order;
  std::priority_queue<std::pair<int, int>> waiting;  // (degree, -index)
  auto offer_neighbours = [&](int i) {
    for (int v : p.neighbours(i)) {
      if (!done[v]) waiting.emplace(p.degree(v), -v);
    }
  };
  auto start = [&](int i) {
    Vec sum;
    int started = 0;
    for (int v : p.neighbours(i)) {
      if (!done[v]) continue;
      sum.x += p.pos[v].x;
      sum.y += p.pos[v].y;
      ++started;
    }
    const Vec d = direction_of(p.ids[i], 1);
    const float r = kSpring / std::sqrt(static_cast<float>(started));
    p.pos[i] = {sum.x / static_cast<float>(started) + d.x * r, sum.y / static_cast<float>(started) + d.y * r};
    done[i] = 1;
    started_order.push_back(i);
    offer_neighbours(i);
  };
  auto drain = [&] {
    while (!waiting.empty()) {
      const int i = -waiting.top().second;
      waiting.pop();
      if (!done[i]) start(i);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) offer_neighbours(static_cast<int>(i));
  }
  drain();

  std::vector<int> rest;
  for (std::size_t i = 0; i < n; ++i) {
    if (!done[i]) rest.push_back(static_cast<int>(i));
  }
  if (rest.empty()) return;
  std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return p.degree(a) > p.degree(b); });
  // Spots on a golden-angle spiral out from the middle, each a spring length from
  // every node started so far (a coarse grid of started nodes tells).
  std::unordered_map<std::int64_t, int> taken;
  auto key = [](Vec q) {
    return (static_cast<std::int64_t>(std::floor(q.x / kSpring)) << 32) ^
           (static_cast<std::int64_t>(std::floor(q.y / kSpring)) & 0xffffffff);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) ++taken[key(p.pos[i])];
  }
  auto is_clear = [&](Vec q) {
    for (int ox = -1; ox <= 1; ++ox) {
      for (int oy = -1; oy <= 1; ++oy) {
        if (taken.contains(key({q.x + static_cast<float>(ox) * kSpring, q.y + static_cast<float>(oy) * kSpring}))) return false;
      }
    }
    return true;
  };
  int spot = 0;
  for (int root : rest) {
    if (done[root]) continue;
    Vec q;
    do {
      const float r = kSpring * std::sqrt(static_cast<float>(spot));
      const float a = static_cast<float>(spot) * 2.39996323f;
      q = {middle.x + r * std::cos(a), middle.y + r * std::sin(a)};
      ++spot;
    } while (!is_clear(q));
    p.pos[root] = q;
    done[root] = 1;
    const std::size_t mark = started_order.size();
    offer_neighbours(root);
    drain();
    ++taken[key(q)];
    for (std::size_t k = mark; k < started_order.size(); ++k) ++taken[key(p.pos[started_order[k]])];
  }
}

struct Heat {
  int steps;
  float hot;
  float cold;
  float gravity;  // pull to the middle per unit of distance
  float reach;    // repulsion range
};

// Force steps over the free nodes, in the manner of ForceAtlas2: nodes push each
// other in proportion to their degrees (k² · (deg+1)(deg+1) / d, Barnes–Hut), so
// a hub's many leaves get room around it; edges pull linearly with their length;
// a pull to the middle grows with distance and degree. Each step moves a node at
// most the current temperature, which cools geometrically; the steps end early once
// the mean move is a small fraction of a spring. Placed nodes push and pull but
// never move; their tree is built once.
void settle(Problem& p, Vec middle, const Heat& heat) {
  const std::size_t n = p.pos.size();
  const float k2 = kSpring * kSpring / 16;
  std::vector<float> mass(n);
  std::vector<int> free_nodes, fixed_nodes;
  for (std::size_t i = 0; i < n; ++i) {
    mass[i] = p.mass.empty() ? static_cast<float>(p.degree(static_cast<int>(i)) + 1) : p.mass[i];
    (p.free[i] ? free_nodes : fixed_nodes).push_back(static_cast<int>(i));
  }
  QuadTree fixed_tree, free_tree;
  fixed_tree.build(p.pos, mass, fixed_nodes);
  std::vector<Vec> shift(n);
  const float cooling = heat.steps > 1 ? std::pow(heat.cold / heat.hot, 1.0f / static_cast<float>(heat.steps - 1)) : 1.0f;
  const float still = kSpring / 100 * static_cast<float>(free_nodes.size());
  float t = heat.hot;
  for (int step = 0; step < heat.steps; ++step, t *= cooling) {
    free_tree.build(p.pos, mass, free_nodes);
    // Each node's push depends on its own place and the trees only, so the nodes
    // can be taken in the tree's order (the result is the same in any order).
    for (int i : free_tree.leaf_order()) {
      Vec f;
      fixed_tree.push(p.pos[i], mass[i], i, k2, heat.reach, f);
      free_tree.push(p.pos[i], mass[i], i, k2, heat.reach, f);
      // Pulled harder across than along, the layout takes the area's shape.
      f.x -= heat.gravity * mass[i] * (p.pos[i].x - middle.x);
      f.y -= heat.gravity * kAspect * mass[i] * (p.pos[i].y - middle.y);
      shift[i] = f;
    }
    for (std::size_t s = 0; s < p.springs.size(); ++s) {
      const auto [u, v] = p.springs[s];
      const float w = p.weight.empty() ? 1.0f : p.weight[s];
      const float dx = (p.pos[u].x - p.pos[v].x) * w, dy = (p.pos[u].y - p.pos[v].y) * w;
      if (p.free[u]) {
        shift[u].x -= dx;
        shift[u].y -= dy;
      }
      if (p.free[v]) {
        shift[v].x += dx;
        shift[v].y += dy;
      }
    }
    float moved = 0;
    for (int i : free_nodes) {
      const float len = std::sqrt(shift[i].x * shift[i].x + shift[i].y * shift[i].y);
      if (!(len > 0) || !std::isfinite(len)) continue;
      const float move = std::min(len, t);
      p.pos[i].x += shift[i].x * (move / len);
      p.pos[i].y += shift[i].y * (move / len);
      moved += move;
    }
    if (step * 2 >= heat.steps && moved < still) break;
  }
}

// A whole new start is spread to fill the area (its mean square distance from the
// middle that of the area's), keeping its shape: the steps then sort out nearby
// nodes and need not first push the start apart.
void spread_to(Problem& p, const PlacementArea& area, Vec middle) {
  double sx = 0, sy = 0;
  for (const auto& q : p.pos) {
    sx += q.x;
    sy += q.y;
  }
  const double count = static_cast<double>(p.pos.size());
  const Vec centre{static_cast<float>(sx / count), static_cast<float>(sy / count)};
  double sum2 = 0;
  for (const auto& q : p.pos) sum2 += (q.x - centre.x) * (q.x - centre.x) + (q.y - centre.y) * (q.y - centre.y);
  const double want = (area.width * area.width + area.height * area.height) / 12.0;
  if (!(sum2 > 0)) return;
  const float scale = static_cast<float>(std::sqrt(want * count / sum2));
  for (auto& q : p.pos) q = {middle.x + (q.x - centre.x) * scale, middle.y + (q.y - centre.y) * scale};
}

// The area a whole new layout is fitted into: scaled down (never up) to fit and
// centred.
void fit_into(Problem& p, const PlacementArea& area) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& q : p.pos) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  const float room_x = area.width - 2 * area.margin, room_y = area.height - 2 * area.margin;
  const float sx = x1 > x0 ? std::min(1.0f, room_x / (x1 - x0)) : 1.0f;
  const float sy = y1 > y0 ? std::min(1.0f, room_y / (y1 - y0)) : 1.0f;
  const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  for (auto& q : p.pos) {
    q.x = area.width / 2 + (q.x - cx) * sx;
    q.y = area.height / 2 + (q.y - cy) * sy;
  }
}

Vec clamped(Vec q, const PlacementArea& area) {
  return {std::clamp(q.x, area.margin, area.width - area.margin), std::clamp(q.y, area.margin, area.height - area.margin)};
}

// The grid of gap-sized cells through which nodes within the gap of a point are
// found: every such node lies in the point's cell or one of its eight neighbours.
std::int64_t gap_cell(float v) { return static_cast<std::int64_t>(std::floor(v / kGap)); }
std::int64_t cell_key(std::int64_t cx, std::int64_t cy) { return (cx << 32) ^ (cy & 0xffffffff); }

// A table of gap-sized cells spread over a power-of-two number of buckets by a
// hash of the cell's key: a bucket may hold nodes of other cells as well, so a
// lookup checks the key (or the distance) of what it finds.
std::size_t bucket_count_for(std::size_t nodes) { return std::bit_ceil(std::max<std::size_t>(nodes * 2, 16)); }
std::size_t bucket_of(std::int64_t key, std::size_t mask) {
  std::uint64_t h = static_cast<std::uint64_t>(key);
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::size_t>(h ^ (h >> 31)) & mask;
}

// The nodes filed by the cell they lie in at one moment, each bucket's nodes in
// node order, so that a cell's nodes come in node order.
class CellIndex {
 public:
  struct Entry {
    std::int64_t key;
    int node;
  };

  explicit CellIndex(std::size_t n) : mask_(bucket_count_for(n) - 1), first_(mask_ + 2), entries_(n), bucket_(n) {}

  void fill(const std::vector<Vec>& pos) {
    std::fill(first_.begin(), first_.end(), 0);
    for (std::size_t i = 0; i < pos.size(); ++i) {
      bucket_[i] = static_cast<std::uint32_t>(bucket_of(cell_key(gap_cell(pos[i].x), gap_cell(pos[i].y)), mask_));
      ++first_[bucket_[i] + 1];
    }
    for (std::size_t b = 0; b + 1 < first_.size(); ++b) first_[b + 1] += first_[b];
    std::vector<int>& fill = scratch_;
    fill.assign(first_.begin(), first_.end() - 1);
    for (std::size_t i = 0; i < pos.size(); ++i) {
      entries_[fill[bucket_[i]]++] = {cell_key(gap_cell(pos[i].x), gap_cell(pos[i].y)), static_cast<int>(i)};
    }
  }

  // The bucket node `i` was filed in.
  std::size_t bucket_of_node(int i) const { return bucket_[i]; }
  std::size_t bucket_of_cell(std::int64_t key) const { return bucket_of(key, mask_); }
  std::size_t buckets() const { return mask_ + 1; }
  std::span<const Entry> bucket(std::size_t b) const {
    return {entries_.data() + first_[b], entries_.data() + first_[b + 1]};
  }

 private:
  std::size_t mask_;
  std::vector<int> first_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> bucket_;
  std::vector<int> scratch_;
};

// Free nodes closer than the gap to another node are pushed apart (a free node
// alone moves away from a placed one), staying inside `area` when one is given.
// Each round files the nodes by gap-sized cell at their places when it starts; then
// each free node in turn is pushed away from the nodes of its cell and the eight
// around it that lie within the gap now. A node whose neighbourhood did not change
// since it last found nobody too near is passed over: it would find nobody again.
void separate(const NodeList& g, Problem& p, const PlacementArea* area, int rounds) {
  auto keep = [area](Vec q) { return area ? clamped(q, *area) : q; };
  const std::size_t n = p.pos.size();
  CellIndex cells(n);
  // The last round in which a node moved, a node of a bucket moved, and a node
  // found another too near.
  constexpr int kNever = -2;
  std::vector<int> moved_in(n, kNever), bucket_moved_in(cells.buckets(), kNever), crowded_in(n, kNever);
  for (int round = 0; round < rounds; ++round) {
    cells.fill(p.pos);
    for (std::size_t i = 0; i < n; ++i) {
      if (moved_in[i] == round - 1) bucket_moved_in[cells.bucket_of_node(static_cast<int>(i))] = round - 1;
    }
    auto move = [&](int j, Vec q) {
      if (q.x != p.pos[j].x || q.y != p.pos[j].y) {
        moved_in[j] = round;
        bucket_moved_in[cells.bucket_of_node(j)] = round;
      }
      p.pos[j] = q;
    };
    bool crowded = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!p.free[i]) continue;
      const auto cx = gap_cell(p.pos[i].x), cy = gap_cell(p.pos[i].y);
      std::array<std::size_t, 9> near;
      bool changed = round == 0 || crowded_in[i] == round - 1;
      for (int k = 0; k < 9; ++k) {
        near[k] = cells.bucket_of_cell(cell_key(cx + k / 3 - 1, cy + k % 3 - 1));
        if (bucket_moved_in[near[k]] >= round - 1) changed = true;
      }
      if (!changed) continue;
      for (int k = 0; k < 9; ++k) {
        const std::int64_t key = cell_key(cx + k / 3 - 1, cy + k % 3 - 1);
        for (const auto& entry : cells.bucket(near[k])) {
          const int j = entry.node;
          if (entry.key != key || j == static_cast<int>(i)) continue;
          float dx = p.pos[i].x - p.pos[j].x, dy = p.pos[i].y - p.pos[j].y;
          float d = std::sqrt(dx * dx + dy * dy);
          if (d >= kGap) continue;
          if (d < 1e-3f) {
            const Vec dir = direction_of(g.nodes[i].id(), 3 + static_cast<std::uint32_t>(j));
            dx = dir.x;
            dy = dir.y;
            d = 1;
          } else {
            dx /= d;
            dy /= d;
          }
          const float gap = kGap - d;
          const float mine = p.free[j] ? gap / 2 : gap;
          move(static_cast<int>(i), keep({p.pos[i].x + dx * mine, p.pos[i].y + dy * mine}));
          if (p.free[j]) move(j, keep({p.pos[j].x - dx * gap / 2, p.pos[j].y - dy * gap / 2}));
          crowded_in[i] = round;
          crowded = true;
        }
      }
    }
    if (!crowded) break;
  }
}

// A place inside `area` when one is given that is not a placeholder place, so a
// placed node is never taken for an unplaced one.
Vec inside(Vec q, const PlacementArea* area, const Node& node) {
  Vec r = area ? clamped(q, *area) : q;
  const float mid = area ? area->width / 2 : 0;
  if (r.x == node_position(node.id(), 0).x) r.x += (r.x < mid) ? 0.5f : -0.5f;
  return r;
}

// The area cut into small squares, each marked once every point of it lies well
// within the gap of a taken node, with the count of marked squares of each block of
// squares on coarser levels. It tells how far from a point the nearest unmarked
// square lies: every spot nearer than that is taken (or outside the area), so the
// search for a clear spot need not look at it.
class CoveredSquares {
 public:
  CoveredSquares(const PlacementArea& area)
      : x0_(area.margin), y0_(area.margin) {
    const double w = area.width - 2.0 * area.margin, h = area.height - 2.0 * area.margin;
    if (!(w > 0) || !(h > 0)) return;
    const double nx = std::ceil(w / kSide), ny = std::ceil(h / kSide);
    if (nx * ny > kMostSquares) return;
    int cx = static_cast<int>(nx), cy = static_cast<int>(ny);
    for (;;) {
      levels_.push_back(Level{cx, cy, std::vector<std::uint8_t>(static_cast<std::size_t>(cx) * cy)});
      if (cx == 1 && cy == 1) break;
      cx = (cx + 1) / 2;
      cy = (cy + 1) / 2;
    }
  }

  bool usable() const { return !levels_.empty(); }

  // Marks the quarters of squares that lie wholly within the reach of `p` (a square
  // is marked once its four quarters are, whichever nodes cover them).
  void cover_around(Vec p) {
    if (!usable() || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const Level& base = levels_[0];
    constexpr double q = kSide / 2;
    const int i0 = std::max(0, quarter_of(p.x - kReach, x0_)), i1 = std::min(2 * base.nx - 1, quarter_of(p.x + kReach, x0_));
    const int j0 = std::max(0, quarter_of(p.y - kReach, y0_)), j1 = std::min(2 * base.ny - 1, quarter_of(p.y + kReach, y0_));
    for (int i = i0; i <= i1; ++i) {
      const double ax = x0_ + i * q, fx = std::max(std::abs(ax - p.x), std::abs(ax + q - p.x));
      for (int j = j0; j <= j1; ++j) {
        const double ay = y0_ + j * q, fy = std::max(std::abs(ay - p.y), std::abs(ay + q - p.y));
        if (fx * fx + fy * fy <= kReach * kReach) mark(i, j);
      }
    }
  }

  // Whether the quarter square holding `q` is marked: every spot within it is taken.
  bool covered(Vec q) const {
    if (!usable()) return false;
    const Level& base = levels_[0];
    const int i = quarter_of(q.x, x0_), j = quarter_of(q.y, y0_);
    if (i < 0 || j < 0 || i >= 2 * base.nx || j >= 2 * base.ny) return false;
    return (base.count[index(base, i / 2, j / 2)] & quarter_bit(i, j)) != 0;
  }

  // The distance from `from` to the nearest unmarked square of the area (infinite
  // when every square is marked): a best-first walk down the levels, each block
  // ranked by its distance from `from`, marked blocks left out.
  double clear_distance(Vec from) const {
    if (!usable()) return 0;
    const int top = static_cast<int>(levels_.size()) - 1;
    if (full(top, 0, 0)) return INFINITY;
    using Entry = std::tuple<double, int, int, int>;  // (distance², level, i, j)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    queue.emplace(distance2(from, top, 0, 0), top, 0, 0);
    while (!queue.empty()) {
      const auto [d2, level, i, j] = queue.top();
      queue.pop();
      if (level == 0) return std::sqrt(d2);
      const Level& below = levels_[level - 1];
      for (int ci = 2 * i; ci <= std::min(2 * i + 1, below.nx - 1); ++ci) {
        for (int cj = 2 * j; cj <= std::min(2 * j + 1, below.ny - 1); ++cj) {
          if (!full(level - 1, ci, cj)) queue.emplace(distance2(from, level - 1, ci, cj), level - 1, ci, cj);
        }
      }
    }
    return INFINITY;
  }

 private:
  // Squares small enough that a node as far as the gap's usual spacing covers them.
  static constexpr double kSide = 12.5;
  // A hair under the gap, so that float rounding never makes a covered spot clear.
  static constexpr double kReach = kGap - 1;
  // Beyond this many (a graph of some 250 thousand nodes) the search goes without.
  static constexpr double kMostSquares = 1 << 24;

  struct Level {
    int nx, ny;
    std::vector<std::uint8_t> count;  // marked squares below (level 0: its marked quarters, a bit each)
  };
  static constexpr std::uint8_t kAllQuarters = 0xf;

  static int quarter_of(double v, double origin) { return static_cast<int>(std::floor((v - origin) / (kSide / 2))); }
  static std::uint8_t quarter_bit(int i, int j) { return static_cast<std::uint8_t>(1u << ((i & 1) + 2 * (j & 1))); }
  static std::size_t index(const Level& l, int i, int j) { return static_cast<std::size_t>(j) * l.nx + i; }

  int below_count(int level, int i, int j) const {
    if (level == 0) return 1;
    const Level& below = levels_[level - 1];
    return (std::min(2 * i + 1, below.nx - 1) - 2 * i + 1) * (std::min(2 * j + 1, below.ny - 1) - 2 * j + 1);
  }
  bool full(int level, int i, int j) const {
    const Level& l = levels_[level];
    return l.count[index(l, i, j)] == (level == 0 ? kAllQuarters : below_count(level, i, j));
  }

  // Marks quarter (i, j); a square whose quarters are all marked counts on the
  // levels above.
  void mark(int qi, int qj) {
    int i = qi / 2, j = qj / 2;
    auto& first = levels_[0].count[index(levels_[0], i, j)];
    if (first & quarter_bit(qi, qj)) return;
    first |= quarter_bit(qi, qj);
    if (first != kAllQuarters) return;
    for (std::size_t level = 1; level < levels_.size(); ++level) {
      i /= 2;
      j /= 2;
      auto& c = levels_[level].count[index(levels_[level], i, j)];
      if (++c != below_count(static_cast<int>(level), i, j)) break;
    }
  }

  double distance2(Vec from, int level, int i, int j) const {
    const double side = kSide * static_cast<double>(1 << level);
    const double ax = x0_ + i * side, ay = y0_ + j * side;
    const double dx = std::max({ax - from.x, 0.0, from.x - (ax + side)});
    const double dy = std::max({ay - from.y, 0.0, from.y - (ay + side)});
    return dx * dx + dy * dy;
  }

  double x0_, y0_;
  std::vector<Level> levels_;
};

// Every free node ends at least the gap from every other node. Placed nodes are
// taken as they are; then each free node in turn, in node order, keeps its place if
// nothing taken so far lies within the gap, and otherwise takes the nearest clear
// spot on a lattice of gap-sized steps around that place, ring by ring (among
// equally near spots, the one nearest the node's own direction). With `area`,
// spots inside it come first and one outside is taken only when the area has none
// left; without, the nearest clear spot wins wherever it lies. A spot at the node's
// placeholder place is never taken.
void clear_spots(const NodeList& g, Problem& p, const PlacementArea* area) {
  const std::size_t n = p.pos.size();
  // The taken places by gap-sized cell: a chain of them per bucket, newest first.
  struct Taken {
    Vec at;
    int next;
  };
  const std::size_t mask = bucket_count_for(n) - 1;
  std::vector<int> newest(mask + 1, -1);
  std::vector<Taken> taken;
  taken.reserve(n);
  // Squares of the area already covered by taken nodes: deep inside a crowd the
  // search starts where the clear spots can begin.
  CoveredSquares covered = area ? CoveredSquares(*area) : CoveredSquares(PlacementArea{0, 0, 0});
  auto take = [&](int i) {
    int& chain = newest[bucket_of(cell_key(gap_cell(p.pos[i].x), gap_cell(p.pos[i].y)), mask)];
    taken.push_back({p.pos[i], chain});
    chain = static_cast<int>(taken.size() - 1);
    covered.cover_around(p.pos[i]);
  };
  // A bucket may hold places of other cells; any place within the gap lies in one
  // of the nine cells looked at, whichever bucket it was found in.
  auto is_clear = [&](Vec q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    const auto cx = gap_cell(q.x), cy = gap_cell(q.y);
    for (std::int64_t ox = -1; ox <= 1; ++ox) {
      for (std::int64_t oy = -1; oy <= 1; ++oy) {
        for (int t = newest[bucket_of(cell_key(cx + ox, cy + oy), mask)]; t >= 0; t = taken[t].next) {
          const float dx = q.x - taken[t].at.x, dy = q.y - taken[t].at.y;
          if (dx * dx + dy * dy < kGap * kGap) return false;
        }
      }
    }
    return true;
  };
  auto in_area = [area](Vec q) {
    return q.x >= area->margin && q.x <= area->width - area->margin && q.y >= area->margin && q.y <= area->height - area->margin;
  };
  // Rings enough to hold a clear spot: a gap-wide disc covers at most four lattice
  // points, so (2r + 1)² > 4n + (2r + 1) holds past r = √n + 1; the area is
  // crossed within its size in gaps.
  const int most_rings = static_cast<int>(std::sqrt(static_cast<float>(n))) + 4;
  const int area_rings = area ? static_cast<int>(std::max(area->width, area->height) / kGap) + 2 : 0;
  auto nearest_clear = [&](int i, bool area_only) -> std::pair<bool, Vec> {
    const Vec from = p.pos[i];
    const Vec dir = direction_of(g.nodes[i].id(), 2);
    const float placeholder_x = node_position(g.nodes[i].id(), 0).x;
    bool found = false;
    Vec best;
    float best_d2 = INFINITY, best_dot = -INFINITY;
    const int rings = area_only ? area_rings : most_rings;
    const bool skip_covered = area_only && covered.usable();
    // Spots nearer than this many gaps (squared) lie in covered squares: taken.
    double inner2 = 0;
    if (skip_covered) {
      const double reach = covered.clear_distance(from) - 1;
      if (reach > 0) inner2 = std::isfinite(reach) ? (reach / kGap) * (reach / kGap) : INFINITY;
    }
    auto visit = [&](int ox, int oy) {
      const float d2 = static_cast<float>(ox * ox + oy * oy);
      const float dot = static_cast<float>(ox) * dir.x + static_cast<float>(oy) * dir.y;
      if (d2 > best_d2 || (d2 == best_d2 && dot <= best_dot)) return;
      const Vec q{from.x + static_cast<float>(ox) * kGap, from.y + static_cast<float>(oy) * kGap};
      if (q.x == placeholder_x || (area_only && !in_area(q)) || (skip_covered && covered.covered(q)) || !is_clear(q)) return;
      found = true;
      best = q;
      best_d2 = d2;
      best_dot = dot;
    };
    for (int r = 1; r <= rings; ++r) {
      // Every spot of this ring and beyond lies at least r gaps away.
      if (found && static_cast<float>(r * r) >= best_d2) break;
      const double r2 = static_cast<double>(r) * r;
      if (2 * r2 < inner2) continue;  // the whole ring lies among covered squares
      // Along a side of the ring, the offsets across it worth a look: at least `low`
      // (nearer spots are covered) and at most `high` (farther ones lose to the best).
      int low = 0;
      if (r2 < inner2) {
        low = static_cast<int>(std::ceil(std::sqrt(inner2 - r2)));
        while (low > 0 && r2 + static_cast<double>(low - 1) * (low - 1) >= inner2) --low;
        while (r2 + static_cast<double>(low) * low < inner2) ++low;
      }
      int high = r;
      if (found) {
        const double room = static_cast<double>(best_d2) - r2;
        high = room < 0 ? -1 : std::min(r, static_cast<int>(std::floor(std::sqrt(room))) + 1);
      }
      if (high < low) continue;
      // The ring's spots in the order of a walk over the whole square: its left
      // column, its top and bottom spot of each column between, its right column.
      auto across = [&](int limit, auto&& each) {
        for (int o = -std::min(high, limit); o <= -low; ++o) each(o);
        for (int o = std::max(low, 1 - low); o <= std::min(high, limit); ++o) each(o);
      };
      across(r, [&](int oy) { visit(-r, oy); });
      across(r - 1, [&](int ox) {
        visit(ox, -r);
        visit(ox, r);
      });
      across(r, [&](int oy) { visit(r, oy); });
    }
    return {found, best};
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!p.free[i]) take(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!p.free[i]) continue;
    const int at = static_cast<int>(i);
    if (!is_clear(p.pos[i])) {
      auto [found, q] = area ? nearest_clear(at, true) : std::pair<bool, Vec>{false, {}};
      if (!found) std::tie(found, q) = nearest_clear(at, false);
      if (found) p.pos[i] = q;
    }
    take(at);
  }
}

// A whole layout, hubs first. The leaves (new records linked to no other new
// record) are left out of the force steps: the steps settle the rest, each hub as
// heavy as it and its leaves together, pulled towards the hubs its leaves share
// with it, and new records that link to nothing as one body of their own. Then
// each hub, heaviest first, takes the lattice spot nearest its place, and each leaf
// one near the middle of what it links to, each link weighed by the node's degree,
// so records gather round their goal, drawn towards their topics. The steps cost
// what the hubs cost, not what the records do. Answers how many nodes found no
// spot (the area was full: they stay where they wanted to be), or nothing when the
// area is too big for the lattice.
std::optional<std::size_t> place_by_hubs(const NodeList& g, Problem& p, const PlacementArea& area, Vec middle, std::size_t count) {
  LatticeSpots spots(area);
  if (!spots.usable()) return std::nullopt;
  const std::size_t n = p.pos.size();
  auto is_record = [&](int i) { return g.nodes[i].as<Node::Record>() != nullptr; };
  std::vector<std::uint8_t> leaf(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int at = static_cast<int>(i);
    if (!p.free[i] || !is_record(at)) continue;
    const auto near = p.neighbours(at);
    leaf[i] = std::none_of(near.begin(), near.end(), [&](int v) { return p.free[v] && is_record(v); }) ? 1 : 0;
  }

  // The problem the steps solve: every node but the leaves, and one body for the
  // leaves that link to nothing.
  Problem h;
  std::vector<int> slot(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (leaf[i]) continue;
    slot[i] = static_cast<int>(h.pos.size());
    h.pos.push_back(p.pos[i]);
    h.free.push_back(p.free[i]);
    h.ids.push_back(p.ids[i]);
    h.mass.push_back(static_cast<float>(p.degree(static_cast<int>(i)) + 1));
  }
  std::size_t loose = 0;
  for (std::size_t i = 0; i < n; ++i) loose += leaf[i] && p.degree(static_cast<int>(i)) == 0;
  const int loose_body = loose ? static_cast<int>(h.pos.size()) : -1;
  if (loose) {
    h.pos.push_back(middle);
    h.free.push_back(1);
    h.ids.push_back("~unlinked");
    h.mass.push_back(static_cast<float>(loose + 1));
  }
  // Each pull is a pair of hub slots and the weight 1/k of a leaf with k links (k
  // is 1 for a spring between hubs). Held as one 64-bit word when the slots and the
  // links fit (24 bits each slot, 16 bits k), else as three numbers: a large
  // archive makes a million of them. Sorted by the pair either way, they are
  // compared alike, so they come out in the same order.
  struct WidePull {
    int u, v;
    std::uint32_t k;
    static WidePull make(int u, int v, std::uint32_t k) { return {u, v, k}; }
    std::pair<int, int> pair() const { return {u, v}; }
    float w() const { return 1.0f / static_cast<float>(k); }
    bool operator<(const WidePull& o) const { return std::tie(u, v) < std::tie(o.u, o.v); }
  };
  struct NarrowPull {
    std::uint64_t bits;
    static NarrowPull make(int u, int v, std::uint32_t k) {
      return {std::uint64_t(std::uint32_t(u)) << 40 | std::uint64_t(std::uint32_t(v)) << 16 | k};
    }
    std::pair<int, int> pair() const { return {int(bits >> 40), int((bits >> 16) & 0xffffff)}; }
    float w() const { return 1.0f / static_cast<float>(bits & 0xffff); }
    bool operator<(const NarrowPull& o) const { return bits >> 16 < o.bits >> 16; }
  };
  // From here on the links are read from the neighbour lists alone: walking each
  // node's later neighbours, nodes in order, meets the springs in their (sorted)
  // order. Their own list and the ids (the nodes hold them) are let go before the
  // pulls take their room.
  std::vector<std::pair<int, int>>().swap(p.springs);
  std::vector<std::string_view>().swap(p.ids);
  const auto for_each_spring = [&](auto use) {
    for (std::size_t i = 0; i < n; ++i) {
      const int u = static_cast<int>(i);
      for (const int v : p.neighbours(u)) {
        if (v > u) use(u, v);
      }
    }
  };
  std::size_t pull_count = 0;
  std::size_t most_links = 0;
  {
    // Counted first: a list grown by doubling would hold up to twice the pulls of
    // every record, and both copies while it moves.
    for_each_spring([&](int u, int v) { pull_count += slot[u] >= 0 && slot[v] >= 0 ? 1 : 0; });
    for (std::size_t i = 0; i < n; ++i) {
      if (!leaf[i]) continue;
      const std::size_t k = p.neighbours(static_cast<int>(i)).size();
      most_links = std::max(most_links, k);
      if (k >= 2) pull_count += k <= 16 ? k * (k - 1) / 2 : k;
    }
  }
  const auto make_springs = [&]<class Pull>(std::vector<Pull> pulls) {
    pulls.reserve(pull_count);
    for_each_spring([&](int u, int v) {
      if (slot[u] >= 0 && slot[v] >= 0) pulls.push_back(Pull::make(slot[u], slot[v], 1));
    });
    // A leaf sits at the middle of the k nodes it links to, so it pulls each of them
    // towards each other one with 1/k of their distance.
    for (std::size_t i = 0; i < n; ++i) {
      if (!leaf[i]) continue;
      const auto near = p.neighbours(static_cast<int>(i));
      const std::size_t k = near.size();
      if (k < 2) continue;
      auto add = [&](int a, int b) {
        pulls.push_back(Pull::make(std::min(slot[a], slot[b]), std::max(slot[a], slot[b]), static_cast<std::uint32_t>(k)));
      };
      if (k <= 16) {
        for (std::size_t a = 0; a < k; ++a) {
          for (std::size_t b = a + 1; b < k; ++b) add(near[a], near[b]);
        }
      } else {
        for (std::size_t a = 0; a < k; ++a) add(near[a], near[(a + 1) % k]);
      }
    }
    std::sort(pulls.begin(), pulls.end());
    {
      // The distinct pairs counted first, for the same reason.
      std::size_t distinct = 0;
      for (std::size_t i = 0; i < pulls.size(); ++i) distinct += i == 0 || pulls[i - 1] < pulls[i] ? 1 : 0;
      h.springs.reserve(distinct);
      h.weight.reserve(distinct);
    }
    for (const Pull& pull : pulls) {
      if (!h.springs.empty() && h.springs.back() == pull.pair()) {
        h.weight.back() += pull.w();
      } else {
        h.springs.push_back(pull.pair());
        h.weight.push_back(pull.w());
      }
    }
  };
  if (h.pos.size() <= (std::size_t{1} << 24) && most_links < (std::size_t{1} << 16)) {
    make_springs(std::vector<NarrowPull>());
  } else {
    make_springs(std::vector<WidePull>());
  }
  link_neighbours(h);

  const std::size_t hubs = static_cast<std::size_t>(std::count(h.free.begin(), h.free.end(), 1));
  const bool all_new = count == n;
  if (hubs > 0) {
    seed(h, middle);
    if (all_new) spread_to(h, area, middle);
    const int steps = std::clamp(kStepBudget / static_cast<int>(hubs), kFewestSteps, kMostSteps);
    const float hot = kSpring * std::max(1.0f, std::sqrt(static_cast<float>(count)) / 32);
    settle(h, middle, {steps, hot, kSpring / 50, kGravity, INFINITY});
    if (all_new) fit_into(h, area);
  }

  // Onto the lattice: placed nodes keep their places and the room around them.
  for (std::size_t i = 0; i < n; ++i) {
    if (!p.free[i]) spots.cover(p.pos[i]);
  }
  std::size_t without = 0;
  auto settle_on = [&](int i, Vec want) {
    Vec spot;
    if (!spots.take_near(clamped(want, area), spot)) {
      p.pos[i] = want;
      ++without;
      return;
    }
    // Off the lattice's lines by a fixed amount of its own, so the layout does not
    // read as a grid; never on the node's placeholder place.
    const std::string_view id = g.nodes[i].id();
    const Vec d = direction_of(id, 4);
    const float r = LatticeSpots::kJitter * static_cast<float>(hash_of(id, 5) % 1024) / 1023.0f;
    // Held inside the area, it stays as near its spot.
    spot = clamped({spot.x + d.x * r, spot.y + d.y * r}, area);
    if (spot.x == node_position(id, 0).x) spot.x += (spot.x < area.width / 2) ? 0.5f : -0.5f;
    p.pos[i] = spot;
  };
  std::vector<int> heaviest;
  for (std::size_t i = 0; i < n; ++i) {
    if (p.free[i] && !leaf[i]) heaviest.push_back(static_cast<int>(i));
  }
  std::stable_sort(heaviest.begin(), heaviest.end(), [&](int a, int b) { return p.degree(a) > p.degree(b); });
  for (int i : heaviest) settle_on(i, h.pos[slot[i]]);
  const Vec loose_at = loose ? h.pos[loose_body] : middle;
  for (std::size_t i = 0; i < n; ++i) {
    if (!leaf[i]) continue;
    const auto near = p.neighbours(static_cast<int>(i));
    Vec want = loose_at;
    if (!near.empty()) {
      double x = 0, y = 0, sum = 0;
      for (int v : near) {
        const double m = p.degree(v) + 1;
        x += p.pos[v].x * m;
        y += p.pos[v].y * m;
        sum += m;
      }
      want = {static_cast<float>(x / sum), static_cast<float>(y / sum)};
    }
    settle_on(static_cast<int>(i), want);
  }
  return without;
}

// The force layout: steps over every new node, then the gap cleared node by node.
void place_by_force(const NodeList& g, Problem& p, const PlacementArea& area, Vec middle, std::size_t count) {
  const bool whole = count * 2 > g.nodes.size();
  seed(p, middle);
  if (whole) {
    // Mostly new: a whole layout from the start spread over the area, warm enough
    // to untangle it, with fewer steps on big graphs (each step costs n log n). All
    // nodes push each other and the pull to the middle holds them together.
    if (count == g.nodes.size()) spread_to(p, area, middle);
    const int steps = std::clamp(kStepBudget / static_cast<int>(count), kFewestSteps, kMostSteps);
    const float hot = kSpring * std::max(1.0f, std::sqrt(static_cast<float>(count)) / 32);
    settle(p, middle, {steps, hot, kSpring / 50, kGravity, INFINITY});
    if (count == g.nodes.size()) fit_into(p, area);
  } else {
    // A few new nodes among placed ones: springs hold them to their neighbours and
    // only nearby nodes push, so they settle where they start.
    settle(p, middle, {60, kSpring, kSpring / 50, 0, kSpring * 4});
  }
  // A whole layout fills the area; new nodes among placed ones stay where their
  // links put them, past the area's edge if need be, rather than be pressed onto
  // it on top of each other. A new node that links to nothing has nothing to stay
  // beside: it is kept inside the area.
  const PlacementArea* bounds = whole ? &area : nullptr;
  separate(g, p, bounds, 16);
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    if (p.free[i]) p.pos[i] = inside(p.pos[i], p.degree(static_cast<int>(i)) == 0 ? &area : bounds, g.nodes[i]);
  }
  clear_spots(g, p, bounds);
}

}  // namespace


PlacementArea placement_area(std::size_t node_count) {
  const float grow = std::sqrt(static_cast<float>(node_count) * kCell * kCell / (kBaseWidth * kBaseHeight));
  const float scale = std::max(1.0f, grow);
  return {std::round(kBaseWidth * scale), std::round(kBaseHeight * scale), 20};
}

bool is_unplaced(const Node& n) { return is_unplaced_at(n.id(), n.x(), n.y()); }

bool is_unplaced_at(std::string_view id, float x, float y) {
  if (x == 0 && y == 0) return true;
  // The placeholder's row depends on the node count alone, its column on the id:
  // the rows are looked at first, so that the id is read (hashed) only for a node on one.
  static const std::array<float, 9> rows = [] {
    std::array<float, 9> r{};
    for (std::size_t count = 0; count < r.size(); ++count) r[count] = node_position({}, count).y;
    return r;
  }();
  if (std::find(rows.begin(), rows.end(), y) == rows.end()) return false;
  return x == node_position(id, 0).x;
}

std::size_t place_new_nodes(std::vector<Node>& nodes, const LinkWalk& links, std::size_t link_count) {
  // A graph with every node placed (the usual case once a rebuild placed its new
  // nodes) needs no look at its links.
  if (std::none_of(nodes.begin(), nodes.end(), [](const Node& n) { return is_unplaced(n); })) return 0;
  Problem p = read_problem(nodes, links, link_count);
  const NodeList g{nodes};
  const std::size_t count = static_cast<std::size_t>(std::count(p.free.begin(), p.free.end(), 1));
  if (count == 0) return 0;
  const auto area = placement_area(g.nodes.size());
  const Vec middle{area.width / 2, area.height / 2};
  const bool whole = count * 2 > g.nodes.size();
  const auto without = whole && count >= kHubsFirstFrom ? place_by_hubs(g, p, area, middle, count) : std::nullopt;
  if (!without) {
    place_by_force(g, p, area, middle, count);
  } else if (*without > 0) {
    // Every other node is on a spot of its own; what found none (the area was
    // full) takes the nearest clear spot.
    clear_spots(g, p, &area);
  }
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    if (p.free[i]) g.nodes[i].set_position(p.pos[i].x, p.pos[i].y);
  }
  return count;
}

std::size_t place_new_nodes(Graph& g) {
  return place_new_nodes(g.nodes, [&](const std::function<void(std::uint32_t, std::uint32_t)>& link) {
    std::unordered_map<std::string_view, std::uint32_t> index;
    index.reserve(g.nodes.size());
    for (std::size_t i = 0; i < g.nodes.size(); ++i) index.try_emplace(g.nodes[i].id(), static_cast<std::uint32_t>(i));
    for (const auto& e : g.edges) {
      const auto a = index.find(e.from);
      const auto b = index.find(e.to);
      if (a != index.end() && b != index.end()) link(a->second, b->second);
    }
  }, g.edges.size());
}

std::size_t place_new_nodes(CompactGraph& g) {
  return place_new_nodes(g.nodes, [&](const std::function<void(std::uint32_t, std::uint32_t)>& link) {
    const auto first = g.first_nodes();
    for (const auto& e : g.edges) {
      if (first[e.from] != CompactGraph::kNoNode && first[e.to] != CompactGraph::kNoNode) link(first[e.from], first[e.to]);
    }
  }, g.edges.size());
}

}  // namespace tesselog::graph
