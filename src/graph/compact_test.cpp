#include "graph/compact.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace tesselog::graph {
namespace {

// Hashes chosen per entry: many share a slot (and some their tag too), and the
// highest lower halves start at the table's last slot, so probes wrap round.
struct ChosenHash {
  const std::vector<std::uint64_t>* hashes;
  std::uint64_t operator()(std::uint32_t i) const { return (*hashes)[i]; }
};

std::vector<std::uint64_t> chosen_hashes(std::size_t n) {
  std::vector<std::uint64_t> h(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t tag = i % 3;  // few tags: the caller's check decides
    const std::uint64_t low = i % 4 == 0 ? 0xffffffffu : (i % 4 == 1 ? 0 : static_cast<std::uint64_t>(i) * 2654435761u);
    h[i] = tag << 32 | (low & 0xffffffffu);
  }
  return h;
}

// The entries `find` hands over for entry i's hash that are i.
bool finds(const FlatIndex<ChosenHash>& index, const std::vector<std::uint64_t>& h, std::uint32_t i) {
  bool found = false;
  index.find(h[i], [&](std::uint32_t at) { return found = at == i; });
  return found;
}

TEST(FlatIndex, FindsEveryEntryHoweverItWasSized) {
  struct Case {
    const char* name;
    std::size_t entries;
    std::size_t reserved;  // 0: grown one entry at a time
  } cases[] = {
      {"grown", 1000, 0},
      {"reserved exactly", 1000, 1000},
      {"reserved for fewer", 1000, 37},
      {"reserved, not a power of two", 777, 777},
      {"a few", 5, 5},
  };
  for (const auto& c : cases) {
    const auto h = chosen_hashes(c.entries);
    FlatIndex<ChosenHash> index(ChosenHash{&h});
    if (c.reserved) index.reserve(c.reserved);
    for (std::uint32_t i = 0; i < c.entries; ++i) index.insert(h[i], i);
    for (std::uint32_t i = 0; i < c.entries; ++i) EXPECT_TRUE(finds(index, h, i)) << c.name << " entry " << i;

    // Removed entries are no longer handed over; the others still are, also past
    // the markers the removed ones leave.
    for (std::uint32_t i = 0; i < c.entries; i += 2) index.erase(h[i], i);
    for (std::uint32_t i = 0; i < c.entries; ++i) EXPECT_EQ(finds(index, h, i), i % 2 == 1) << c.name << " entry " << i;

    // Added again after the removals (the table may grow over its markers).
    for (std::uint32_t i = 0; i < c.entries; i += 2) index.insert(h[i], i);
    for (std::uint32_t i = 0; i < c.entries; ++i) EXPECT_TRUE(finds(index, h, i)) << c.name << " entry " << i;
  }
}

TEST(FlatIndex, HandsOverOnlyEntriesOfTheSameTag) {
  const std::vector<std::uint64_t> h = {std::uint64_t{1} << 32 | 7, std::uint64_t{2} << 32 | 7, std::uint64_t{1} << 32 | 7};
  FlatIndex<ChosenHash> index(ChosenHash{&h});
  for (std::uint32_t i = 0; i < h.size(); ++i) index.insert(h[i], i);
  std::set<std::uint32_t> seen;
  index.find(h[0], [&](std::uint32_t i) {
    seen.insert(i);
    return false;
  });
  EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 2}));
}

}  // namespace
}  // namespace tesselog::graph
