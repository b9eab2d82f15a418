// What the organiser's use leaves behind: its usage counters.
#pragma once

#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// Counts one organiser answer, and one adopted answer when it carried a title,
// under the workspace's write lock.
inline constexpr struct CountOrganizeReply : Writing {
  Status operator()(const Workspace& ws, bool adopted) const;
} count_organize_reply{};

}  // namespace tesselog::usecases
