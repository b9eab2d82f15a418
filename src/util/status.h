// Typed errors: a kind callers may branch on, and the text the user sees. A caller
// decides by the kind, never by searching the text; the text is shown as it is.
//
// Every Error names its kind where it is made: there is no Error of a text alone,
// and no Error is read as a text or compared with one: its words are asked for by
// name (`text()`), so a message passes between layers, into JSON answers and logs
// byte for byte, and nothing takes an Error for a plain string.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tesselog {

enum class ErrorCode : std::uint8_t {
  Unknown,          // no kind given (a default-made Error only)
  NotFound,         // what was asked for does not exist
  Corrupt,          // stored or received data is not in its format
  OutOfRange,       // a number or size past what can be held
  IOError,          // the system refused a read or a write
  InvalidArgument,  // the caller's input is refused
  Conflict,         // the state changed under the caller, or the item exists
  Cancelled,        // stopped on request
  Busy,             // held by another (a lock), try again later
  Unavailable,      // a service or peer cannot be reached
  Disabled,         // a feature the user switched off in the settings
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
    case ErrorCode::Disabled: return "disabled";
    case ErrorCode::Internal: return "internal";
  }
  return "unknown";
}

struct Error {
  ErrorCode code = ErrorCode::Unknown;
  std::string message;  // user-facing, exactly as shown

  Error() = default;
  Error(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}

  // The words shown to the user.
  const std::string& text() const { return message; }
  bool is(ErrorCode c) const { return code == c; }
  // The same kind with other words (a message composed for the user).
  Error with_message(std::string m) const { return Error(code, std::move(m)); }

  // Two errors are equal in kind and words; an Error never equals a text.
  friend bool operator==(const Error& a, const Error& b) { return a.code == b.code && a.message == b.message; }
};

inline std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.message; }

// An error carried on as it is, or one made from its kind and text.
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }
inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error(code, std::move(message)));
}

}  // namespace tesselog
