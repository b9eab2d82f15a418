/*
 * Turns report records into JSON objects whose keys are camelCase names in the order each struct
 * declares its fields. Section lists go through one helper that calls the ReportSection overload
 * for each item. An insight and a yearly summary therefore write their sections in the same form.
 */
#include "util/report_records.h"

namespace tesselog::reports {
namespace {

// The result starts as an array, so an empty list is written as [] in order.
json::Json sections_json(const std::vector<ReportSection>& sections) {
  json::Json out = json::Json::array();
  for (const auto& s : sections) out.push_back(to_json(s));
  return out;
}

}  // namespace

json::Json to_json(const ReportSection& v) { return json::Json{{"title", v.title}, {"content", v.content}}; }

json::Json to_json(const ReportInsight& v) {
  json::Json o = json::Json::object();
  o["pattern"] = v.pattern;
  o["suggestion"] = v.suggestion;
  o["efficiencyNote"] = v.efficiency_note;
  o["sections"] = sections_json(v.sections);
  return o;
}

json::Json to_json(const YearlySummary& v) {
  json::Json o = json::Json::object();
  o["period"] = v.period;
  o["overview"] = v.overview;
  o["sections"] = sections_json(v.sections);
  o["suggestion"] = v.suggestion;
  o["efficiencyNote"] = v.efficiency_note;
  o["fromAi"] = v.from_ai;
  return o;
}

}  // namespace tesselog::reports
