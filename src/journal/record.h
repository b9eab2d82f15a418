// A journal record and its five self-ratings: the types, their JSON forms, and the
// Markdown text a record file holds.
//
// JSON in: a record is an object (date, time, content, ratings and filename
// required; title "", goal null and topics [] by default) or an array of its eight
// values; ratings are an object with all five keys or an array of five integers,
// each 0..255. JSON out: keys in field order, goal null when absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tesselog::journal {

// 0 means unset; the page sends 1..3. The file format writes only 1..3.
struct Ratings {
  std::uint8_t initiative = 0;
  std::uint8_t focus = 0;
  std::uint8_t persistence = 0;
  std::uint8_t affect = 0;
  std::uint8_t reflection = 0;

  bool operator==(const Ratings&) const = default;
};

// The one-character labels of the file format, in field order.
inline constexpr std::array<std::string_view, 5> kRatingLabels = {"动", "专", "持", "情", "反"};

// The five values in field order.
std::array<std::uint8_t, 5> rating_values(const Ratings& r);
// Sets the value of field `index` (0..4, field order).
void set_rating(Ratings& r, std::size_t index, std::uint8_t value);

struct Record {
  std::string date;  // "YYYY-MM-DD"; empty in a new record means today
  std::string time;  // "HH:MM"
  std::string title;
  std::string content;
  Ratings ratings;
  std::optional<std::string> goal;  // a goal name, or "name/section"
  std::vector<std::string> topics;  // never stored in the record file
  std::string filename;             // inside the month folder; empty in a new record

  bool operator==(const Record&) const = default;
};

// ---- JSON ----
json::Json ratings_to_json_value(const Ratings& r);
json::Json record_to_json_value(const Record& r);
// The compact JSON text of a record.
std::string write_record_json(const Record& r);

// A ratings value under the input rules above; the error is the reader's message.
Result<Ratings> ratings_from_value(const json::Json& v);
// The same from JSON text (strict parse first).
Result<Ratings> read_ratings_json(std::string_view text);

// ---- Markdown ----

// The non-zero ratings as "{label}{value}", joined by single spaces ("动2 持3 反1").
std::string ratings_tokens(const Ratings& r);

// The meta line: the rating tokens, then " → {goal}" when a goal is set (even an
// empty one; no leading space without tokens). Empty when there is neither.
std::string format_meta_line(const Ratings& r, const std::optional<std::string>& goal);

// The whole file text of a record (title line, time heading, content, meta line).
// Line breaks inside the title and the goal are written as spaces, so a single-line
// field can never add a heading or a meta line to the file.
std::string render_record_markdown(const Record& r);

}  // namespace tesselog::journal

namespace tesselog::json {
template <>
struct Codec<journal::Ratings> {
  static journal::Ratings read(const Value& v);
};
template <>
struct Codec<journal::Record> {
  static journal::Record read(const Value& v);
};
}  // namespace tesselog::json
