// Errors are values: every fallible operation answers Result<T>, whose error is the
// user-facing text (Chinese where the user sees it). No exception leaves a module.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tesselog {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace tesselog
