// How a use case says what it does to the workspace it is given. Each use case is
// a function object whose type derives from `Writing` when it may change files of
// the workspace (it then takes the workspace's write lock itself). A command names
// the use case it calls in its table entry, and whether the command writes is read
// from there (commands/command.h); a command that calls none only reads.
#pragma once

#include <concepts>
#include <type_traits>

namespace tesselog::usecases {

enum class Access : bool { Reads = false, Writes = true };

// The base of every use case that may change workspace files.
struct Writing {
  static constexpr Access access = Access::Writes;
};

template <class T>
concept UseCase = std::same_as<std::remove_cv_t<decltype(T::access)>, Access>;

}  // namespace tesselog::usecases
