// Typed errors: a kind callers may branch on, the text the user sees, and the steps
// that text is made of. A caller decides by the kind, never by searching the text;
// the text is shown as it is (logs, 复制), and a short form is drawn from the steps.
//
// The steps say what failed, outermost first, each in its own words ("AI 整理失败",
// "AI 调用失败", "HTTP 500 Internal Server Error"); the last is the cause. Words only
// the log needs (a reply quoted, a library's message, a parse position) stay in the
// text alone. An error made of a text alone is one step: that text. A layer that
// puts its own context in front of an error below (`within`) adds its step in front
// of that error's steps, and its words in front of that error's text.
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
#include <vector>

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
  // One step: the text is the cause in the program's own words.
  Error(ErrorCode c, std::string m) : code(c), message(std::move(m)) {}
  // The text with the steps it is made of (outermost first; none: the text is the one step).
  Error(ErrorCode c, std::string m, std::vector<std::string> steps)
      : code(c), message(std::move(m)), steps_(std::move(steps)) {}

  // The words shown to the user.
  const std::string& text() const { return message; }
  bool is(ErrorCode c) const { return code == c; }
  // The same kind with other words (a message composed for the user): one step.
  Error with_message(std::string m) const { return Error(code, std::move(m)); }

  // What failed, outermost first; the last is the cause.
  std::vector<std::string> steps() const { return steps_.empty() ? std::vector<std::string>{message} : steps_; }

  // This error seen from the step that ran it: "{step}{separator}{text}", of the same
  // kind, with `step` in front of the steps.
  Error within(std::string_view step, std::string_view separator = ": ") const {
    std::vector<std::string> all;
    all.reserve(steps_.size() + 1);
    all.emplace_back(step);
    if (steps_.empty()) {
      all.push_back(message);
    } else {
      all.insert(all.end(), steps_.begin(), steps_.end());
    }
    std::string text;
    text.reserve(step.size() + separator.size() + message.size());
    text.append(step).append(separator).append(message);
    return Error(code, std::move(text), std::move(all));
  }

  // Two errors are equal in kind and words; an Error never equals a text.
  friend bool operator==(const Error& a, const Error& b) { return a.code == b.code && a.message == b.message; }

 private:
  std::vector<std::string> steps_;  // empty: the message is the one step
};

inline std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.message; }

// An error carried on as it is, or one made from its kind and text.
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }
inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error(code, std::move(message)));
}

}  // namespace tesselog
