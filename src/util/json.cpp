#include "util/json.h"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <regex>

#include "util/text.h"

namespace tesselog::json {
namespace {

// The first `n` characters of the text and "…", or the text when it is no longer.
std::string excerpt_chars(std::string_view s, std::size_t n) {
  const std::string_view head = text::cut_chars(s.substr(0, 4 * n + 4), n);
  if (head.size() == s.size()) return std::string(s);
  return std::string(head) + "…";
}

// Tracks how far the parser has read, so that each value's end position is known.
struct Cursor {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  Cursor* cursor = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    if (*p == '\n') {
      ++cursor->line;
      cursor->column = 0;
    } else {
      ++cursor->column;
    }
    ++p;
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// The parser's message with the text it quotes ('…', the token last read, which
// can be a whole damaged file) cut to an excerpt.
std::string shorten_parse_message(std::string_view what) {
  // "… last read: '<token>'" (the token may hold quotes), else "… parsing '<text>'".
  const std::size_t last_read = what.find("last read: '");
  const std::size_t open = last_read != std::string_view::npos ? last_read + 11 : what.find('\'');
  const std::size_t close = what.rfind('\'');
  if (open == std::string_view::npos || close <= open) return std::string(excerpt_chars(what, 4 * kExcerptChars));
  std::string out(what.substr(0, open + 1));
  out += excerpt(what.substr(open + 1, close - open - 1));
  out += what.substr(close);
  return std::string(excerpt_chars(out, 4 * kExcerptChars));
}

// nlohmann words a syntax fault "parse error at line L, column C: syntax error
// while parsing <what> - <fault>"; its parts are read here, once, where the
// library's words arrive, so that no caller reads them from the text.
std::optional<SyntaxFault> read_syntax_fault(const std::string& message) {
  static const std::regex pattern(R"(^parse error at line (\d+), column (\d+): (.*)$)");
  std::smatch m;
  if (!std::regex_match(message, m, pattern)) return std::nullopt;
  SyntaxFault f;
  f.line = static_cast<std::uint32_t>(std::stoul(m[1].str()));
  f.column = static_cast<std::uint32_t>(std::stoul(m[2].str()));
  std::string detail = m[3].str();
  const bool parsing_value = detail.starts_with("syntax error while parsing value");
  if (auto dash = detail.find(" - "); detail.starts_with("syntax error") && dash != std::string::npos) {
    detail.erase(0, dash + 3);
  }
  if (detail.find("unexpected end of input") != std::string::npos) {
    f.kind = SyntaxFault::Kind::EndOfInput;
  } else if (detail.find("expected end of input") != std::string::npos) {
    f.kind = SyntaxFault::Kind::TrailingText;
  } else if (parsing_value && (detail.starts_with("invalid literal") || detail.starts_with("unexpected"))) {
    f.kind = SyntaxFault::Kind::ExpectedValue;
  }
  f.detail = std::move(detail);
  return f;
}

// A number too large for a double (nlohmann's out_of_range 406) is OutOfRange;
// every other fault of the text is Corrupt.
ErrorCode parse_error_code(const nlohmann::detail::exception& ex) {
  return dynamic_cast<const nlohmann::detail::out_of_range*>(&ex) && ex.id == 406 ? ErrorCode::OutOfRange
                                                                                  : ErrorCode::Corrupt;
}

// Builds the tree and its positions. Object members are appended as they come,
// duplicates included: the record readers decide what a duplicate means.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(Document& doc, const Cursor& cursor, std::size_t max_depth)
      : doc_(doc), cursor_(cursor), max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return put(Json(nullptr)); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (auto p = what.find("] "); what.starts_with("[json.exception") && p != std::string::npos) what.erase(0, p + 2);
    if (error_.message.empty()) {
      error_ = Error(parse_error_code(ex), shorten_parse_message(what));
      fault_ = read_syntax_fault(error_.message);
    }
    return false;
  }
  const Error& error() const { return error_; }
  const std::optional<SyntaxFault>& fault() const { return fault_; }

 private:
  struct Frame {
    Json* value;
    PosNode* pos;
  };

  // Appends a value to the open container (or makes it the root); answers where it went.
  Frame place(Json v) {
    PosNode node{cursor_.line, cursor_.column, {}};
    if (stack_.empty()) {
      doc_.value = std::move(v);
      doc_.pos = std::move(node);
      return {&doc_.value, &doc_.pos};
    }
    Frame& top = stack_.back();
    Json* slot;
    if (top.value->is_object()) {
      auto& members = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
      members.emplace_back(std::move(key_), std::move(v));
      slot = &members.back().second;
    } else {
      auto& items = top.value->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      slot = &items.back();
    }
    top.pos->children.push_back(std::move(node));
    return {slot, &top.pos->children.back()};
  }

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= max_depth_) {
      error_ = Error(ErrorCode::Corrupt, "recursion limit exceeded at line " + std::to_string(cursor_.line) +
                                             " column " + std::to_string(cursor_.column));
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    // A container's position is where it ends, as for every other value.
    stack_.back().pos->line = cursor_.line;
    stack_.back().pos->column = cursor_.column;
    stack_.pop_back();
    return true;
  }

  Document& doc_;
  const Cursor& cursor_;
  std::size_t max_depth_;
  std::vector<Frame> stack_;
  std::string key_;
  Error error_;
  std::optional<SyntaxFault> fault_;
};

std::string number_text(const Json& v) {
  if (v.is_number_float()) return format_double(v.get<double>());
  return v.dump();
}

int hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The text with each lone UTF-16 surrogate escape (half of a pair, as a string cut
// in the middle of a character is written by JavaScript) replaced by "\uFFFD", as
// the page's transport reads them; none when the text has none. The text keeps its
// length, so the positions in messages stay right.
std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  bool in_string = false;
  const auto lone_at = [&](std::size_t at) {
    if (!out) out.emplace(text);
    out->replace(at, 6, "\\uFFFD");
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || c != '\\') continue;
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      ++i;  // an escaped character, the quote included
      continue;
    }
    const int unit = hex4(text, i + 2);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const bool paired = i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
                          hex4(text, i + 8) >= 0xDC00 && hex4(text, i + 8) <= 0xDFFF;
      if (paired) {
        i += 11;
        continue;
      }
      lone_at(i);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      lone_at(i);
    }
    if (unit >= 0) i += 5;
  }
  return out;
}

}  // namespace

Result<Document> parse_document(std::string_view text, std::size_t max_depth, std::optional<SyntaxFault>* fault) {
  // Most texts hold no "\\u" at all: only those are looked through.
  std::optional<std::string> mended;
  if (text.find("\\u") != std::string_view::npos) mended = mend_lone_surrogates(text);
  if (mended) text = *mended;
  Document doc;
  Cursor cursor;
  Builder builder(doc, cursor, max_depth);
  CountingIterator first{text.data(), &cursor};
  CountingIterator last{text.data() + text.size(), &cursor};
  bool ok = false;
  try {
    ok = Json::sax_parse(first, last, &builder, Json::input_format_t::json, true, false);
  } catch (const nlohmann::detail::exception& e) {
    return fail(parse_error_code(e), shorten_parse_message(e.what()));
  } catch (const std::exception& e) {
    return fail(ErrorCode::Corrupt, shorten_parse_message(e.what()));
  }
  if (!ok && fault) *fault = builder.fault();
  if (!ok) return builder.error().message.empty() ? fail(ErrorCode::Corrupt, "invalid JSON") : std::unexpected(builder.error());
  return doc;
}

Result<Json> parse(std::string_view text, std::size_t max_depth) {
  auto doc = parse_document(text, max_depth);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return std::move(doc->value);
}

Value Value::child(std::size_t i) const {
  const Json* c = nullptr;
  if (v_->is_array()) {
    c = &(*v_)[i];
  } else {
    const auto& members = static_cast<const Json::object_t::Container&>(v_->get_ref<const Json::object_t&>());
    c = &members[i].second;
  }
  const PosNode* p = pos_ && i < pos_->children.size() ? &pos_->children[i] : nullptr;
  return Value(*c, p);
}

std::string Value::where() const {
  if (!pos_ || pos_->line == 0) return "";
  return " at line " + std::to_string(pos_->line) + " column " + std::to_string(pos_->column);
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + number_text(v) + "`";
    case Json::value_t::number_float: return "floating point `" + number_text(v) + "`";
    case Json::value_t::string: {
      const auto& str = v.get_ref<const std::string&>();
      const std::string cut = excerpt(str);
      if (cut.size() == str.size()) return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
      const std::string head = cut.substr(0, cut.size() - std::string_view("…").size());
      return "string " + Json(head).dump(-1, ' ', false, Json::error_handler_t::replace) + "…";
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

std::string excerpt(std::string_view s) { return excerpt_chars(s, kExcerptChars); }

namespace {
// Every `quoted` part of a message (a key, a variant name) cut to an excerpt.
std::string shorten_quoted(std::string_view message) {
  std::string out;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find('`', at);
    const std::size_t close = open == std::string_view::npos ? open : message.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.append(message.substr(at, open + 1 - at));
    out += excerpt(message.substr(open + 1, close - open - 1));
    out += '`';
    at = close + 1;
  }
  out.append(message.substr(std::min(at, message.size())));
  // A stray backtick in the quoted text can defeat the pairing: cap the whole.
  return excerpt_chars(out, 4 * kExcerptChars);
}
}  // namespace

void throw_error(const Value& v, std::string_view message) {
  throw DecodeError(shorten_quoted(message) + v.where());
}

void throw_invalid_type(const Value& v, std::string_view expected) {
  throw_error(v, "invalid type: " + describe(v.json()) + ", expected " + std::string(expected));
}

void throw_invalid_value(const Value& v, std::string_view expected) {
  throw_error(v, "invalid value: " + describe(v.json()) + ", expected " + std::string(expected));
}

Fields::Fields(const Value& v, std::string_view record, std::initializer_list<std::string_view> names,
               std::size_t min_elements)
    : whole_(v), names_(names) {
  const std::string expected = "struct " + std::string(record);
  if (v->is_array()) {
    array_form_ = true;
    if (v->size() > names_.size() || v->size() < std::min(min_elements, names_.size())) {
      throw_error(v, "invalid length " + std::to_string(v->size()) + ", expected " + expected + " with " +
                         std::to_string(names_.size()) + " elements");
    }
    return;
  }
  if (!v->is_object()) throw_invalid_type(v, expected);
  // A known key given twice is an error; unknown keys are ignored.
  const auto& members = static_cast<const Json::object_t::Container&>(v->get_ref<const Json::object_t&>());
  for (std::size_t i = 0; i < members.size(); ++i) {
    bool known = false;
    for (auto n : names_) known = known || n == members[i].first;
    if (!known) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (members[j].first == members[i].first) {
        throw_error(v.child(i), "duplicate field `" + members[i].first + "`");
      }
    }
  }
}

std::optional<Value> Fields::find(std::string_view key) const {
  if (array_form_) {
    for (std::size_t i = 0; i < names_.size() && i < whole_->size(); ++i) {
      if (names_[i] == key) return whole_.child(i);
    }
    return std::nullopt;
  }
  const auto& members = static_cast<const Json::object_t::Container&>(whole_->get_ref<const Json::object_t&>());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].first == key) return whole_.child(i);
  }
  return std::nullopt;
}

std::string Codec<std::string>::read(const Value& v) {
  if (!v->is_string()) throw_invalid_type(v, "a string");
  return v->get<std::string>();
}

bool Codec<bool>::read(const Value& v) {
  if (!v->is_boolean()) throw_invalid_type(v, "a boolean");
  return v->get<bool>();
}

double Codec<double>::read(const Value& v) {
  if (!v->is_number()) throw_invalid_type(v, "f64");
  return v->get<double>();
}

float Codec<float>::read(const Value& v) {
  if (!v->is_number()) throw_invalid_type(v, "f32");
  const double d = v->get<double>();
  // Refuse what would round to infinity: 2^128 - 2^103 is the midpoint between the
  // largest float and the next power of two. Anything below rounds to a finite float,
  // so the largest float written in its shortest form ("3.4028235e+38") reads back.
  constexpr double kFloatOverflow = 0x1.fffffep127 + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kFloatOverflow) {
    throw_invalid_value(v, "a finite f32");
  }
  return static_cast<float>(d);
}

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name) {
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > max) throw_invalid_value(v, type_name);
    return n;
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();  // "-0" reads as a signed zero
    if (n < 0 || static_cast<std::uint64_t>(n) > max) throw_invalid_value(v, type_name);
    return static_cast<std::uint64_t>(n);
  }
  throw_invalid_type(v, type_name);
}

std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view type_name) {
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) throw_invalid_value(v, type_name);
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < min || n > max) throw_invalid_value(v, type_name);
    return n;
  }
  throw_invalid_type(v, type_name);
}

bool has_non_finite(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_float: return !std::isfinite(v.get<double>());
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& c : v) {
        if (has_non_finite(c)) return true;
      }
      return false;
    default: return false;
  }
}

namespace {
Result<std::string> dump_strict(const Json& v, int indent) {
  if (has_non_finite(v)) return fail(ErrorCode::InvalidArgument, "non-finite number cannot be written as JSON");
  try {
    return v.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return fail(ErrorCode::InvalidArgument, e.what());
  }
}
}  // namespace

Result<std::string> dump_pretty(const Json& v) { return dump_strict(v, 2); }

namespace {
// Mark the binary values that carry JSON text (no other binary value is ever made):
// all text, or `kRawJsonRoom` bytes of room and then the text.
constexpr std::uint64_t kRawJsonSubtype = 0x7e50;
constexpr std::uint64_t kRawJsonRoomSubtype = 0x7e51;

bool contains_raw(const Json& v) {
  if (is_raw_json(v)) return true;
  if (!v.is_structured()) return false;
  for (const auto& c : v) {
    if (contains_raw(c)) return true;
  }
  return false;
}

void write_tree(TextWriter& w, const Json& v) {
  if (is_raw_json(v)) {
    w.raw(raw_json_text(v));
  } else if (v.is_object()) {
    w.begin_object();
    for (const auto& [k, c] : v.items()) {
      w.key(k);
      write_tree(w, c);
    }
    w.end_object();
  } else if (v.is_array()) {
    w.begin_array();
    for (const auto& c : v) write_tree(w, c);
    w.end_array();
  } else {
    w.value(v);
  }
}
}  // namespace

Json raw_json(std::string_view compact_text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(compact_text.data());
  Json::binary_t::container_type bytes(data, data + compact_text.size());
  return Json::binary(std::move(bytes), kRawJsonSubtype);
}

Json raw_json(Json::binary_t::container_type&& compact_bytes) {
  return Json::binary(std::move(compact_bytes), kRawJsonSubtype);
}

Json raw_json_with_room(Json::binary_t::container_type&& room_and_bytes) {
  if (room_and_bytes.size() < kRawJsonRoom) throw std::invalid_argument("raw JSON bytes shorter than their room");
  return Json::binary(std::move(room_and_bytes), kRawJsonRoomSubtype);
}

bool is_raw_json(const Json& v) {
  if (!v.is_binary() || !v.get_binary().has_subtype()) return false;
  const auto subtype = v.get_binary().subtype();
  return subtype == kRawJsonSubtype || subtype == kRawJsonRoomSubtype;
}

std::size_t raw_json_room(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kRawJsonRoomSubtype
             ? kRawJsonRoom
             : 0;
}

std::string_view raw_json_text(const Json& v) {
  if (!is_raw_json(v)) return {};
  const auto& bytes = v.get_binary();
  const std::size_t room = std::min(raw_json_room(v), bytes.size());
  return {reinterpret_cast<const char*>(bytes.data()) + room, bytes.size() - room};
}

void expand_raw(Json& v) {
  if (is_raw_json(v)) {
    auto tree = parse(raw_json_text(v));
    v = tree ? std::move(*tree) : Json(nullptr);
    return;
  }
  if (v.is_structured()) {
    for (auto& c : v) expand_raw(c);
  }
}

std::string dump_compact(const Json& v) {
  if (is_raw_json(v)) return std::string(raw_json_text(v));
  if (!contains_raw(v)) return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  TextWriter w(out, false);
  write_tree(w, v);
  return out;
}

double f32_value(float f) {
  if (!std::isfinite(f)) return static_cast<double>(f);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  return d;
}

std::string format_double(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEin") == std::string::npos) s += ".0";
  return s;
}

namespace {
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Whether any byte of `w` is zero (exact for the word as a whole).
constexpr std::uint64_t zero_byte(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
}  // namespace

QuotedForm quoted_form(std::string_view s) {
  std::uint64_t special = 0;
  std::uint64_t high = 0;
  const auto check = [&](std::uint64_t w) {
    // A byte below 0x20 (borrows start only at such a byte), a quote or a backslash.
    special |= ((w - 0x20 * kOnes) & ~w & kHighs) | zero_byte(w ^ ('"' * kOnes)) | zero_byte(w ^ ('\\' * kOnes));
    high |= w & kHighs;
  };
  std::uint64_t w;
  if (s.size() >= 8) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::memcpy(&w, s.data() + i, 8);
      check(w);
    }
    // The last bytes as one word ending with the text (overlapping bytes checked twice).
    if (i < s.size()) {
      std::memcpy(&w, s.data() + s.size() - 8, 8);
      check(w);
    }
  } else {
    for (const char c : s) {
      const auto b = static_cast<unsigned char>(c);
      special |= b < 0x20 || b == '"' || b == '\\';
      high |= b & 0x80;
    }
  }
  if (special) return QuotedForm::Escaped;
  return high ? QuotedForm::AsItStandsIfUtf8 : QuotedForm::AsItStands;
}

bool quotes_as_it_stands(std::string_view s) {
  const auto form = quoted_form(s);
  return form == QuotedForm::AsItStands ||
         (form == QuotedForm::AsItStandsIfUtf8 && simdjson::validate_utf8(s.data(), s.size()));
}

void append_quoted(std::string& out, std::string_view s, bool strict) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t mark = out.size();
  out.push_back('"');
  // Most strings need no escape: copied whole.
  if (quotes_as_it_stands(s)) {
    out.append(s);
    out.push_back('"');
    return;
  }
  // Bytes that need no escape are copied in runs; UTF-8 sequences are checked whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A run of bytes above 0x7F holds whole sequences exactly when it is valid UTF-8.
      std::size_t end = i + 1;
      while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
      const bool valid = simdjson::validate_utf8(s.data() + i, end - i);
      i = end;
      if (!valid) {
        // Rare: let the tree writer say what is wrong (strict) or replace it.
        out.resize(mark);
        out += Json(std::string(s)).dump(-1, ' ', false,
                                         strict ? Json::error_handler_t::strict : Json::error_handler_t::replace);
        return;
      }
      continue;
    }
    out.append(s.data() + run, i - run);
    ++i;
    run = i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void append_f32(std::string& out, float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t exponent = (bits >> 23) & 0xFF;
  // Magnitudes in [2^8, 2^25): the float's own shortest digits, laid out as the tree
  // writer lays out a double's, are the writer's text for `f32_value(f)` (compared
  // for every such float; not so for all others, where the double's shortest digits
  // are at times not the float's).
  constexpr std::uint32_t kFrom = 127 + 8, kTo = 127 + 25;
  if (exponent < kFrom || exponent >= kTo) {
    append_double(out, f32_value(f));
    return;
  }
  char sci[32];
  const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(f), std::chars_format::scientific);
  char buf[48];
  char* const digits = buf + 1;  // room for the sign
  int count = 0;
  const char* at = sci;
  for (; at < written.ptr && *at != 'e'; ++at) {
    if (*at != '.') digits[count++] = *at;
  }
  // "e+02" to "e+07" here.
  const int ten_power = at + 3 < written.ptr ? (at[2] - '0') * 10 + (at[3] - '0') : 0;
  char* const end = nlohmann::detail::dtoa_impl::format_buffer(digits, count, ten_power - (count - 1), -4,
                                                              std::numeric_limits<double>::digits10);
  char* const start = (bits >> 31) ? (buf[0] = '-', buf) : digits;
  out.append(start, end);
}

void append_double(std::string& out, double d) {
  // The tree writer's own shortest form, so both writers agree byte for byte.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, end);
}

void TextWriter::newline_indent() {
  static constexpr std::string_view kSpaces = "\n                                                                ";
  std::size_t n = 2 * counts_.size() + 1;
  if (n <= kSpaces.size()) {
    out_.append(kSpaces.data(), n);
    return;
  }
  out_.push_back('\n');
  out_.append(n - 1, ' ');
}

void TextWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (pretty_) newline_indent();
}

void TextWriter::key(std::string_view k) {
  element();
  append_quoted(out_, k, pretty_);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::open(char c) {
  element();
  out_.push_back(c);
  counts_.push_back(0);
}

void TextWriter::close(char c) {
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (pretty_ && !empty) newline_indent();
  out_.push_back(c);
}

void TextWriter::number(double d) {
  element();
  if (!std::isfinite(d)) {
    if (pretty_) throw std::runtime_error("non-finite number cannot be written as JSON");
    out_ += "null";
    return;
  }
  append_double(out_, d);
}

void TextWriter::unsigned_number(std::uint64_t n) {
  element();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void TextWriter::signed_number(std::int64_t n) {
  element();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void TextWriter::value(const Json& v) {
  if (pretty_) {
    // Indent the tree's own pretty text to this depth.
    auto text = dump_pretty(v);
    if (!text) throw std::runtime_error(text.error().text());
    element();
    const std::string pad(2 * counts_.size(), ' ');
    for (char ch : *text) {
      out_.push_back(ch);
      if (ch == '\n') out_ += pad;
    }
    return;
  }
  raw(dump_compact(v));
}

}  // namespace tesselog::json
