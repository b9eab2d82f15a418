// Report file use cases: clearing a cached report and saving an edited yearly report.
#pragma once

#include <string>
#include <string_view>

#include "stats/report_files.h"
#include "usecases/workspace.h"
#include "util/result.h"

namespace tesselog::usecases {

// Removes the cached report of a kind and period (a missing one is no error).
Status clear_report_cache(const Workspace& ws, std::string_view kind, std::string_view period);

// Stores the text of a yearly report as its cache file and answers it as read,
// refusing a text that does not read as one.
Result<stats::YearlySummary> save_yearly_report(const Workspace& ws, const std::string& year, const std::string& body);

}  // namespace tesselog::usecases
