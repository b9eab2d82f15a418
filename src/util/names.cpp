/*
 * Decides whether a name can serve as one path component, and reads the slug or the title back
 * from record file names that start with an 11-byte date prefix. Both readers cut at byte 11 only
 * when that byte starts a UTF-8 character (text::is_char_boundary), so neither returns a broken
 * character.
 */
#include "util/names.h"

#include <algorithm>

#include "util/text.h"

namespace tesselog::names {

bool is_safe_file_name(std::string_view name, std::string_view also_forbidden) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length of 3 keeps the NUL byte in the set; a plain literal would end at the NUL.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return also_forbidden.empty() || name.find_first_of(also_forbidden) == std::string_view::npos;
}

std::optional<std::string> record_slug(std::string_view filename) {
  // 15 bytes is the prefix, one slug byte and ".md": "2024-05-01-x.md" gives "x", while
  // "2024-05-01-.md" (14 bytes) gives none.
  if (filename.size() < kDatePrefixBytes + 4 || !filename.ends_with(".md")) return std::nullopt;
  if (!text::is_char_boundary(filename, kDatePrefixBytes)) return std::nullopt;
  return std::string(filename.substr(kDatePrefixBytes, filename.size() - kDatePrefixBytes - 3));
}

std::string title_from_file_name(std::string_view filename) {
  std::string_view stem = filename;
  if (stem.ends_with(".md")) stem.remove_suffix(3);
  if (stem.size() <= kDatePrefixBytes) return "";
  const std::string_view head = stem.substr(0, kDatePrefixBytes);
  // Only dashes are counted, not digits, so "abcdefghijk周报.md" has a slug but no title.
  if (std::count(head.begin(), head.end(), '-') < 2) return "";
  // A name whose byte 11 falls inside a character has no clean cut: no title.
  if (!text::is_char_boundary(stem, kDatePrefixBytes)) return "";
  return std::string(stem.substr(kDatePrefixBytes));
}

}  // namespace tesselog::names
