// The one reader of decimal numbers in text: std::from_chars over the whole text.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tesselog::number {

struct Options {
  // A leading "+" is taken (a "-" only ever for signed types).
  bool allow_plus = false;
};

// The whole text as a decimal integer of type T: ASCII digits, a leading "-" for
// signed types, a leading "+" when allowed; nothing else (no blanks, no second
// sign). Absent for an empty text, any other character or a value out of T's range.
template <class T>
std::optional<T> parse(std::string_view s, Options options = {}) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (options.allow_plus && s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The same with an upper bound: absent above `max`.
template <class T>
std::optional<T> parse_at_most(std::string_view s, T max, Options options = {}) {
  auto v = parse<T>(s, options);
  if (!v || *v > max) return std::nullopt;
  return v;
}

}  // namespace tesselog::number
