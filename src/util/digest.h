// A 64-bit digest of a byte stream fed in pieces of any size: the same bytes give
// the same value however they are cut. For telling whether a file still holds a
// text written earlier without making or keeping the text again; not for secrets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tesselog::util {

class StreamDigest {
 public:
  void add(std::string_view bytes) {
    size_ += bytes.size();
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    if (held_ > 0) {
      const std::size_t take = std::min<std::size_t>(n, 8 - held_);
      std::memcpy(tail_ + held_, p, take);
      held_ += take;
      p += take;
      n -= take;
      if (held_ < 8) return;
      mix_word(tail_);
      held_ = 0;
    }
    for (; n >= 8; p += 8, n -= 8) mix_word(p);
    std::memcpy(tail_, p, n);
    held_ = n;
  }

  std::uint64_t size() const { return size_; }

  // The digest of everything added so far (the stream may go on after).
  std::uint64_t value() const {
    char last[8] = {};
    std::memcpy(last, tail_, held_);
    std::uint64_t w;
    std::memcpy(&w, last, 8);
    return mix(mix(state_ ^ w ^ kSeed, kMul) ^ size_, kMul);
  }

 private:
  static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t kSeed = 0xD6E8FEB86659FD93ull;

  __extension__ using Wide = unsigned __int128;
  static std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const Wide r = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  }
  void mix_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    state_ = mix(state_ ^ w ^ kSeed, kMul);
  }

  std::uint64_t state_ = 0;
  std::uint64_t size_ = 0;
  char tail_[8] = {};
  std::size_t held_ = 0;
};

}  // namespace tesselog::util
