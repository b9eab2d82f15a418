// The program's version, set once in the top CMakeLists.txt (project VERSION) and
// handed to the compiler as TESSELOG_VERSION{,_MAJOR,_MINOR,_PATCH}.
#pragma once

#include <cstdint>
#include <string_view>

namespace tesselog::version {

inline constexpr std::string_view kText = TESSELOG_VERSION;
inline constexpr std::uint64_t kMajor = TESSELOG_VERSION_MAJOR;
inline constexpr std::uint64_t kMinor = TESSELOG_VERSION_MINOR;
inline constexpr std::uint64_t kPatch = TESSELOG_VERSION_PATCH;

}  // namespace tesselog::version
