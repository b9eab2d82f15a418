#include "usecases/organize.h"

#include "storage/metrics.h"

namespace tesselog::usecases {

// The metrics store takes the write lock of the workspace the command opened around
// its read and write.
Status CountOrganizeReply::operator()(const Workspace& ws, bool adopted) const {
  storage::Metrics raise;
  raise.organize_calls = 1;
  raise.organize_adopted = adopted ? 1 : 0;
  return storage::raise_metrics(ws.opened(), raise);
}

}  // namespace tesselog::usecases
