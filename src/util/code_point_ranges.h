// Membership in a table of sorted, disjoint closed code point ranges, as the
// build-time Unicode tables hold them ({first, last} pairs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace tesselog::text {

template <std::size_t N>
bool in_ranges(const std::uint32_t (&ranges)[N][2], char32_t c) {
  // The first range ending at or after c is the only one that can hold it.
  const auto* it = std::lower_bound(std::begin(ranges), std::end(ranges), static_cast<std::uint32_t>(c),
                                    [](const std::uint32_t(&r)[2], std::uint32_t v) { return r[1] < v; });
  return it != std::end(ranges) && (*it)[0] <= c;
}

}  // namespace tesselog::text
