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

// Prefix an error text with the failed step, keeping a success unchanged.
template <class T>
Result<T> with_prefix(Result<T> r, std::string_view prefix) {
  if (!r) return fail(std::string(prefix) + r.error());
  return r;
}

}  // namespace tesselog
