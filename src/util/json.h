// Strict JSON reading and the writers for data files and command results.
//
// Reading: `parse` keeps every key as written (duplicates included, so that each
// record reader can refuse a key given twice), refuses text after the value and
// non-finite numbers, limits nesting depth, and remembers where each value ended
// so that messages can say "at line L column C". `Codec<T>` turns a value into T;
// `Fields` reads a record given as an object or as an array of its values in
// field order. Optional fields treat null as absent; unsigned fields refuse
// negative numbers and numbers written with a fraction or an exponent.
//
// Writing: `dump_pretty` (data files: two-space indent, no final newline, refuses
// non-finite numbers and invalid UTF-8) and `dump_compact` (command results).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"
#include "util/status.h"

namespace tesselog::json {

using Json = nlohmann::ordered_json;

// Where a value ended in its source text; line 0 means unknown (a value built in memory).
struct PosNode {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::vector<PosNode> children;  // array elements / object members, by index
};

inline constexpr std::size_t kMaxDepth = 128;

struct Document {
  Json value;
  PosNode pos;
};

// Where and why the reader stopped on a text that is not JSON, for callers that
// word syntax faults their own way (the readers of model replies).
struct SyntaxFault {
  enum class Kind : std::uint8_t {
    EndOfInput,     // the text ends inside a value
    TrailingText,   // more text follows the value
    ExpectedValue,  // where a value belongs stands something that cannot start one
    Other,          // any other fault of the text; `detail` says which
  };
  Kind kind = Kind::Other;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::string detail;  // the reader's own words for the fault
};

// Parses a whole text strictly. Errors name the fault with line and column.
// The error's kind: OutOfRange for a number too large for a double, else Corrupt.
// On a fault of syntax `fault`, when given, receives its parts; it stays empty for
// the other faults (nesting too deep, a number too large).
Result<Document> parse_document(std::string_view text, std::size_t max_depth = kMaxDepth,
                                std::optional<SyntaxFault>* fault = nullptr);
Result<Json> parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// A read-only view of a value and, when known, its position.
class Value {
 public:
  Value(const Json& v, const PosNode* pos = nullptr) : v_(&v), pos_(pos) {}
  const Json& json() const { return *v_; }
  const Json* operator->() const { return v_; }
  // The i-th array element or object member value.
  Value child(std::size_t i) const;
  // " at line L column C", or "" when the position is unknown.
  std::string where() const;

 private:
  const Json* v_;
  const PosNode* pos_;
};

// Thrown by readers inside `decode`; never escapes it.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "invalid type: integer `5`, expected a string at line 1 column 9".
[[noreturn]] void throw_invalid_type(const Value& v, std::string_view expected);
[[noreturn]] void throw_invalid_value(const Value& v, std::string_view expected);
[[noreturn]] void throw_error(const Value& v, std::string_view message);
// How a value is described in messages: "integer `5`", "string \"x\"", "map", ...
// A long string is quoted by its first `kExcerptChars` characters and "…".
std::string describe(const Json& v);

// The most characters of a file's content that any message quotes.
inline constexpr std::size_t kExcerptChars = 100;

// The text cut after `kExcerptChars` characters, with "…" when it was cut.
std::string excerpt(std::string_view text);

template <class T>
struct Codec;  // static T read(const Value&); throws DecodeError

template <class T>
T read(const Value& v) {
  return Codec<T>::read(v);
}

template <class T>
Result<T> decode(const Value& v) {
  try {
    return Codec<T>::read(v);
  } catch (const DecodeError& e) {
    return fail(ErrorCode::Corrupt, e.what());
  }
}

template <class T>
Result<T> decode(const Json& v) {
  return decode<T>(Value(v));
}

// Parse and read in one step: the error is the parser's or the reader's message.
template <class T>
Result<T> decode_text(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return fail(doc.error());
  return decode<T>(Value(doc->value, &doc->pos));
}

// A record received as an object (keys in any order, unknown keys ignored, a known
// key given twice refused) or as an array holding its values in field order. The
// array must hold every value unless `min_elements` allows leaving out trailing
// values that have defaults.
class Fields {
 public:
  static constexpr std::size_t kAllElements = static_cast<std::size_t>(-1);

  Fields(const Value& v, std::string_view record, std::initializer_list<std::string_view> names,
         std::size_t min_elements = kAllElements);

  template <class T>
  T req(std::string_view key) const {
    auto v = find(key);
    if (!v) throw_error(whole_, "missing field `" + std::string(key) + "`");
    return read<T>(*v);
  }
  // Missing or null: absent.
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    auto v = find(key);
    if (!v || v->json().is_null()) return std::nullopt;
    return read<T>(*v);
  }
  template <class T>
  T get_or(std::string_view key, T fallback) const {
    auto v = opt<T>(key);
    return v ? std::move(*v) : std::move(fallback);
  }
  // Missing (or left out of the array form): the fallback. Present: read as T, so a
  // null is an error unless T itself accepts it.
  template <class T>
  T defaulted(std::string_view key, T fallback) const {
    auto v = find(key);
    if (!v) return fallback;
    return read<T>(*v);
  }

 private:
  std::optional<Value> find(std::string_view key) const;

  Value whole_;
  std::vector<std::string_view> names_;
  bool array_form_ = false;
};

// ---- primitive readers ----
template <>
struct Codec<std::string> {
  static std::string read(const Value& v);
};
template <>
struct Codec<bool> {
  static bool read(const Value& v);
};
template <>
struct Codec<double> {
  static double read(const Value& v);
};
template <>
struct Codec<float> {
  // Any number within the range of a 32-bit float.
  static float read(const Value& v);
};
template <>
struct Codec<Json> {
  static Json read(const Value& v) { return v.json(); }
};

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name);
std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name);

template <>
struct Codec<std::uint8_t> {
  static std::uint8_t read(const Value& v) { return static_cast<std::uint8_t>(read_unsigned(v, 0xFF, "u8")); }
};
template <>
struct Codec<std::uint16_t> {
  static std::uint16_t read(const Value& v) { return static_cast<std::uint16_t>(read_unsigned(v, 0xFFFF, "u16")); }
};
template <>
struct Codec<std::uint32_t> {
  static std::uint32_t read(const Value& v) { return static_cast<std::uint32_t>(read_unsigned(v, 0xFFFFFFFFu, "u32")); }
};
template <>
struct Codec<std::uint64_t> {
  static std::uint64_t read(const Value& v) { return read_unsigned(v, UINT64_MAX, "u64"); }
};
template <>
struct Codec<std::int32_t> {
  static std::int32_t read(const Value& v) { return static_cast<std::int32_t>(read_signed(v, INT32_MIN, INT32_MAX, "i32")); }
};
template <>
struct Codec<std::int64_t> {
  static std::int64_t read(const Value& v) { return read_signed(v, INT64_MIN, INT64_MAX, "i64"); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::optional<T> read(const Value& v) {
    if (v->is_null()) return std::nullopt;
    return Codec<T>::read(v);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(const Value& v) {
    if (!v->is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v->size());
    for (std::size_t i = 0; i < v->size(); ++i) out.push_back(Codec<T>::read(v.child(i)));
    return out;
  }
};

// A map keyed by text: keys in byte order, a later duplicate key wins.
template <class T>
struct Codec<std::map<std::string, T>> {
  static std::map<std::string, T> read(const Value& v) {
    if (!v->is_object()) throw_invalid_type(v, "a map");
    std::map<std::string, T> out;
    std::size_t i = 0;
    for (const auto& [key, _] : v->items()) out.insert_or_assign(key, Codec<T>::read(v.child(i++)));
    return out;
  }
};

// ---- writers ----

// The value, or null when absent.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Pretty form for data files. Fails on non-finite numbers and invalid UTF-8.
Result<std::string> dump_pretty(const Json& v);
// Compact form for command results and log lines; invalid UTF-8 is replaced.
std::string dump_compact(const Json& v);

// The double whose shortest decimal form is the shortest form of f, so that
// 0.8f is written "0.8" and 80.0f "80.0". Non-finite values stay non-finite.
double f32_value(float f);

// Shortest round-trip text of a double with ".0" on whole numbers ("80.0", "0.2").
std::string format_double(double d);

// True when the tree holds a NaN or an infinity.
bool has_non_finite(const Json& v);

// A value already written as compact JSON text, carried inside a Json so that a
// command can answer text it wrote straight from its model (no tree in between).
// `dump_compact` writes it as it is, wherever it sits in a tree; `expand_raw`
// turns it back into a tree for code that inspects an answer. Parsing never
// yields one.
Json raw_json(std::string_view compact_text);
// The same from bytes written in place (no copy).
Json raw_json(Json::binary_t::container_type&& compact_bytes);
// The same from bytes whose first `kRawJsonRoom` bytes are room, not text: room
// for whoever sends the text on to write a head in front of it without moving it.
inline constexpr std::size_t kRawJsonRoom = 32;
Json raw_json_with_room(Json::binary_t::container_type&& room_and_bytes);
bool is_raw_json(const Json& v);
// The text of a raw value (without any room in front of it); empty for any other value.
std::string_view raw_json_text(const Json& v);
// The room in front of a raw value's text: kRawJsonRoom or 0.
std::size_t raw_json_room(const Json& v);
// Every raw value in the tree replaced by its parsed tree (an unparsable one by null).
void expand_raw(Json& v);

// Appends a JSON string exactly as the writers above write it (`"`, `\` and the
// control characters escaped, everything else as it is). Text that is not UTF-8:
// `strict` throws the writer's own error, otherwise it is written with U+FFFD.
void append_quoted(std::string& out, std::string_view s, bool strict = true);
// How a string goes into JSON text: Escaped (it holds a quote, a backslash or a
// control byte), AsItStandsIfUtf8 (none of those, but bytes above 0x7F), AsItStands
// (printable ASCII only). Checked eight bytes at a time.
enum class QuotedForm { Escaped, AsItStandsIfUtf8, AsItStands };
QuotedForm quoted_form(std::string_view s);
// Whether `s` goes between the quotes exactly as it stands (needs no escape and is UTF-8).
bool quotes_as_it_stands(std::string_view s);
// Appends a number as the writers above write it ("80.0", "0.8", "1e+16").
void append_double(std::string& out, double d);
// Appends a finite float as `TextWriter::number_f32` writes it: the same text as
// `append_double(out, f32_value(f))`, most often without going through the double.
void append_f32(std::string& out, float f);

// Writes JSON text straight from a model, byte for byte as `dump_pretty` (pretty)
// or `dump_compact` would write the same tree, without building the tree. The
// caller opens and closes containers in order and names each member's key first.
// Pretty text refuses non-finite numbers and invalid UTF-8 by throwing
// (`std::runtime_error`, or the writer's own error); compact text writes them as
// null and U+FFFD.
class TextWriter {
 public:
  TextWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's key (inside an object).
  void key(std::string_view k);
  void string(std::string_view s) {
    element();
    append_quoted(out_, s, pretty_);
  }
  // A member whose value is a string.
  void field(std::string_view k, std::string_view s) {
    key(k);
    string(s);
  }
  // A member whose value is a whole number.
  void field_unsigned(std::string_view k, std::uint64_t n) {
    key(k);
    unsigned_number(n);
  }
  void number(double d);
  // A float as its shortest 32-bit form ("0.8", "80.0").
  void number_f32(float f) { number(f32_value(f)); }
  void unsigned_number(std::uint64_t n);
  void signed_number(std::int64_t n);
  void boolean(bool b) {
    element();
    out_ += b ? "true" : "false";
  }
  void null() {
    element();
    out_ += "null";
  }
  // A whole value already written as compact JSON text (compact writers only).
  void raw(std::string_view text) {
    element();
    out_ += text;
  }
  // The text a whole value is appended to by the caller, as compact JSON text
  // (compact writers only): for writers of a known shape that append their own text.
  std::string& raw_value() {
    element();
    return out_;
  }
  // A value built as a tree, written in place.
  void value(const Json& v);

 private:
  void open(char c);
  void close(char c);
  // Separator and indentation before a value (none right after a key).
  void element();
  void newline_indent();

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<std::size_t> counts_;  // elements written so far, per open container
};

}  // namespace tesselog::json
