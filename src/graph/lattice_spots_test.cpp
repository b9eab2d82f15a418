#include "graph/lattice_spots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tesselog::graph::lattice {
namespace {

double distance2(Vec a, Vec q) {
  const double dx = a.x - q.x, dy = a.y - q.y;
  return dx * dx + dy * dy;
}

// The least squared distance from `q` to a free spot, by looking at every one and
// reckoning as the lattice reckons a spot's; none when every spot is taken.
std::optional<double> nearest_by_looking(const LatticeSpots& spots, Vec q) {
  std::optional<double> best;
  for (int j = 0; j < spots.rows(); ++j) {
    for (int i = 0; i < spots.columns(); ++i) {
      if (!spots.is_free(i, j)) continue;
      const double d2 = distance2(spots.at(i, j), q);
      if (!best || d2 < *best) best = d2;
    }
  }
  return best;
}

// The points a search starts from: each spot's own place (its neighbours are
// equally near, in pairs and in rings), midway between spots (ties of two), off
// the area, and odd places in between.
std::vector<Vec> probes(const LatticeSpots& spots, const PlacementArea& area) {
  std::vector<Vec> out;
  for (int j = 0; j < spots.rows(); ++j) {
    for (int i = 0; i < spots.columns(); ++i) {
      const Vec a = spots.at(i, j);
      out.push_back(a);
      out.push_back({a.x + static_cast<float>(kSpring / 2), a.y});
      out.push_back({a.x + 17.25f, a.y - 9.5f});
    }
  }
  for (const Vec far : {Vec{-500, -500}, Vec{area.width + 300, area.height / 2}, Vec{area.width / 2, -1e6f},
                        Vec{0, 0}, Vec{area.width, area.height}}) {
    out.push_back(far);
  }
  return out;
}

// Rows of "x" (taken) and "." (free) from the top row down; rows and columns past
// the picture stay free.
void take_drawn(LatticeSpots& spots, const std::vector<std::string>& picture) {
  for (int j = 0; j < static_cast<int>(picture.size()) && j < spots.rows(); ++j) {
    for (int i = 0; i < static_cast<int>(picture[j].size()) && i < spots.columns(); ++i) {
      if (picture[j][i] == 'x') spots.take(i, j);
    }
  }
}

// On every lattice of the table, each search from each probe takes a spot as near
// as the nearest free one a look at every spot finds, and among equally
// near ones (the probes on spots and midway between them make many) the very spot
// the walk that keeps every block in its heap takes, on a twin lattice; then the
// next search sees it taken. The lattices are taken down to their last spot.
TEST(LatticeSpots, TakesTheNearestFreeSpotAsTheWalkOfEveryBlockDoes) {
  const struct {
    const char* name;
    PlacementArea area;
    std::vector<std::string> taken;
    // Every k-th spot taken besides (0: none), counted in row order from `phase`.
    int every = 0;
    int phase = 0;
  } lattices[] = {
      {"one spot", {40, 40, 20}, {}},
      {"one row", {760, 40, 20}, {"..x.xx.x..x"}},
      {"one column", {40, 520, 20}, {".", "x", "x", ".", "x"}},
      {"all free", {760, 520, 20}, {}},
      {"a hole in the middle",
       {760, 520, 20},
       {"..........", "...xxxx...", "..xxxxxx..", "..xxxxxx..", "...xxxx...", ".........."}},
      {"a ring left", {760, 520, 20}, {"xxxxxxxxxx", "x........x", "x.xxxxxx.x", "x........x", "xxxxxxxxxx"}},
      {"odd sides", {830, 463, 7.5f}, {"x.x.x.x.x.x", ".x.x.x.x.x.", "x.x.x.x.x.x"}},
      {"every third", {1400, 900, 20}, {}, 3, 1},
      {"every seventh", {1400, 900, 20}, {}, 7, 0},
      {"most taken", {1400, 900, 20}, {}, 1, 0},
  };
  for (const auto& l : lattices) {
    LatticeSpots spots(l.area);
    ASSERT_TRUE(spots.usable()) << l.name;
    take_drawn(spots, l.taken);
    if (l.every > 0) {
      int k = 0;
      for (int j = 0; j < spots.rows(); ++j) {
        for (int i = 0; i < spots.columns(); ++i, ++k) {
          // "most taken" leaves a few spots scattered over the area.
          const bool keep_free = l.every == 1 && k % 37 == 5;
          if (!keep_free && (k + l.phase) % l.every == 0) spots.take(i, j);
        }
      }
    }
    LatticeSpots twin = spots;
    const std::vector<Vec> from = probes(spots, l.area);
    for (std::size_t p = 0; p < from.size(); ++p) {
      const Vec q = from[p];
      const auto nearest = nearest_by_looking(spots, q);
      Vec spot{-1, -1}, want{-1, -1};
      const bool took = spots.take_nearest(q, spot);
      ASSERT_EQ(twin.take_nearest_keeping_all(q, want), took) << l.name << " probe " << p;
      ASSERT_EQ(took, nearest.has_value()) << l.name << " probe " << p;
      if (!took) break;
      ASSERT_TRUE(spot.x == want.x && spot.y == want.y)
          << l.name << " probe " << p << " at (" << q.x << ", " << q.y << "): took (" << spot.x << ", " << spot.y
          << "), the walk of every block (" << want.x << ", " << want.y << ")";
      // The walk ranks blocks by where their spots would be to the last bit, and a
      // spot by its place in floats: it may pass over a spot nearer by that rounding.
      EXPECT_NEAR(distance2(spot, q), *nearest, *nearest * 1e-6 + 1e-3) << l.name << " probe " << p;
    }
    for (int j = 0; j < spots.rows(); ++j) {
      for (int i = 0; i < spots.columns(); ++i) {
        EXPECT_EQ(spots.is_free(i, j), twin.is_free(i, j)) << l.name << " column " << i << " row " << j;
      }
    }
  }
}

// A search with every spot taken finds none, and one from a point that is not a
// number finds none and takes nothing.
TEST(LatticeSpots, FindsNoSpotWhenNoneIsFreeOrThePointIsNoPoint) {
  LatticeSpots spots(PlacementArea{300, 200, 20});
  Vec spot;
  EXPECT_FALSE(spots.take_nearest(Vec{NAN, 10}, spot));
  EXPECT_FALSE(spots.take_nearest(Vec{10, INFINITY}, spot));
  const int all = spots.rows() * spots.columns();
  for (int k = 0; k < all; ++k) ASSERT_TRUE(spots.take_nearest(Vec{150, 100}, spot)) << k;
  EXPECT_FALSE(spots.take_nearest(Vec{150, 100}, spot));
}

}  // namespace
}  // namespace tesselog::graph::lattice
