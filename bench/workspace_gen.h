// The benchmark's workspace generator: a deterministic workspace of N records, three
// a day going back from a fixed end date, written straight in the formats the core
// reads (record files, `.system/record_topics.json`, goal files). The derived data
// (graph.json, the goal and topic indexes, the topic pages) is left to the program
// itself: the runner asks tesselog_invoke to produce it after generation.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tesselog::bench {

namespace fs = std::filesystem;

struct Day {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  std::string text() const;  // "YYYY-MM-DD"
};

// The day `days` before (negative) or after `d`.
Day add_days(const Day& d, int days);
// "YYYY-MM-DD" with a real calendar date; false otherwise.
bool parse_day(const std::string& s, Day& out);

struct GenRecord {
  std::string date;  // "YYYY-MM-DD"
  std::string time;  // "HH:MM", distinct within a day
  std::string title;
  std::string filename;  // "{date}-{stem}.md"
  std::string content;
  int ratings[5] = {0, 0, 0, 0, 0};
  std::string goal;  // "{goal}/{section}" or empty
  std::vector<std::string> topics;
};

struct GenOptions {
  std::size_t records = 1000;
  Day end;  // the newest day
  std::size_t topics = 200;
  std::size_t goals = 12;
};

struct Generated {
  std::vector<GenRecord> records;  // oldest first
  std::vector<std::string> goal_names;
  std::vector<std::string> section_names;  // every goal has these sections
  std::vector<std::string> topic_names;
};

// The records, goals and topics of a workspace of the options (no disk access).
Generated plan_workspace(const GenOptions& opt);

// Writes the planned workspace under `root` (created; must not hold records yet).
void write_workspace(const fs::path& root, const Generated& g, const Day& end);

// The Markdown of a record, as the program writes it.
std::string record_markdown(const GenRecord& r);
// The rating tokens ("动2 专3 ...", zeros left out).
std::string rating_tokens(const int (&ratings)[5]);
// A JSON string literal.
std::string json_quote(const std::string& s);

}  // namespace tesselog::bench
