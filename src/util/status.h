// Typed errors: a kind callers may branch on, and the text the user sees. A caller
// decides by the kind, never by searching the text; the text is shown as it is.
//
// Code still answering Result<T> (the text alone) keeps working beside it: an
// Error is made from a text (kind Unknown) and is read as its text, so a typed
// error passes through `fail(e)`, `std::unexpected(e)` and a string parameter
// unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tesselog {

enum class ErrorCode : std::uint8_t {
  Unknown,          // a text from code that does not classify its errors yet
  NotFound,         // what was asked for does not exist
  Corrupt,          // stored or received data is not in its format
  OutOfRange,       // a number or size past what can be held
  IOError,          // the system refused a read or a write
  InvalidArgument,  // the caller's input is refused
  Conflict,         // the state changed under the caller, or the item exists
  Cancelled,        // stopped on request
  Busy,             // held by another (a lock), try again later
  Unavailable,      // a service or peer cannot be reached
  Internal,         // a fault of this program
};

// The kind's name, for logs and tests ("not_found", ...).
constexpr std::string_view error_code_name(ErrorCode c) {
  switch (c) {
    case ErrorCode::Unknown: return "unknown";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::Corrupt: return "corrupt";
    case ErrorCode::OutOfRange: return "out_of_range";
    case ErrorCode::IOError: return "io_error";
    case ErrorCode::InvalidArgument: return "invalid_argument";
    case ErrorCode::Conflict: return "conflict";
    case ErrorCode::Cancelled: return "cancelled";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::Unavailable: return "unavailable";
    case ErrorCode::Internal: return "internal";
  }
  return "unknown";
}

struct Error {
  ErrorCode code = ErrorCode::Unknown;
  std::string message;  // user-facing, exactly as shown

  Error() = default;
  Error(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
  // A text from code that answers strings: kind Unknown.
  Error(std::string m) : message(std::move(m)) {}  // NOLINT(google-explicit-constructor)
  Error(const char* m) : message(m) {}             // NOLINT(google-explicit-constructor)

  // Read as its text where a string is expected (during the move to typed errors).
  operator const std::string&() const { return message; }  // NOLINT(google-explicit-constructor)
  bool is(ErrorCode c) const { return code == c; }

};

inline std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.message; }

// The typed counterpart of Result<T>.
template <class T>
using Outcome = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error(code, std::move(message)));
}

}  // namespace tesselog
