#include "graph/reply_bytes.h"

#include <bit>
#include <charconv>
#include <cmath>

#include <simdjson.h>

namespace tesselog::graph {

namespace {
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any byte of `w` is zero (exact for the word as a whole).
constexpr std::uint64_t zero_byte(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
}  // namespace

ReplyBytes::Plain ReplyBytes::plain_ascii(std::string_view s) {
  std::uint64_t special = 0;
  std::uint64_t high = 0;
  const auto check = [&](std::uint64_t w) {
    // A byte below 0x20 (borrows start only at such a byte), a quote or a backslash.
    special |= ((w - 0x20 * kOnes) & ~w & kHighs) | zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes));
    high |= w & kHighs;
  };
  std::uint64_t w;
  if (s.size() >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::memcpy(&w, s.data() + i, 8);
      check(w);
    }
    // The last bytes as one word ending with the text (overlapping bytes checked twice).
    if (i < s.size()) {
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      check(w);
    }
  } else {
    for (const char c : s) {
      const auto b = static_cast<unsigned char>(c);
      special |= b < 0x20 || b == '"' || b == '\\';
      high |= b & 0x80;
    }
  }
  if (special) return Plain::No;
  return high ? Plain::IfUtf8 : Plain::Yes;
}

bool ReplyBytes::utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

void ReplyBytes::quoted(std::string_view s, bool plain) {
  if (plain) {
    char* at = room(s.size() + 2);
    at[0] = '"';
    if (!s.empty()) std::memcpy(at + 1, s.data(), s.size());
    at[s.size() + 1] = '"';
    size_ += s.size() + 2;
    return;
  }
  scratch_.clear();
  json::append_quoted(scratch_, s, false);
  lit(scratch_);
}

void ReplyBytes::grow(std::size_t n) {
  constexpr std::size_t kStep = 64 * 1024;
  bytes_.resize(std::max(size_ + n, bytes_.size() + kStep));
}

void ReplyBytes::number(double d) {
  if (!std::isfinite(d)) {
    lit("null");
    return;
  }
  scratch_.clear();
  json::append_double(scratch_, d);
  lit(scratch_);
}

void ReplyBytes::number_f32(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  if (!has_last_f32_ || bits != last_f32_bits_) {
    number(json::f32_value(f));
    const std::size_t n = std::min(scratch_.size(), sizeof last_f32_text_);
    // Only a finite value's text is kept ("null" is not in scratch_).
    has_last_f32_ = std::isfinite(f) && n == scratch_.size();
    if (has_last_f32_) {
      std::memcpy(last_f32_text_, scratch_.data(), n);
      last_f32_size_ = n;
      last_f32_bits_ = bits;
    }
    return;
  }
  lit(std::string_view(last_f32_text_, last_f32_size_));
}

void ReplyBytes::unsigned_number(std::uint64_t n) {
  char buf[24];
  lit(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf)));
}

}  // namespace tesselog::graph
