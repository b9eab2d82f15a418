#include "graph/reply_bytes.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace tesselog::graph {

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
