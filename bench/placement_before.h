// The placement as it was before the flat quadtree, the adaptive steps and the
// placement at build time: kept only so that placement_bench measures the new code
// beside it in the same run. Not used by the program.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/placement.h"

namespace bench::before {

using namespace tesselog::graph;

namespace {

// Room per node in the grown placement area, the springs' rest length, and the
// least distance between two node centres after placement (nodes are drawn 36 or
// 44 wide).
constexpr float kCell = 100;
constexpr float kSpring = 70;
constexpr float kGap = 50;
constexpr float kBaseWidth = 760;
constexpr float kBaseHeight = 520;
// Pull to the middle, and the Barnes–Hut opening angle.
constexpr float kGravity = 0.5f;
constexpr float kAspect = kBaseWidth / kBaseHeight;
constexpr float kTheta = 0.9f;

struct Vec {
  float x = 0;
  float y = 0;
};

// A fixed direction per id and per use, so that nodes starting on one point spread
// the same way on every run.
Vec direction_of(std::string_view id, std::uint32_t salt) {
  std::uint32_t h = 2166136261u ^ salt;
  for (unsigned char b : id) h = (h ^ b) * 16777619u;
  const double angle = (h % 3600) * (2 * 3.14159265358979 / 3600);
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// A Barnes–Hut quadtree over the current positions: far groups of nodes push as
// one body at their centre of mass.
class QuadTree {
 public:
  QuadTree(const std::vector<Vec>& pos, const std::vector<float>& mass) : pos_(pos), mass_(mass), order_(pos.size()) {
    if (pos.empty()) return;
    for (std::size_t i = 0; i < pos.size(); ++i) order_[i] = static_cast<int>(i);
    float x0 = pos[0].x, y0 = pos[0].y, x1 = x0, y1 = y0;
    for (const auto& p : pos) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    cells_.reserve(pos.size() * 2);
    build(0, static_cast<int>(pos.size()), x0, y0, std::max({x1 - x0, y1 - y0, 1.0f}), 0);
  }

  // The push on node i from every other node within `reach` (any distance when
  // infinite): k² · mᵢ · mⱼ / d along the line between them.
  Vec push_on(int i, float k2, float reach) const {
    Vec f;
    if (cells_.empty()) return f;
    std::array<int, 128> stack{};
    int top = 0;
    stack[top++] = 0;
    const Vec p = pos_[i];
    const float reach2 = reach * reach;
    while (top > 0) {
      const Cell& c = cells_[stack[--top]];
      const float dx = p.x - c.mx, dy = p.y - c.my;
      const float d2 = dx * dx + dy * dy;
      // Every node of the cell lies within its size of its centre of mass.
      const float beyond = std::sqrt(d2) - c.size * 1.5f;
      if (beyond > 0 && beyond * beyond > reach2) continue;
      if (c.leaf) {
        for (int b = c.begin; b < c.end; ++b) {
          const int j = order_[b];
          if (j == i) continue;
          const float ex = p.x - pos_[j].x, ey = p.y - pos_[j].y;
          if (ex * ex + ey * ey <= reach2) add_push(f, p, pos_[j], mass_[i] * mass_[j], k2, i, j);
        }
        continue;
      }
      if (c.size * c.size < kTheta * kTheta * d2 && d2 <= reach2) {
        add_push(f, p, {c.mx, c.my}, mass_[i] * c.mass, k2, i, -1);
        continue;
      }
      for (int child : c.children) {
        if (child >= 0 && top < static_cast<int>(stack.size())) stack[top++] = child;
      }
    }
    return f;
  }

 private:
  struct Cell {
    float size = 0;
    float mx = 0, my = 0, mass = 0;
    bool leaf = true;
    int begin = 0, end = 0;
    std::array<int, 4> children{-1, -1, -1, -1};
  };

  static void add_push(Vec& f, Vec p, Vec q, float mass, float k2, int i, int j) {
    float dx = p.x - q.x, dy = p.y - q.y;
    float d2 = dx * dx + dy * dy;
    if (d2 < 1e-4f) {
      // Two nodes on one point: apart along a direction fixed by the pair.
      const float a = static_cast<float>((i * 7919 + j * 104729) % 628) / 100.0f;
      dx = std::cos(a) * 0.01f;
      dy = std::sin(a) * 0.01f;
      d2 = 1e-4f;
    }
    const float s = mass * k2 / d2;
    f.x += dx * s;
    f.y += dy * s;
  }

  int build(int begin, int end, float x0, float y0, float size, int depth) {
    const int index = static_cast<int>(cells_.size());
    cells_.push_back({});
    Cell c;
    c.size = size;
    c.begin = begin;
    c.end = end;
    for (int b = begin; b < end; ++b) {
      const int j = order_[b];
      c.mx += pos_[j].x * mass_[j];
      c.my += pos_[j].y * mass_[j];
      c.mass += mass_[j];
    }
    c.mx /= c.mass;
    c.my /= c.mass;
    // Depth is bounded so that many nodes on one point end in one leaf.
    if (end - begin > 1 && depth < 24) {
      c.leaf = false;
      const float half = size / 2, mx = x0 + half, my = y0 + half;
      auto* first = order_.data() + begin;
      auto* last = order_.data() + end;
      auto* mid_x = std::partition(first, last, [&](int j) { return pos_[j].x < mx; });
      auto* mid_lo = std::partition(first, mid_x, [&](int j) { return pos_[j].y < my; });
      auto* mid_hi = std::partition(mid_x, last, [&](int j) { return pos_[j].y < my; });
      const std::array<int*, 5> cuts{first, mid_lo, mid_x, mid_hi, last};
      const std::array<Vec, 4> corners{Vec{x0, y0}, Vec{x0, my}, Vec{mx, y0}, Vec{mx, my}};
      for (int q = 0; q < 4; ++q) {
        const int b = static_cast<int>(cuts[q] - order_.data());
        const int e = static_cast<int>(cuts[q + 1] - order_.data());
        if (b < e) c.children[q] = build(b, e, corners[q].x, corners[q].y, half, depth + 1);
      }
    }
    cells_[index] = c;
    return index;
  }

  const std::vector<Vec>& pos_;
  const std::vector<float>& mass_;
  std::vector<int> order_;
  std::vector<Cell> cells_;
};

struct Problem {
  std::vector<Vec> pos;
  std::vector<bool> free;
  std::vector<std::vector<int>> adjacent;  // distinct neighbours, in edge order
  std::vector<std::pair<int, int>> springs;
};

Problem read_problem(const Graph& g) {
  Problem p;
  const std::size_t n = g.nodes.size();
  p.pos.resize(n);
  p.free.resize(n);
  p.adjacent.resize(n);
  std::unordered_map<std::string_view, int> index;
  index.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    index.try_emplace(g.nodes[i].id(), static_cast<int>(i));
    p.pos[i] = {g.nodes[i].x(), g.nodes[i].y()};
    p.free[i] = is_unplaced(g.nodes[i]);
  }
  for (const auto& e : g.edges) {
    const auto a = index.find(e.from);
    const auto b = index.find(e.to);
    if (a == index.end() || b == index.end() || a->second == b->second) continue;
    const int u = a->second, v = b->second;
    if (std::find(p.adjacent[u].begin(), p.adjacent[u].end(), v) != p.adjacent[u].end()) continue;
    p.adjacent[u].push_back(v);
    p.adjacent[v].push_back(u);
    p.springs.emplace_back(u, v);
  }
  return p;
}

// Starting places: a node linked to placed nodes starts beside them; the rest of
// its part of the graph grows outward from it, one spring length per link; a part
// with no placed node grows from its best-linked node, each such part in its own
// spot around the middle.
void seed(const Graph& g, Problem& p, Vec middle) {
  const std::size_t n = p.pos.size();
  std::vector<bool> done(n);
  std::vector<int> queue;
  queue.reserve(n);
  for (std::size_t i = 0; i < n; ++i) done[i] = !p.free[i];
  auto beside = [&](int from, int node, std::uint32_t salt) {
    const Vec d = direction_of(g.nodes[node].id(), salt);
    return Vec{p.pos[from].x + d.x * kSpring, p.pos[from].y + d.y * kSpring};
  };
  auto spread = [&](std::size_t head) {
    for (; head < queue.size(); ++head) {
      const int u = queue[head];
      for (int v : p.adjacent[u]) {
        if (done[v]) continue;
        done[v] = true;
        p.pos[v] = beside(u, v, 1);
        queue.push_back(v);
      }
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (done[i]) continue;
    Vec sum;
    int placed = 0;
    for (int v : p.adjacent[i]) {
      if (p.free[v]) continue;
      sum.x += p.pos[v].x;
      sum.y += p.pos[v].y;
      ++placed;
    }
    if (placed == 0) continue;
    const Vec d = direction_of(g.nodes[i].id(), 2);
    p.pos[i] = {sum.x / placed + d.x * kSpring, sum.y / placed + d.y * kSpring};
    done[i] = true;
    queue.push_back(static_cast<int>(i));
  }
  spread(0);
  // Parts of the graph without a placed node, the largest hub first.
  std::vector<int> rest;
  for (std::size_t i = 0; i < n; ++i) {
    if (!done[i]) rest.push_back(static_cast<int>(i));
  }
  std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return p.adjacent[a].size() > p.adjacent[b].size(); });
  int spot = 0;
  for (int root : rest) {
    if (done[root]) continue;
    // Golden-angle spots: each new part starts clear of the ones before it.
    const float r = kCell * 2 * std::sqrt(static_cast<float>(spot));
    const float a = static_cast<float>(spot) * 2.39996323f;
    ++spot;
    p.pos[root] = {middle.x + r * std::cos(a), middle.y + r * std::sin(a)};
    done[root] = true;
    const std::size_t head = queue.size();
    queue.push_back(root);
    spread(head);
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
// most the current temperature, which cools geometrically.
void settle(Problem& p, Vec middle, const Heat& heat) {
  const int steps = heat.steps;
  const std::size_t n = p.pos.size();
  const float k2 = kSpring * kSpring / 16;
  std::vector<float> mass(n);
  for (std::size_t i = 0; i < n; ++i) mass[i] = static_cast<float>(p.adjacent[i].size() + 1);
  std::vector<Vec> shift(n);
  const float cooling = steps > 1 ? std::pow(heat.cold / heat.hot, 1.0f / static_cast<float>(steps - 1)) : 1.0f;
  float t = heat.hot;
  for (int step = 0; step < steps; ++step, t *= cooling) {
    const QuadTree tree(p.pos, mass);
    for (std::size_t i = 0; i < n; ++i) {
      if (!p.free[i]) continue;
      shift[i] = tree.push_on(static_cast<int>(i), k2, heat.reach);
      // Pulled harder across than along, the layout takes the area's shape.
      shift[i].x -= heat.gravity * mass[i] * (p.pos[i].x - middle.x);
      shift[i].y -= heat.gravity * kAspect * mass[i] * (p.pos[i].y - middle.y);
    }
    for (const auto& [u, v] : p.springs) {
      const float dx = p.pos[u].x - p.pos[v].x, dy = p.pos[u].y - p.pos[v].y;
      if (p.free[u]) {
        shift[u].x -= dx;
        shift[u].y -= dy;
      }
      if (p.free[v]) {
        shift[v].x += dx;
        shift[v].y += dy;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!p.free[i]) continue;
      const float len = std::sqrt(shift[i].x * shift[i].x + shift[i].y * shift[i].y);
      if (!(len > 0) || !std::isfinite(len)) continue;
      const float move = std::min(len, t) / len;
      p.pos[i].x += shift[i].x * move;
      p.pos[i].y += shift[i].y * move;
    }
  }
}

// Free nodes closer than the gap to another node are pushed apart (a free node
// alone moves away from a placed one), over a grid of gap-sized cells.
void separate(const Graph& g, Problem& p, int rounds) {
  const std::size_t n = p.pos.size();
  std::unordered_map<std::int64_t, std::vector<int>> grid;
  auto key = [](std::int64_t cx, std::int64_t cy) { return (cx << 32) ^ (cy & 0xffffffff); };
  auto cell = [](float v) { return static_cast<std::int64_t>(std::floor(v / kGap)); };
  for (int round = 0; round < rounds; ++round) {
    grid.clear();
    for (std::size_t i = 0; i < n; ++i) grid[key(cell(p.pos[i].x), cell(p.pos[i].y))].push_back(static_cast<int>(i));
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!p.free[i]) continue;
      const auto cx = cell(p.pos[i].x), cy = cell(p.pos[i].y);
      for (std::int64_t ox = -1; ox <= 1; ++ox) {
        for (std::int64_t oy = -1; oy <= 1; ++oy) {
          const auto it = grid.find(key(cx + ox, cy + oy));
          if (it == grid.end()) continue;
          for (int j : it->second) {
            if (j == static_cast<int>(i)) continue;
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
            p.pos[i].x += dx * mine;
            p.pos[i].y += dy * mine;
            if (p.free[j]) {
              p.pos[j].x -= dx * gap / 2;
              p.pos[j].y -= dy * gap / 2;
            }
            moved = true;
          }
        }
      }
    }
    if (!moved) break;
  }
}

// A whole new layout is scaled down (never up) to fit the area and centred in it.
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

// A place inside the area that is not a placeholder place, so a placed node is
// never taken for an unplaced one.
Vec inside(Vec q, const PlacementArea& area, const Node& node) {
  Vec r{std::clamp(q.x, area.margin, area.width - area.margin), std::clamp(q.y, area.margin, area.height - area.margin)};
  if (r.x == node_position(node.id(), 0).x) r.x += (r.x < area.width / 2) ? 0.5f : -0.5f;
  return r;
}

}  // namespace

inline PlacementArea placement_area(std::size_t node_count) {
  const float grow = std::sqrt(static_cast<float>(node_count) * kCell * kCell / (kBaseWidth * kBaseHeight));
  const float scale = std::max(1.0f, grow);
  return {std::round(kBaseWidth * scale), std::round(kBaseHeight * scale), 20};
}

inline std::size_t place_new_nodes(Graph& g) {
  Problem p = read_problem(g);
  const std::size_t count = static_cast<std::size_t>(std::count(p.free.begin(), p.free.end(), true));
  if (count == 0) return 0;
  const auto area = placement_area(g.nodes.size());
  const Vec middle{area.width / 2, area.height / 2};
  seed(g, p, middle);
  if (count * 2 > g.nodes.size()) {
    // Mostly new: a whole layout, hot enough to untangle the start, with fewer
    // steps on big graphs (each step costs n log n). All nodes push each other and
    // the pull to the middle holds them together.
    const int steps = std::clamp(static_cast<int>(1'500'000 / count), 150, 400);
    settle(p, middle, {steps, kSpring * std::sqrt(static_cast<float>(count)) / 4, kSpring / 50, kGravity, INFINITY});
    if (count == g.nodes.size()) fit_into(p, area);
  } else {
    // A few new nodes among placed ones: springs hold them to their neighbours and
    // only nearby nodes push, so they settle where they start.
    settle(p, middle, {80, kSpring, kSpring / 50, 0, kSpring * 4});
  }
  separate(g, p, 12);
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    if (!p.free[i]) continue;
    const Vec q = inside(p.pos[i], area, g.nodes[i]);
    g.nodes[i].set_position(q.x, q.y);
  }
  return count;
}

}  // namespace bench::before
