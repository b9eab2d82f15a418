// Errors are values: every fallible operation answers Result<T> (or Status), whose
// error is an Error — a kind callers branch on and the user-facing text (Chinese
// where the user sees it), shown exactly as it is. No exception leaves a module.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "util/status.h"

namespace tesselog {

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

}  // namespace tesselog
