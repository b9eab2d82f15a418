// Content types of the embedded files, chosen by extension.
#pragma once

#include <string_view>

namespace tesselog::shell {

// "text/html" for ".html", "text/javascript" for ".js", ...; "application/octet-stream"
// for anything unknown. Case-insensitive on the extension.
std::string_view mime_for_path(std::string_view path);

}  // namespace tesselog::shell
