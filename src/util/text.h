// Unicode-aware text helpers: White_Space trimming, code-point cuts, UTF-8 checks,
// lossy conversion of paths, and the line splitting every Markdown reader uses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesselog::text {

// The Unicode White_Space property (U+3000 included).
bool is_white_space(char32_t c);

// The invisible characters that make a name show other than it is: the
// bidirectional embeddings, overrides and isolates, the zero-width space and the
// byte order mark.
bool is_name_disguising(char32_t c);
// True when the text holds one of them.
bool has_name_disguising(std::string_view s);

// Trim White_Space characters at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// True when the text holds nothing but White_Space.
bool is_blank(std::string_view s);

// Decodes the code point at byte i and advances i; nullopt (i advanced by one) when
// the bytes there are not well-formed UTF-8.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i);

void append_utf8(std::string& out, char32_t c);

// Empty when valid; otherwise a description of the first fault.
std::optional<std::string> utf8_fault(std::string_view s);
inline bool is_valid_utf8(std::string_view s) { return !utf8_fault(s); }

// Invalid sequences become U+FFFD, one for each maximal ill-formed subpart (a
// sequence cut short, however many of its bytes came, is one).
std::string lossy_utf8(std::string_view s);

// A path as text, invalid parts replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& p);

// The number of code points (invalid bytes count one each).
std::size_t char_count(std::string_view s);

// The first n code points.
std::string_view cut_chars(std::string_view s, std::size_t n);

// True when byte i starts a character (or is the end of the text).
bool is_char_boundary(std::string_view s, std::size_t i);

bool contains_nul(std::string_view s);

// The words of a text: the pieces between runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);
// The same into `words` (cleared first), so that a reader keeps one buffer for all its lines.
void split_white_space(std::string_view s, std::vector<std::string_view>& words);

// The text without a leading UTF-8 byte-order mark, which some editors put before
// the first line.
std::string_view without_bom(std::string_view s);

// Lines as Markdown readers see them: a leading byte-order mark dropped, split at
// "\n", a "\r" before it dropped, text after the last "\n" is a last line (nothing
// after a final "\n" is a line).
std::vector<std::string_view> split_lines(std::string_view s);

// The items with `sep` between each two.
std::string join(const std::vector<std::string>& items, std::string_view sep);

}  // namespace tesselog::text
