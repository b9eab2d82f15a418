#include "shell_core/opener.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tesselog::shell {

Status check_openable_url(std::string_view url) {
  auto refuse = [&] { return fail(ErrorCode::InvalidArgument, "Not allowed to open url " + std::string(url)); };
  // No blanks or control characters anywhere: the launcher must see exactly what was checked.
  if (url.empty() || std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) {
    return refuse();
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return refuse();
  std::string scheme(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return refuse();
  for (char& c : scheme) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return refuse();
    c = static_cast<char>(std::tolower(u));
  }
  auto rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // A web address needs a host: "https:evil" or "https:///x" is not one.
    if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/') return refuse();
    return {};
  }
  if (scheme == "mailto" || scheme == "tel") {
    if (rest.empty()) return refuse();
    return {};
  }
  return refuse();
}

}  // namespace tesselog::shell
