// A compact JSON answer written straight into the bytes a reply carries
// (`json::raw_json`), byte for byte as the compact `json::TextWriter` writes it:
// literal runs (keys, punctuation) appended as they are, strings copied whole when
// nothing in them needs an escape, numbers through the writer's own routines.
// The caller writes keys and separators itself, as literal text. The bytes begin
// with `json::kRawJsonRoom` bytes of room, for the reply's head to be written in
// front of the text where it lies.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/big_memory.h"
#include "util/json.h"

namespace tesselog::graph {

class ReplyBytes {
 public:
  explicit ReplyBytes(std::size_t expected) {
    bytes_.reserve(kRoom + expected);
    memory::prefer_large_pages(bytes_.data(), bytes_.capacity());
  }

  // Text written as it is (keys with their quotes and colon, punctuation).
  // (Inlined: most are keys, whose length is then known where they are copied.)
  [[gnu::always_inline]] void lit(std::string_view s) {
    if (s.empty()) return;  // an empty view may hold no pointer at all
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void ch(char c) { *room(1) = c, ++size_; }

  // A JSON string, escaped as `json::append_quoted` (not strict) escapes it.
  void str(std::string_view s) { quoted(s, json::quotes_as_it_stands(s)); }
  // The same for text known to be valid UTF-8 (a string simdjson gave).
  void str_utf8(std::string_view s) { quoted(s, json::quoted_form(s) != json::QuotedForm::Escaped); }

  // A member: its key text as written (`,"name":`), then its string value.
  void member(std::string_view key_text, std::string_view s) { lit(key_text), str(s); }
  void member_utf8(std::string_view key_text, std::string_view s) { lit(key_text), str_utf8(s); }

  // A number as `TextWriter::number` writes it (non-finite as null).
  void number(double d);
  // A float as `TextWriter::number_f32` writes it. The texts of the floats written
  // are remembered (a small table by value, the latest in each place), since the
  // same values come many times (edge weights, nodes in a row or a column).
  void number_f32(float f);
  void unsigned_number(std::uint64_t n);

  json::Json take() && {
    bytes_.resize(size_);
    return json::raw_json_with_room(std::move(bytes_));
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()) + kRoom, size_ - kRoom}; }

 private:
  // Room for `n` more bytes at the end. The vector grows in steps (its reserved
  // capacity first), so that no more of it is touched than is written.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (size_ + n > bytes_.size()) grow(n);
    return reinterpret_cast<char*>(bytes_.data()) + size_;
  }
  void grow(std::size_t n);
  void quoted(std::string_view s, bool plain);

  static constexpr std::size_t kRoom = json::kRawJsonRoom;
  std::vector<std::uint8_t> bytes_;  // the room, then the text written up to size_
  std::size_t size_ = kRoom;
  std::string scratch_;
  struct F32Text {
    std::uint32_t bits = 0;
    std::uint8_t size = 0;  // none remembered here when 0
    char text[27] = {};
  };
  static constexpr int kF32TextBits = 10;
  std::unique_ptr<F32Text[]> f32_texts_;  // made at the first float
};

}  // namespace tesselog::graph
