/*
 * Writes the out-of-line parts of ReplyBytes: quoted strings, growth of the byte vector, and
 * numbers. Each text that needs formatting goes through `scratch_` and then `lit`. Floats also
 * pass through a 1024-slot table of texts already written.
 */
#include "graph/reply_bytes.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace tesselog::graph {

void ReplyBytes::quoted(std::string_view s, bool plain) {
  if (plain) {
    char* at = room(s.size() + 2);
    at[0] = '"';
    // Skipping `memcpy` for an empty string keeps a null view's pointer out of it. Both quotes
    // still go in.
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
  // Grows by at least 64 KiB. For example, with size 70000, `size_` 69990 and n 20, the new size
  // is max(70010, 135536) = 135536.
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
  if (!f32_texts_) f32_texts_ = std::make_unique<F32Text[]>(std::size_t{1} << kF32TextBits);
  // The multiplier scatters the bits, and the top 10 bits choose the slot.
  F32Text& slot = f32_texts_[(bits * 0x9E3779B1u) >> (32 - kF32TextBits)];
  // `size` 0 marks an empty slot, so the float 0.0 (bits 0) never matches one.
  if (slot.size != 0 && slot.bits == bits) {
    lit(std::string_view(slot.text, slot.size));
    return;
  }
  if (!std::isfinite(f)) {
    lit("null");
    return;
  }
  scratch_.clear();
  json::append_f32(scratch_, f);
  lit(scratch_);
  // Texts longer than 27 bytes are not remembered, so the same value is formatted again each time.
  if (scratch_.size() <= sizeof slot.text) {
    std::memcpy(slot.text, scratch_.data(), scratch_.size());
    slot.size = static_cast<std::uint8_t>(scratch_.size());
    slot.bits = bits;
  }
}

void ReplyBytes::unsigned_number(std::uint64_t n) {
  char buf[24];
  lit(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf)));
}

}  // namespace tesselog::graph
