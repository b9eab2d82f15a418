// Defined by the source that embed_assets generates from a UI build (or from the
// placeholder page); only the programs that embed a UI link one.
#pragma once

#include <span>

#include "shell_core/assets.h"

namespace tesselog::shell {

EmbeddedAssetTable generated_asset_table();

// The PNG bytes of the default window icon (empty when none was embedded).
std::span<const unsigned char> generated_default_icon();

}  // namespace tesselog::shell
