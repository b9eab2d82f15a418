#include "util/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <simdjson.h>

namespace tesselog::text {
namespace {
// The ASCII bytes that are White_Space: TAB, LF, VT, FF, CR and SPACE. Every other
// White_Space character is two or three bytes in UTF-8.
constexpr bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
// The first bytes of the White_Space characters beyond ASCII: U+0085 and U+00A0
// (C2), U+1680 (E1), U+2000..U+205F (E2) and U+3000 (E3).
constexpr bool may_start_space(unsigned char b) { return b == 0xC2 || (b >= 0xE1 && b <= 0xE3); }
// The bytes at which White_Space may start.
constexpr std::array<bool, 256> kMayEndWord = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = is_ascii_space(static_cast<unsigned char>(b)) || may_start_space(static_cast<unsigned char>(b));
  return t;
}();
constexpr bool may_end_word(unsigned char b) { return kMayEndWord[b]; }
}  // namespace

bool is_name_disguising(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200B || c == 0xFEFF;
}

bool has_name_disguising(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = next_code_point(s, i);
    if (c && is_name_disguising(*c)) return true;
  }
  return false;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> utf8_fault(std::string_view s) {
  // Valid text, the common case, is checked many bytes at a time (the same rules:
  // no overlong forms, surrogates or code points past U+10FFFF); only a fault is
  // looked for below, to say where it lies.
  if (simdjson::validate_utf8(s.data(), s.size())) return std::nullopt;
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII need no decoding: skip them eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (i >= s.size()) break;
    const std::size_t at = i;
    if (!next_code_point(s, i)) {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at);
    }
  }
  return std::nullopt;
}

namespace {
// The length of the maximal ill-formed subpart at the start of `s`, which starts no
// well-formed sequence: the first byte, and after it the bytes that still continue a
// sequence it could start (the second byte's range depends on the first: E0 A0..BF,
// ED 80..9F, F0 90..BF, F4 80..8F). At least one byte.
std::size_t ill_formed_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  while (n < len && n < s.size()) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}
}  // namespace

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    if (next_code_point(s, i)) {
      out.append(s.substr(at, i - at));
    } else {
      // One U+FFFD for each maximal ill-formed subpart, as the Unicode standard
      // recommends and browsers decode: a sequence cut short is one mark, not one
      // per byte it kept.
      append_utf8(out, 0xFFFD);
      i = at + ill_formed_length(s.substr(at));
    }
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

namespace {
std::size_t first_non_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!is_ascii_space(b)) return i;
      ++i;
      continue;
    }
    std::size_t next = i;
    auto cp = next_code_point(s, next);
    if (!cp || !is_white_space(*cp)) return i;
    i = next;
  }
  return s.size();
}

// Byte index just after the last character that is not White_Space, found from the
// end. Decoding forward from the start steps on every byte that is not a
// continuation byte (a sequence only ever covers continuation bytes after its
// lead), so the last character is the sequence from the nearest such byte when it
// decodes to exactly the end; otherwise the last byte is an undecodable one, which
// counts as content.
std::size_t end_of_content(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!is_ascii_space(b)) return end;
      --end;
      continue;
    }
    std::size_t lead = end - 1;
    while (lead > 0 && end - lead < 4 && is_continuation(static_cast<unsigned char>(s[lead]))) --lead;
    std::size_t next = lead;
    const auto cp = next_code_point(s, next);
    if (!cp || next != end || !is_white_space(*cp)) return end;
    end = lead;
  }
  return 0;
}
}  // namespace

std::string_view trim_start(std::string_view s) { return s.substr(first_non_space(s)); }
std::string_view trim_end(std::string_view s) { return s.substr(0, end_of_content(s)); }
std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
bool is_blank(std::string_view s) { return first_non_space(s) == s.size(); }

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

std::string_view cut_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
  return s.substr(0, i);
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i == s.size();
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

bool contains_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void split_white_space(std::string_view s, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    if (start != std::string_view::npos) {
      // Inside a word: run over the bytes that cannot end it.
      while (i < s.size() && !may_end_word(static_cast<unsigned char>(s[i]))) ++i;
      if (i == s.size()) break;
    }
    const std::size_t at = i;
    bool blank;
    if (const auto b = static_cast<unsigned char>(s[i]); b < 0x80) {
      blank = is_ascii_space(b);
      ++i;
    } else if (!may_start_space(b)) {
      // Part of a character that is not White_Space, or a byte that is none: no
      // word ends here, and a character after it starts on a byte of its own.
      blank = false;
      ++i;
    } else {
      const auto c = next_code_point(s, i);
      blank = c && is_white_space(*c);
    }
    if (blank && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  split_white_space(s, words);
  return words;
}

std::string_view without_bom(std::string_view s) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  return s;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  s = without_bom(s);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace tesselog::text
