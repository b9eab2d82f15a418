// The records of a period report: what a model's report reply is read into
// (llm/reply.h) and what a stored report file is read back as (stats/report_files.h),
// so both layers share them from here, below both.
#pragma once

#include <string>
#include <vector>

#include "util/json.h"

namespace tesselog::reports {

struct ReportSection {
  std::string title;
  std::string content;
  bool operator==(const ReportSection&) const = default;
};

struct ReportInsight {
  std::string pattern;
  std::string suggestion;
  std::string efficiency_note;
  std::vector<ReportSection> sections;
  bool operator==(const ReportInsight&) const = default;
};

struct YearlySummary {
  std::string period;
  std::string overview;
  std::vector<ReportSection> sections;
  std::string suggestion;
  std::string efficiency_note;
  bool from_ai = false;
  bool operator==(const YearlySummary&) const = default;
};

// As the commands answer them: keys in the order the type declares them.
json::Json to_json(const ReportSection& v);
json::Json to_json(const ReportInsight& v);
json::Json to_json(const YearlySummary& v);

}  // namespace tesselog::reports
