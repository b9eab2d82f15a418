// How a use case says what it does to the files it is given. Each use case is a
// function object whose type derives from `Reading` when it changes no file, from
// `Writing` when it may change files of the workspace (it then takes the
// workspace's write lock itself), or from
// `WritingSettings` when it changes only the program's own files outside any
// workspace (the global configuration, the recent-workspace list). A command is
// one use case: its table entry is built from the use case's type
// (commands/entry.h), and whether the command writes is read from there.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace tesselog::usecases {

enum class Access : std::uint8_t { Reads, Writes, WritesSettings };

// The base of a use case that changes no file (a run that asks the model and
// answers its reply): a command naming only such use cases reads.
struct Reading {
  static constexpr Access access = Access::Reads;
};

// The base of every use case that may change workspace files.
struct Writing {
  static constexpr Access access = Access::Writes;
};

// A use case that writes only what reading needs and the workspace lacks (a
// missing configuration file, a place for a node that has none), the same on every
// call: a read that completes the workspace first. It holds the lock like any
// writer; the page may still send it ahead of its view as it does a read.
struct Completing : Writing {
  static constexpr bool completes = true;
};

template <class T>
concept CompletingUseCase = requires { requires T::completes; };

// The base of every use case that changes the program's own files (each holds
// that file's lock) and no file of a workspace.
struct WritingSettings {
  static constexpr Access access = Access::WritesSettings;
};

// A read of the program's own files that first writes the one it lacks (the
// global configuration file with its defaults), the same on every call.
struct CompletingSettings : WritingSettings {
  static constexpr bool completes = true;
};

template <class T>
concept UseCase = std::same_as<std::remove_cv_t<decltype(T::access)>, Access>;

}  // namespace tesselog::usecases
