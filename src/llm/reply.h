// The records that AI replies are read into, and the one parse operation: drop a
// Markdown code fence around the reply, then read the rest as strict JSON (depth
// limited, exact keys, unknown keys skipped, a record also accepted as an array of
// its values). Replies come from the network and are treated as outside input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/report_records.h"
#include "util/result.h"

namespace tesselog::llm {

// A report reply's records, shared with the stored report files (util/report_records.h).
using reports::ReportInsight;
using reports::ReportSection;
using reports::YearlySummary;
using reports::to_json;

struct OrganizeRatings {
  std::optional<std::uint8_t> initiative, focus, persistence, affect, reflection;
  bool operator==(const OrganizeRatings&) const = default;
};

struct OrganizeResult {
  std::string title;
  std::string content;
  OrganizeRatings ratings;
  std::optional<std::string> goal;
  std::optional<std::string> suggested_goal;
  std::vector<std::string> topics;
  bool operator==(const OrganizeResult&) const = default;
};

struct ClassifySuggestion {
  std::string filename;
  std::string topic_name;
  float confidence = 0;
  std::string reason;
  bool operator==(const ClassifySuggestion&) const = default;
};

struct GoalCandidate {
  std::string name;
  std::string reason;
  std::vector<std::string> suggested_topics;
  bool operator==(const GoalCandidate&) const = default;
};

struct RecordDraft {
  std::string title;
  std::string content;
  std::optional<std::string> date;
  float confidence = 0;
  std::string rationale;
  bool operator==(const RecordDraft&) const = default;
};

struct TopicCandidate {
  std::string name;
  std::string reason;
  std::vector<std::string> records;
  bool operator==(const TopicCandidate&) const = default;
};

struct TopicNameCandidate {
  std::string name;
  std::string reason;
  bool operator==(const TopicNameCandidate&) const = default;
};

struct TopicGoalSuggestion {
  std::string topic_name;
  std::string goal_name;
  float confidence = 0;
  std::string reason;
  bool operator==(const TopicGoalSuggestion&) const = default;
};

struct RawEntity {
  std::string name;
  std::string type;
  bool operator==(const RawEntity&) const = default;
};

struct RawRelationship {
  std::string source;
  std::string target;
  std::string relation;
  bool operator==(const RawRelationship&) const = default;
};

struct ExtractionRaw {
  std::vector<RawEntity> entities;
  std::vector<RawRelationship> relationships;
  bool operator==(const ExtractionRaw&) const = default;
};

// Writers with the same keys, in field order (command results).
json::Json to_json(const OrganizeRatings& v);
json::Json to_json(const OrganizeResult& v);
json::Json to_json(const ClassifySuggestion& v);
json::Json to_json(const GoalCandidate& v);
json::Json to_json(const RecordDraft& v);
json::Json to_json(const TopicCandidate& v);
json::Json to_json(const TopicNameCandidate& v);
json::Json to_json(const TopicGoalSuggestion& v);

// Drops a leading "```" (and its line, when a line feed follows) and a trailing
// "```", then trims. Answers a slice of the text.
std::string_view strip_code_fences(std::string_view text);

// The reply readers' words for the JSON reader's syntax faults.
inline constexpr std::string_view kReplyEndOfInput = "EOF while parsing a value";
inline constexpr std::string_view kReplyTrailingText = "trailing characters";
inline constexpr std::string_view kReplyExpectedValue = "expected value";

// A syntax fault in the reply readers' words ("EOF while parsing a value",
// "expected value", "trailing characters", else the reader's own) ending
// " at line L column C".
std::string reply_syntax_error(const json::SyntaxFault& fault);

// Trim, strip the fence, read strictly as T.
template <class T>
Result<T> parse_llm_json(std::string_view reply);

Result<ReportInsight> parse_report_insight(std::string_view reply);
Result<YearlySummary> parse_yearly_summary(std::string_view reply);
Result<OrganizeResult> parse_organize_result(std::string_view reply);
Result<std::vector<ClassifySuggestion>> parse_classify_suggestions(std::string_view reply);
Result<std::vector<GoalCandidate>> parse_goal_candidates(std::string_view reply);
Result<std::vector<RecordDraft>> parse_record_drafts(std::string_view reply);
Result<std::vector<TopicCandidate>> parse_topic_candidates(std::string_view reply);
Result<std::vector<TopicNameCandidate>> parse_topic_name_candidates(std::string_view reply);
Result<std::vector<TopicGoalSuggestion>> parse_topic_goal_suggestions(std::string_view reply);
Result<ExtractionRaw> parse_extraction(std::string_view reply);

}  // namespace tesselog::llm

namespace tesselog::json {
#define TESSELOG_REPLY_CODEC(T)            \
  template <>                              \
  struct Codec<llm::T> {                   \
    static llm::T read(const Value& v);    \
  };
TESSELOG_REPLY_CODEC(ReportSection)
TESSELOG_REPLY_CODEC(ReportInsight)
TESSELOG_REPLY_CODEC(YearlySummary)
TESSELOG_REPLY_CODEC(OrganizeRatings)
TESSELOG_REPLY_CODEC(OrganizeResult)
TESSELOG_REPLY_CODEC(ClassifySuggestion)
TESSELOG_REPLY_CODEC(GoalCandidate)
TESSELOG_REPLY_CODEC(RecordDraft)
TESSELOG_REPLY_CODEC(TopicCandidate)
TESSELOG_REPLY_CODEC(TopicNameCandidate)
TESSELOG_REPLY_CODEC(TopicGoalSuggestion)
TESSELOG_REPLY_CODEC(RawEntity)
TESSELOG_REPLY_CODEC(RawRelationship)
TESSELOG_REPLY_CODEC(ExtractionRaw)
#undef TESSELOG_REPLY_CODEC
}  // namespace tesselog::json

namespace tesselog::llm {

template <class T>
Result<T> parse_llm_json(std::string_view reply) {
  const std::string_view body = strip_code_fences(reply);
  std::optional<json::SyntaxFault> fault;
  auto doc = json::parse_document(body, json::kMaxDepth, &fault);
  if (!doc) return fault ? fail(doc.error().code, reply_syntax_error(*fault)) : fail(doc.error());
  return json::decode<T>(json::Value(doc->value, &doc->pos));
}

}  // namespace tesselog::llm
