// Services of the journal commands that other callers share.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tesselog::commands {

// Rebuilds the topic graph from the records of the last 400 local days and every
// goal. Called after a record is saved (also by the debug bridge).
Status sync_after_record_save(const std::filesystem::path& root);

}  // namespace tesselog::commands
