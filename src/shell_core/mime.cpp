/*
 * Maps a path to a content type by its extension: the text after the last dot of the last path
 * segment, lowercased and matched exactly against a small fixed table. Anything with no dot or an
 * unknown extension gets "application/octet-stream".
 */
#include "shell_core/mime.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tesselog::shell {

std::string_view mime_for_path(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Only the final segment counts, so a dot in a folder name is never taken for an extension.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  // "name." gives an empty extension and ".hidden" gives "hidden". Neither is in the table, so
  // both fall through to the default.
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The cast to unsigned char keeps std::tolower defined for bytes above 127. Only ASCII letters
  // change.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},          {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"},      {"woff", "font/woff"},        {"ttf", "font/ttf"},
      {"json", "application/json"}, {"map", "application/json"},  {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  // A linear scan with exact matches: "App.JS" becomes "js" and gives "text/javascript".
  for (auto [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace tesselog::shell
