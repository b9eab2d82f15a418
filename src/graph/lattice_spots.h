// The lattice of spots a whole layout puts its nodes on, and the search for the
// free spot nearest a point.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "graph/placement.h"

namespace tesselog::graph::lattice {

// The springs' rest length, and the least distance between two node centres after
// placement (nodes are drawn 36 or 44 wide).
inline constexpr float kSpring = 70;
inline constexpr float kGap = 50;

struct Vec {
  float x = 0;
  float y = 0;
};

// The spots of a whole layout: a hexagonal lattice over the area, a spring's length
// apart, each spot taken at most once; a node stands within `kJitter` of its spot,
// so two nodes keep more than the gap between them. Coarser levels keep, for each
// block of 2 × 2, 4 × 4, … spots, the rows and columns its free spots span, so the
// free spot nearest a point is found by a best-first walk down the levels that
// leaves full blocks out and ranks the others by how near their free spots can be.
class LatticeSpots {
 public:
  explicit LatticeSpots(const PlacementArea& area) : x0_(area.margin), y0_(area.margin) {
    const double w = area.width - 2.0 * area.margin, h = area.height - 2.0 * area.margin;
    if (!(w >= 0) || !(h >= 0)) return;
    const double nx = std::floor(std::max(0.0, w - kStep / 2) / kStep) + 1, ny = std::floor(h / kRow) + 1;
    if (nx * ny > kMostSpots || nx > kMostSide || ny > kMostSide) return;
    int cx = static_cast<int>(nx), cy = static_cast<int>(ny);
    levels_.push_back(Level{cx, cy, std::vector<Span>(static_cast<std::size_t>(cx) * cy)});
    uses_.resize(levels_[0].free.size());
    taken_.resize((levels_[0].free.size() + 63) / 64);
    for (int j = 0; j < cy; ++j) {
      for (int i = 0; i < cx; ++i) levels_[0].free[index(levels_[0], i, j)] = Span::of(i, j);
    }
    while (cx > 1 || cy > 1) {
      cx = (cx + 1) / 2;
      cy = (cy + 1) / 2;
      levels_.push_back(Level{cx, cy, std::vector<Span>(static_cast<std::size_t>(cx) * cy)});
      for (int j = 0; j < cy; ++j) {
        for (int i = 0; i < cx; ++i) gather(levels_.size() - 1, i, j);
      }
    }
  }

  bool usable() const { return !levels_.empty(); }

  Vec at(int i, int j) const {
    return {static_cast<float>(x0_ + i * kStep + ((j & 1) ? kStep / 2 : 0)), static_cast<float>(y0_ + j * kRow)};
  }

  // How far a node may stand from its spot: a little less than half of what the
  // step leaves over the gap.
  static constexpr float kJitter = (kSpring - kGap) / 2 - 1;

  // Takes every spot whose node could come nearer than the gap to `q`, where a
  // node already stands.
  void cover(Vec q) {
    if (!usable() || !std::isfinite(q.x) || !std::isfinite(q.y)) return;
    const Level& base = levels_[0];
    constexpr double reach = kGap + kJitter + 1;
    const int j0 = std::max(0, static_cast<int>(std::floor((q.y - reach - y0_) / kRow)));
    const int j1 = std::min(base.ny - 1, static_cast<int>(std::ceil((q.y + reach - y0_) / kRow)));
    for (int j = j0; j <= j1; ++j) {
      const double shift = (j & 1) ? kStep / 2 : 0;
      const int i0 = std::max(0, static_cast<int>(std::floor((q.x - reach - x0_ - shift) / kStep)));
      const int i1 = std::min(base.nx - 1, static_cast<int>(std::ceil((q.x + reach - x0_ - shift) / kStep)));
      for (int i = i0; i <= i1; ++i) {
        const Vec a = at(i, j);
        const double dx = a.x - q.x, dy = a.y - q.y;
        if (dx * dx + dy * dy < reach * reach) take(i, j);
      }
    }
  }

  // Takes a free spot near `q` and answers it; false when every spot is taken.
  // Mostly the nearest one (see take_nearest). Where many nodes want the spot `q`
  // lies on, they take the free spots nearest that spot in turn instead, each walk
  // going on where the last one stopped (what it passed is taken for good), so a
  // hub's thousands of records do not search their growing disc from its middle
  // again and again.
  bool take_near(Vec q, Vec& spot) {
    if (!usable() || !std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    const Level& base = levels_[0];
    const int j = std::clamp(static_cast<int>(std::lround((q.y - y0_) / kRow)), 0, base.ny - 1);
    const double shift = (j & 1) ? kStep / 2 : 0;
    const int i = std::clamp(static_cast<int>(std::lround((q.x - x0_ - shift) / kStep)), 0, base.nx - 1);
    std::uint8_t& uses = uses_[index(base, i, j)];
    if (uses < kWalkFrom) {
      ++uses;
      return take_nearest(q, spot);
    }
    std::size_t& next = walks_[index(base, i, j)];
    if (rings_[0].empty()) make_rings();
    const auto& ring = rings_[j & 1];
    for (; next < ring.size(); ++next) {
      const int si = i + ring[next].di, sj = j + ring[next].dj;
      if (si < 0 || sj < 0 || si >= base.nx || sj >= base.ny || !is_free(si, sj)) continue;
      take(si, sj);
      spot = at(si, sj);
      return true;
    }
    return take_nearest(q, spot);
  }

  // Takes the free spot nearest `q` and answers it; false when every spot is taken.
  // Of equally near spots, the one the walk meets first: the heap hands out spots
  // and blocks by distance, then by (level, row, column), so a spot comes before a
  // block as near, and that block's spots are not looked at.
  //
  // Only the first spot the heap hands out counts, so the spots met are not pushed:
  // the least of them is held apart (`best`). A block not less than it would never
  // be handed out before it, so it is not pushed either; the walk ends once the
  // heap's first block is not less than it. The spot answered is the one the heap
  // of every spot and block would hand out first.
  bool take_nearest(Vec q, Vec& spot) {
    if (!usable() || !std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    const int top = static_cast<int>(levels_.size()) - 1;
    if (levels_[top].free[0].empty()) return false;
    queue_.clear();
    Entry best{0, 0};
    bool found = false;
    auto push = [&](int level, int i, int j) {
      const Entry e{distance2(q, level, i, j), key_of(level, i, j)};
      if (level == 0) {
        if (!found || best > e) best = e;
        found = true;
        return;
      }
      if (found && e > best) return;
      queue_.push_back(e);
      std::push_heap(queue_.begin(), queue_.end(), std::greater<>());
    };
    push(top, 0, 0);
    while (!queue_.empty() && !(found && queue_.front() > best)) {
      std::pop_heap(queue_.begin(), queue_.end(), std::greater<>());
      const std::uint64_t key = queue_.back().key;
      queue_.pop_back();
      const int level = static_cast<int>(key >> 58), j = static_cast<int>(key >> 29 & kSideMask), i = static_cast<int>(key & kSideMask);
      const Level& below = levels_[level - 1];
      for (int cj = 2 * j; cj <= std::min(2 * j + 1, below.ny - 1); ++cj) {
        for (int ci = 2 * i; ci <= std::min(2 * i + 1, below.nx - 1); ++ci) {
          if (level == 1 ? is_free(ci, cj) : !below.free[index(below, ci, cj)].empty()) push(level - 1, ci, cj);
        }
      }
    }
    if (!found) return false;
    const int j = static_cast<int>(best.key >> 29 & kSideMask), i = static_cast<int>(best.key & kSideMask);
    take(i, j);
    spot = at(i, j);
    return true;
  }

  // The same walk with every spot and block it meets held in the heap, as
  // take_nearest was first written: what it must answer, spot for spot.
  bool take_nearest_keeping_all(Vec q, Vec& spot) {
    if (!usable() || !std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    const int top = static_cast<int>(levels_.size()) - 1;
    if (levels_[top].free[0].empty()) return false;
    queue_.clear();
    auto push = [&](int level, int i, int j) {
      queue_.push_back({distance2(q, level, i, j), key_of(level, i, j)});
      std::push_heap(queue_.begin(), queue_.end(), std::greater<>());
    };
    push(top, 0, 0);
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end(), std::greater<>());
      const std::uint64_t key = queue_.back().key;
      queue_.pop_back();
      const int level = static_cast<int>(key >> 58), j = static_cast<int>(key >> 29 & kSideMask), i = static_cast<int>(key & kSideMask);
      if (level == 0) {
        take(i, j);
        spot = at(i, j);
        return true;
      }
      const Level& below = levels_[level - 1];
      for (int cj = 2 * j; cj <= std::min(2 * j + 1, below.ny - 1); ++cj) {
        for (int ci = 2 * i; ci <= std::min(2 * i + 1, below.nx - 1); ++ci) {
          if (!below.free[index(below, ci, cj)].empty()) push(level - 1, ci, cj);
        }
      }
    }
    return false;
  }

  // The lattice's columns and rows, and whether a spot is still free.
  int columns() const { return usable() ? levels_[0].nx : 0; }
  int rows() const { return usable() ? levels_[0].ny : 0; }
  bool is_free(int i, int j) const {
    const std::size_t at = index(levels_[0], i, j);
    return !(taken_[at / 64] >> (at % 64) & 1);
  }

  // Takes the spot of column `i`, row `j` (nothing when it is taken already).
  void take(int i, int j) {
    const std::size_t at = index(levels_[0], i, j);
    Span& spot = levels_[0].free[at];
    if (spot.empty()) return;
    spot = Span{};
    taken_[at / 64] |= std::uint64_t{1} << (at % 64);
    for (std::size_t level = 1; level < levels_.size(); ++level) {
      i /= 2;
      j /= 2;
      gather(level, i, j);
    }
  }

 private:
  static constexpr double kStep = kSpring;
  static constexpr double kRow = kStep * 0.8660254037844386;  // √3 / 2
  // Beyond this many spots (a graph of some 5 million nodes) the layout goes without.
  static constexpr double kMostSpots = 1 << 25;
  static constexpr double kMostSide = (1 << 15) - 1;
  static constexpr std::uint64_t kSideMask = (1u << 29) - 1;

  // The columns and rows a block's free spots span; empty once all are taken.
  struct Span {
    std::int16_t i0 = 1, i1 = 0, j0 = 1, j1 = 0;
    static Span of(int i, int j) {
      const auto a = static_cast<std::int16_t>(i), b = static_cast<std::int16_t>(j);
      return {a, a, b, b};
    }
    bool empty() const { return i0 > i1; }
    void add(const Span& o) {
      if (o.empty()) return;
      if (empty()) {
        *this = o;
        return;
      }
      i0 = std::min(i0, o.i0);
      i1 = std::max(i1, o.i1);
      j0 = std::min(j0, o.j0);
      j1 = std::max(j1, o.j1);
    }
  };
  struct Level {
    int nx, ny;
    std::vector<Span> free;
  };
  struct Entry {
    double d2;
    std::uint64_t key;  // level, row, column
    bool operator>(const Entry& o) const { return d2 != o.d2 ? d2 > o.d2 : key > o.key; }
  };

  static std::size_t index(const Level& l, int i, int j) { return static_cast<std::size_t>(j) * l.nx + i; }

  struct Offset {
    std::int16_t di, dj;
  };
  // Nodes wanting one spot before they walk from it.
  static constexpr int kWalkFrom = 64;
  // How far (in steps) a walk goes before it searches instead.
  static constexpr int kWalkRings = 160;

  // The spots around a spot of an even and of an odd row, nearest first.
  void make_rings() {
    for (int parity = 0; parity < 2; ++parity) {
      // Odd rows lie half a step to the right of even ones.
      auto distance2 = [parity](Offset o) {
        const double dx = o.di * kStep + ((((parity + o.dj) & 1) - parity) * kStep / 2), dy = o.dj * kRow;
        return dx * dx + dy * dy;
      };
      auto& ring = rings_[parity];
      for (int dj = -kWalkRings; dj <= kWalkRings; ++dj) {
        for (int di = -kWalkRings; di <= kWalkRings; ++di) {
          const Offset o{static_cast<std::int16_t>(di), static_cast<std::int16_t>(dj)};
          if (distance2(o) <= kWalkRings * kWalkRings * kStep * kStep) ring.push_back(o);
        }
      }
      std::sort(ring.begin(), ring.end(), [&](Offset a, Offset b) {
        const double da = distance2(a), db = distance2(b);
        return da != db ? da < db : std::tie(a.dj, a.di) < std::tie(b.dj, b.di);
      });
    }
  }

  // A block's span from its blocks on the level below.
  void gather(std::size_t level, int i, int j) {
    const Level& below = levels_[level - 1];
    Span s;
    for (int cj = 2 * j; cj <= std::min(2 * j + 1, below.ny - 1); ++cj) {
      for (int ci = 2 * i; ci <= std::min(2 * i + 1, below.nx - 1); ++ci) s.add(below.free[index(below, ci, cj)]);
    }
    levels_[level].free[index(levels_[level], i, j)] = s;
  }

  static std::uint64_t key_of(int level, int i, int j) {
    return static_cast<std::uint64_t>(level) << 58 | static_cast<std::uint64_t>(j) << 29 | static_cast<std::uint64_t>(i);
  }

  // The squared distance from `q` to the nearest place a block's free spots could
  // be at (exact for a single spot).
  double distance2(Vec q, int level, int i, int j) const {
    const Span& s = levels_[level].free[index(levels_[level], i, j)];
    if (level == 0) {
      const Vec a = at(i, j);
      const double dx = a.x - q.x, dy = a.y - q.y;
      return dx * dx + dy * dy;
    }
    const double ax = x0_ + s.i0 * kStep, bx = x0_ + s.i1 * kStep + kStep / 2;
    const double ay = y0_ + s.j0 * kRow, by = y0_ + s.j1 * kRow;
    const double dx = std::max({ax - q.x, 0.0, q.x - bx});
    const double dy = std::max({ay - q.y, 0.0, q.y - by});
    return dx * dx + dy * dy;
  }

  double x0_, y0_;
  std::vector<Level> levels_;
  std::vector<Entry> queue_;
  // Per spot, how many nodes wanted it (up to kWalkFrom); past that, how far its
  // walk got.
  std::vector<std::uint8_t> uses_;
  // The spots taken, a bit each in row order: what the walks and the last level
  // of a search look at, in far less room than the spots' spans.
  std::vector<std::uint64_t> taken_;
  std::unordered_map<std::size_t, std::size_t> walks_;
  std::array<std::vector<Offset>, 2> rings_;
};

}  // namespace tesselog::graph::lattice
