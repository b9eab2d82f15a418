/*
 * Reads AI replies into typed records and writes those records back out as JSON. Each parse_*
 * function instantiates parse_llm_json, which strips a code fence, parses the body and decodes it
 * through the Codec<T>::read specializations defined here. Each reader first vets the array form
 * with check_array_form, then reads named fields through Fields as required, defaulted or
 * optional. reply_syntax_error rewords the parser's syntax faults. The to_json writers emit the
 * same camelCase keys that the readers accept.
 */
#include "llm/reply.h"

#include "util/text.h"

namespace tesselog::llm {

// Trimming first lets a fence that follows whitespace still be found. For "```json\n{}\n```", the
// opening fence and its tag are dropped up to the line feed and the closing fence is cut. The
// final trim then yields "{}". The result is a view into the caller's text.
std::string_view strip_code_fences(std::string_view text) {
  std::string_view s = text::trim(text);
  if (s.size() >= 3 && s.starts_with("```")) {
    s.remove_prefix(3);
    if (auto nl = s.find('\n'); nl != std::string_view::npos) s.remove_prefix(nl + 1);
  }
  // The closing fence is checked on its own, so a reply that only ends in backticks is cut too. A
  // lone "```" is already empty at this point and is left as it is.
  if (s.size() >= 3 && s.ends_with("```")) s.remove_suffix(3);
  return text::trim(s);
}

std::string reply_syntax_error(const json::SyntaxFault& fault) {
  using Kind = json::SyntaxFault::Kind;
  std::string what;
  switch (fault.kind) {
    case Kind::EndOfInput:
      what = kReplyEndOfInput;
      break;
    case Kind::TrailingText:
      what = kReplyTrailingText;
      break;
    case Kind::ExpectedValue:
      what = kReplyExpectedValue;
      break;
    case Kind::Other:
      what = fault.detail;
      break;
  }
  return what + " at line " + std::to_string(fault.line) + " column " + std::to_string(fault.column);
}

// Each named parser instantiates parse_llm_json for one reply type. The vector forms expect a JSON
// array of records.
Result<ReportInsight> parse_report_insight(std::string_view r) { return parse_llm_json<ReportInsight>(r); }
Result<YearlySummary> parse_yearly_summary(std::string_view r) { return parse_llm_json<YearlySummary>(r); }
Result<OrganizeResult> parse_organize_result(std::string_view r) { return parse_llm_json<OrganizeResult>(r); }
Result<std::vector<ClassifySuggestion>> parse_classify_suggestions(std::string_view r) {
  return parse_llm_json<std::vector<ClassifySuggestion>>(r);
}
Result<std::vector<GoalCandidate>> parse_goal_candidates(std::string_view r) {
  return parse_llm_json<std::vector<GoalCandidate>>(r);
}
Result<std::vector<RecordDraft>> parse_record_drafts(std::string_view r) {
  return parse_llm_json<std::vector<RecordDraft>>(r);
}
Result<std::vector<TopicCandidate>> parse_topic_candidates(std::string_view r) {
  return parse_llm_json<std::vector<TopicCandidate>>(r);
}
Result<std::vector<TopicNameCandidate>> parse_topic_name_candidates(std::string_view r) {
  return parse_llm_json<std::vector<TopicNameCandidate>>(r);
}
Result<std::vector<TopicGoalSuggestion>> parse_topic_goal_suggestions(std::string_view r) {
  return parse_llm_json<std::vector<TopicGoalSuggestion>>(r);
}
Result<ExtractionRaw> parse_extraction(std::string_view r) { return parse_llm_json<ExtractionRaw>(r); }

namespace {
using json::Json;

Json f32(float f) { return Json(json::f32_value(f)); }

Json strings(const std::vector<std::string>& v) { return Json(v); }

// Writes each element with its own to_json overload and keeps the input order.
template <class T>
Json list(const std::vector<T>& v) {
  Json out = Json::array();
  for (const auto& x : v) out.push_back(to_json(x));
  return out;
}
}  // namespace

Json to_json(const OrganizeRatings& v) {
  Json o = Json::object();
  o["initiative"] = json::or_null(v.initiative);
  o["focus"] = json::or_null(v.focus);
  o["persistence"] = json::or_null(v.persistence);
  o["affect"] = json::or_null(v.affect);
  o["reflection"] = json::or_null(v.reflection);
  return o;
}

Json to_json(const OrganizeResult& v) {
  Json o = Json::object();
  o["title"] = v.title;
  o["content"] = v.content;
  o["ratings"] = to_json(v.ratings);
  o["goal"] = json::or_null(v.goal);
  o["suggestedGoal"] = json::or_null(v.suggested_goal);
  o["topics"] = strings(v.topics);
  return o;
}

Json to_json(const ClassifySuggestion& v) {
  Json o = Json::object();
  o["filename"] = v.filename;
  o["topicName"] = v.topic_name;
  o["confidence"] = f32(v.confidence);
  o["reason"] = v.reason;
  return o;
}

Json to_json(const GoalCandidate& v) {
  Json o = Json::object();
  o["name"] = v.name;
  o["reason"] = v.reason;
  o["suggestedTopics"] = strings(v.suggested_topics);
  return o;
}

Json to_json(const RecordDraft& v) {
  Json o = Json::object();
  o["title"] = v.title;
  o["content"] = v.content;
  o["date"] = json::or_null(v.date);
  o["confidence"] = f32(v.confidence);
  o["rationale"] = v.rationale;
  return o;
}

Json to_json(const TopicCandidate& v) {
  Json o = Json::object();
  o["name"] = v.name;
  o["reason"] = v.reason;
  o["records"] = strings(v.records);
  return o;
}

// The initializer list of pairs builds an object whose keys are name and reason.
Json to_json(const TopicNameCandidate& v) { return Json{{"name", v.name}, {"reason", v.reason}}; }

Json to_json(const TopicGoalSuggestion& v) {
  Json o = Json::object();
  o["topicName"] = v.topic_name;
  o["goalName"] = v.goal_name;
  o["confidence"] = f32(v.confidence);
  o["reason"] = v.reason;
  return o;
}

}  // namespace tesselog::llm

namespace tesselog::json {
namespace {

// The array form: a required field past the end of the array is "invalid length
// {its position}", more values than fields is "trailing characters".
void check_array_form(const Value& v, std::string_view record, std::size_t count,
                      std::initializer_list<std::size_t> required, bool counted = true) {
  // Objects and other non-array values pass through here unchecked; Fields reads them by key.
  if (!v->is_array()) return;
  const std::size_t n = v->size();
  // Too many values fails first. For example, ReportSection, with a count of 2, fails on
  // ["a","b","c"] as trailing characters.
  if (n > count) throw_error(v, "trailing characters");
  // Required positions are checked in the order listed. With YearlySummary's {1, 3}, the array
  // ["p","o"] has n = 2, so position 1 passes and position 3 fails with "invalid length 3,
  // expected struct YearlySummary with 6 elements".
  for (std::size_t i : required) {
    if (i >= n) {
      std::string expected = "struct " + std::string(record);
      if (counted) expected += " with " + std::to_string(count) + " elements";
      throw_error(v, "invalid length " + std::to_string(i) + ", expected " + expected);
    }
  }
}

using Strings = std::vector<std::string>;

}  // namespace

llm::ReportSection Codec<llm::ReportSection>::read(const Value& v) {
  check_array_form(v, "ReportSection", 2, {0, 1});
  Fields f(v, "ReportSection", {"title", "content"}, 0);
  return {f.req<std::string>("title"), f.req<std::string>("content")};
}

llm::ReportInsight Codec<llm::ReportInsight>::read(const Value& v) {
  check_array_form(v, "ReportInsight", 4, {0, 1});
  Fields f(v, "ReportInsight", {"pattern", "suggestion", "efficiencyNote", "sections"}, 0);
  llm::ReportInsight r;
  r.pattern = f.req<std::string>("pattern");
  r.suggestion = f.req<std::string>("suggestion");
  r.efficiency_note = f.defaulted<std::string>("efficiencyNote", "");
  // Only pattern and suggestion must be present, which matches the required positions {0, 1}. A
  // missing efficiencyNote becomes empty, and missing sections become an empty list.
  r.sections = f.defaulted<std::vector<llm::ReportSection>>("sections", {});
  return r;
}

llm::YearlySummary Codec<llm::YearlySummary>::read(const Value& v) {
  // Positions 1 and 3 are overview and suggestion, the two required fields. In array form, the
  // period at position 0 must still be supplied to reach them.
  check_array_form(v, "YearlySummary", 6, {1, 3});
  Fields f(v, "YearlySummary", {"period", "overview", "sections", "suggestion", "efficiencyNote", "fromAi"}, 0);
  llm::YearlySummary r;
  r.period = f.defaulted<std::string>("period", "");
  r.overview = f.req<std::string>("overview");
  r.sections = f.defaulted<std::vector<llm::ReportSection>>("sections", {});
  r.suggestion = f.req<std::string>("suggestion");
  r.efficiency_note = f.defaulted<std::string>("efficiencyNote", "");
  r.from_ai = f.defaulted<bool>("fromAi", false);
  return r;
}

llm::OrganizeRatings Codec<llm::OrganizeRatings>::read(const Value& v) {
  // No position is required, so an empty array gives ratings with every score absent. Only more
  // than five values fails.
  check_array_form(v, "OrganizeRatings", 5, {}, false);
  Fields f(v, "OrganizeRatings", {"initiative", "focus", "persistence", "affect", "reflection"}, 0);
  llm::OrganizeRatings r;
  r.initiative = f.opt<std::uint8_t>("initiative");
  r.focus = f.opt<std::uint8_t>("focus");
  r.persistence = f.opt<std::uint8_t>("persistence");
  r.affect = f.opt<std::uint8_t>("affect");
  r.reflection = f.opt<std::uint8_t>("reflection");
  return r;
}

llm::OrganizeResult Codec<llm::OrganizeResult>::read(const Value& v) {
  check_array_form(v, "OrganizeResult", 6, {0, 1});
  Fields f(v, "OrganizeResult", {"title", "content", "ratings", "goal", "suggestedGoal", "topics"}, 0);
  llm::OrganizeResult r;
  r.title = f.req<std::string>("title");
  r.content = f.req<std::string>("content");
  // A reply without ratings decodes with all five scores empty instead of failing.
  r.ratings = f.defaulted<llm::OrganizeRatings>("ratings", {});
  r.goal = f.opt<std::string>("goal");
  r.suggested_goal = f.opt<std::string>("suggestedGoal");
  r.topics = f.defaulted<Strings>("topics", {});
  return r;
}

llm::ClassifySuggestion Codec<llm::ClassifySuggestion>::read(const Value& v) {
  // Only filename is required. A suggestion without a topic decodes with an empty topic name,
  // confidence 0 and an empty reason.
  check_array_form(v, "ClassifySuggestion", 4, {0});
  Fields f(v, "ClassifySuggestion", {"filename", "topicName", "confidence", "reason"}, 0);
  llm::ClassifySuggestion r;
  r.filename = f.req<std::string>("filename");
  r.topic_name = f.defaulted<std::string>("topicName", "");
  r.confidence = f.defaulted<float>("confidence", 0.0f);
  r.reason = f.defaulted<std::string>("reason", "");
  return r;
}

llm::GoalCandidate Codec<llm::GoalCandidate>::read(const Value& v) {
  check_array_form(v, "GoalCandidate", 3, {0});
  Fields f(v, "GoalCandidate", {"name", "reason", "suggestedTopics"}, 0);
  llm::GoalCandidate r;
  r.name = f.req<std::string>("name");
  r.reason = f.defaulted<std::string>("reason", "");
  r.suggested_topics = f.defaulted<Strings>("suggestedTopics", {});
  return r;
}

llm::RecordDraft Codec<llm::RecordDraft>::read(const Value& v) {
  check_array_form(v, "RecordDraft", 5, {0, 1});
  Fields f(v, "RecordDraft", {"title", "content", "date", "confidence", "rationale"}, 0);
  llm::RecordDraft r;
  r.title = f.req<std::string>("title");
  r.content = f.req<std::string>("content");
  r.date = f.opt<std::string>("date");
  r.confidence = f.defaulted<float>("confidence", 0.0f);
  r.rationale = f.defaulted<std::string>("rationale", "");
  return r;
}

llm::TopicCandidate Codec<llm::TopicCandidate>::read(const Value& v) {
  check_array_form(v, "TopicCandidate", 3, {0, 1});
  Fields f(v, "TopicCandidate", {"name", "reason", "records"}, 0);
  llm::TopicCandidate r;
  r.name = f.req<std::string>("name");
  // Unlike the other candidate records, TopicCandidate requires reason as well as name, so an
  // object without a reason fails.
  r.reason = f.req<std::string>("reason");
  r.records = f.defaulted<Strings>("records", {});
  return r;
}

llm::TopicNameCandidate Codec<llm::TopicNameCandidate>::read(const Value& v) {
  check_array_form(v, "TopicNameCandidate", 2, {0});
  Fields f(v, "TopicNameCandidate", {"name", "reason"}, 0);
  return {f.req<std::string>("name"), f.defaulted<std::string>("reason", "")};
}

llm::TopicGoalSuggestion Codec<llm::TopicGoalSuggestion>::read(const Value& v) {
  check_array_form(v, "TopicGoalSuggestion", 4, {0});
  Fields f(v, "TopicGoalSuggestion", {"topicName", "goalName", "confidence", "reason"}, 0);
  llm::TopicGoalSuggestion r;
  r.topic_name = f.req<std::string>("topicName");
  r.goal_name = f.defaulted<std::string>("goalName", "");
  r.confidence = f.defaulted<float>("confidence", 0.0f);
  r.reason = f.defaulted<std::string>("reason", "");
  return r;
}

llm::RawEntity Codec<llm::RawEntity>::read(const Value& v) {
  check_array_form(v, "RawEntity", 2, {0});
  Fields f(v, "RawEntity", {"name", "type"}, 0);
  return {f.req<std::string>("name"), f.defaulted<std::string>("type", "")};
}

llm::RawRelationship Codec<llm::RawRelationship>::read(const Value& v) {
  // All three fields are required. A two-element array fails with "invalid length 2, expected
  // struct RawRelationship with 3 elements".
  check_array_form(v, "RawRelationship", 3, {0, 1, 2});
  Fields f(v, "RawRelationship", {"source", "target", "relation"}, 0);
  return {f.req<std::string>("source"), f.req<std::string>("target"), f.req<std::string>("relation")};
}

llm::ExtractionRaw Codec<llm::ExtractionRaw>::read(const Value& v) {
  // An empty object or empty array gives an extraction with no entities and no relationships.
  check_array_form(v, "ExtractionRaw", 2, {}, false);
  Fields f(v, "ExtractionRaw", {"entities", "relationships"}, 0);
  llm::ExtractionRaw r;
  r.entities = f.defaulted<std::vector<llm::RawEntity>>("entities", {});
  r.relationships = f.defaulted<std::vector<llm::RawRelationship>>("relationships", {});
  return r;
}

}  // namespace tesselog::json
