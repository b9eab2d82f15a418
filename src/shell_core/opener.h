// The opener's scope: the page may hand only http, https, mailto and tel addresses
// to the system's default handler. Checked here, not only in page script.
#pragma once

#include <string_view>

#include "util/result.h"

namespace tesselog::shell {

// Ok when the address may be opened; otherwise the refusal text.
Status check_openable_url(std::string_view url);

}  // namespace tesselog::shell
