#include "util/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tesselog::json {
namespace {

struct Point {
  std::string name;
  std::uint8_t level = 0;
  std::optional<std::string> note;
  float x = 0;
};

// A record whose trailing values have defaults: the array form may leave them out,
// and a present value must be valid (null is not "missing" for a defaulted field).
struct Span {
  std::string id;
  float weight = 1.0f;
  bool on = false;
};

}  // namespace

template <>
struct Codec<Point> {
  static Point read(const Value& v) {
    Fields f(v, "Point", {"name", "level", "note", "x"});
    return Point{f.req<std::string>("name"), f.req<std::uint8_t>("level"), f.opt<std::string>("note"),
                 f.get_or<float>("x", 1.5f)};
  }
};

template <>
struct Codec<Span> {
  static Span read(const Value& v) {
    Fields f(v, "Span", {"id", "weight", "on"}, 1);
    return Span{f.req<std::string>("id"), f.defaulted<float>("weight", 1.0f), f.defaulted<bool>("on", false)};
  }
};

namespace {

TEST(JsonParse, RefusesMalformedTextWithPosition) {
  struct Case {
    const char* text;
    const char* fragment;
    ErrorCode code;
  } cases[] = {
      {"{\"a\":1} x", "line 1, column 9", ErrorCode::Corrupt},
      {"{\n  \"a\": tru\n}", "line 3", ErrorCode::Corrupt},
      {"", "unexpected end of input", ErrorCode::Corrupt},
      // Only a number too large for a double is out of range, wherever it sits.
      {"[1e400]", "number overflow", ErrorCode::OutOfRange},
      {"{\"a\":[-1e400]}", "number overflow", ErrorCode::OutOfRange},
      {"[1e400", "number overflow", ErrorCode::OutOfRange},
      {"[1e4,]", "syntax error", ErrorCode::Corrupt},
      {"[18446744073709551616]", "", ErrorCode::Unknown},  // held as a double: no error
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    if (c.code == ErrorCode::Unknown) {
      EXPECT_TRUE(r) << c.text;
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << r.error();
    EXPECT_EQ(error_code_name(r.error().code), error_code_name(c.code)) << c.text;
  }
}

// Half of a UTF-16 pair (a string cut in the middle of an emoji by JavaScript) is
// read as U+FFFD; whole pairs and escaped backslashes are read as written.
TEST(JsonParse, LoneSurrogateEscapesReadAsReplacementCharacter) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {R"(["ab\ud83d"])", "ab\xEF\xBF\xBD"},
      {R"(["\ude00x"])", "\xEF\xBF\xBDx"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\\ud83d"])", "\\ud83d"},
      {R"({"k\uD83D":"\uD83D"})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    if (c.value) {
      EXPECT_EQ((*r)[0].get<std::string>(), c.value) << c.text;
    } else {
      EXPECT_EQ(r->dump(), "{\"k\xEF\xBF\xBD\":\"\xEF\xBF\xBD\"}");
    }
  }
  // Positions in messages stay right after a mended escape.
  auto bad = parse("[\"\\ud83d\", x]");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("column 12"), std::string::npos) << bad.error();
}

TEST(JsonParse, DepthLimit) {
  EXPECT_TRUE(parse(std::string(100, '[') + std::string(100, ']')));
  auto deep = parse(std::string(200, '[') + std::string(200, ']'));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
  EXPECT_TRUE(deep.error().is(ErrorCode::Corrupt));
}

TEST(JsonParse, KeepsDuplicateKeysForReaders) {
  auto doc = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->size(), 2u);
}

TEST(Fields, ObjectAndArrayForms) {
  auto a = decode_text<Point>(R"({"x": 2, "level": 3, "name": "p", "other": [1]})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->name, "p");
  EXPECT_EQ(a->level, 3);
  EXPECT_FALSE(a->note);
  EXPECT_EQ(a->x, 2.0f);

  auto b = decode_text<Point>(R"(["p", 4, null, null])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->level, 4);
  EXPECT_EQ(b->x, 1.5f);  // null optional takes its default
}

TEST(Fields, ErrorsNameWhatWasFoundAndExpected) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"name":"p"})", "missing field `level` at line 1 column 12"},
      {R"({"name":"p","level":1,"name":"q"})", "duplicate field `name` at line 1 column 32"},
      {R"({"name":5,"level":1})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name":"p","level":256})", "invalid value: integer `256`, expected u8 at line 1 column 24"},
      {R"({"name":"p","level":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 23"},
      {R"({"name":"p","level":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 24"},
      {R"({"name":"p","level":1e2})", "invalid type: floating point `100.0`, expected u8 at line 1 column 24"},
      {R"({"name":"p","level":1,"x":1e39})", "invalid value: floating point `1e+39`, expected a finite f32"},
      {R"(["p", 1, null])", "invalid length 3, expected struct Point with 4 elements"},
      {R"("p")", "invalid type: string \"p\", expected struct Point"},
  };
  for (const auto& c : cases) {
    auto r = decode_text<Point>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message.substr(0, std::string(c.error).size()), c.error) << c.text;
  }
}

// A damaged file's content is quoted by at most about a hundred characters, however
// large the damaged part: an unclosed string, a huge value of the wrong kind, a huge
// duplicate key (with stray backticks), a long token.
TEST(Fields, MessagesQuoteDamagedContentBriefly) {
  const std::string big(2'000'000, 'a');
  const std::string cut = std::string(kExcerptChars, 'a') + "…";
  struct Case {
    std::string text;
    std::string expected;  // the message, or its start
  } cases[] = {
      {R"({"name":")" + big,
       "parse error at line 1, column 2000010: syntax error while parsing value - invalid string: missing closing "
       "quote; last read: '\"" + std::string(kExcerptChars - 1, 'a') + "…'"},
      {R"({"name":5,"level":")" + big + R"("})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name":")" + big + R"(","level":")" + big + R"("})",
       "invalid type: string \"" + std::string(kExcerptChars, 'a') + "\"…, expected u8 at line 1 column 4000021"},
      {"[" + std::string(500'000, '1') + "]", "number overflow parsing '" + std::string(kExcerptChars, '1') + "…'"},
      {"[1." + std::string(500'000, '1') + "e]",
       "parse error at line 1, column 500005: syntax error while parsing value - invalid number; expected '+', '-', "
       "or digit after exponent; last read: '1." + std::string(kExcerptChars - 2, '1') + "…'"},
  };
  for (const auto& c : cases) {
    auto r = decode_text<Point>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.substr(0, c.expected.size()), c.expected);
    EXPECT_LT(r.error().message.size(), 700u) << r.error().message.substr(0, 300);
  }
  // A reader's own message quoting file content (an unknown variant name, a key),
  // stray backticks included.
  const Json one(1);
  try {
    throw_error(Value(one, nullptr), "unknown variant `" + big + "`, expected `x`");
  } catch (const DecodeError& e) {
    EXPECT_EQ(std::string(e.what()), "unknown variant `" + cut + "`, expected `x`");
  }
  try {
    throw_error(Value(one, nullptr), "duplicate field `a`" + big + "`");
  } catch (const DecodeError& e) {
    EXPECT_LT(std::string(e.what()).size(), 700u);
  }
  EXPECT_EQ(excerpt(big), cut);
  EXPECT_EQ(excerpt("短"), "短");
  EXPECT_EQ(excerpt(std::string(150, 'x') + "\xff"), std::string(kExcerptChars, 'x') + "…");
  // Cut by characters, never inside one.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "字";
  std::string wide_cut;
  for (std::size_t i = 0; i < kExcerptChars; ++i) wide_cut += "字";
  EXPECT_EQ(excerpt(wide), wide_cut + "…");
}

TEST(Fields, ShortArraysAndDefaultedFields) {
  auto read = [](std::string_view text) {
    return decode_text<Span>(text);
  };
  auto a = read(R"(["s"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->weight, 1.0f);
  auto b = read(R"(["s", 2.5])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->weight, 2.5f);
  EXPECT_FALSE(b->on);
  EXPECT_TRUE(read("[]").error().message.starts_with("invalid length 0, expected struct Span with 3 elements"));
  EXPECT_FALSE(read(R"(["s", 1, true, 4])"));
  EXPECT_FALSE(read(R"({"id":"s","weight":null})"));
  EXPECT_TRUE(read(R"({"id":"s"})"));
}

TEST(Fields, UnknownDuplicateKeysAreIgnored) {
  EXPECT_TRUE(decode_text<Point>(R"({"name":"p","level":1,"z":1,"z":2})"));
}

TEST(Codec, FloatRangeRoundTripsTheLargestFloat) {
  const float max = std::numeric_limits<float>::max();
  const std::string written = dump_compact(Json(f32_value(max)));
  EXPECT_EQ(written, "3.4028235e+38");
  EXPECT_EQ(*decode_text<float>(written), max);
  EXPECT_EQ(*decode_text<float>("-3.4028235e+38"), -max);
  EXPECT_FALSE(decode_text<float>("3.4028236e+38"));  // rounds to infinity
  EXPECT_FALSE(decode_text<float>("1e39"));
}

// A float's text written straight from the float is the text of its double
// (`f32_value`) byte for byte: across the whole range at a stride, densely where the
// float's own digits are used, at that range's edges, and for values written often.
TEST(Codec, FloatTextIsTheTextOfItsDouble) {
  const auto same = [](float f) {
    std::string direct, through;
    append_f32(direct, f);
    append_double(through, f32_value(f));
    EXPECT_EQ(direct, through) << std::bit_cast<std::uint32_t>(f);
    return direct == through;
  };
  constexpr std::uint32_t kInfinity = 0x7f800000u;
  for (std::uint32_t bits = 0; bits < kInfinity; bits += 4099) {
    if (!same(std::bit_cast<float>(bits)) || !same(-std::bit_cast<float>(bits))) return;
  }
  const std::uint32_t from = std::bit_cast<std::uint32_t>(256.0f), to = std::bit_cast<std::uint32_t>(33554432.0f);
  for (std::uint32_t bits = from; bits < to; bits += 127) {
    if (!same(std::bit_cast<float>(bits))) return;
  }
  for (const std::uint32_t edge : {from, to}) {
    for (std::uint32_t bits = edge - 64; bits < edge + 64; ++bits) same(std::bit_cast<float>(bits));
  }
  for (const float f : {0.0f, -0.0f, 1.0f, 20.0f, 0.8f, 80.0f, 256.0f, 4566.997f, 11328.58f, 23058.727f, 1e15f,
                        1e-30f, 16777216.0f, 16777218.0f, 33554432.0f, 3.4028235e38f, 1e-45f}) {
    same(f);
    same(-f);
  }
  std::string text;
  append_f32(text, 11328.58f);
  EXPECT_EQ(text, "11328.58");
  text.clear();
  append_f32(text, -4096.0f);
  EXPECT_EQ(text, "-4096.0");
  text.clear();
  append_f32(text, 16777218.0f);
  EXPECT_EQ(text, "16777218.0");
}

TEST(Codec, SignedAndMapReaders) {
  EXPECT_EQ(*decode_text<std::int32_t>("-5"), -5);
  EXPECT_FALSE(decode_text<std::int32_t>("3000000000"));
  EXPECT_EQ(*decode_text<std::uint8_t>("-0"), 0);
  auto m = decode_text<std::map<std::string, int>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("b"), 3);  // the later duplicate wins in a map
  EXPECT_EQ(m->begin()->first, "a");
}

TEST(Writers, PrettyAndCompactForms) {
  Json v = Json::object();
  v["z"] = Json::array();
  v["a"] = {{"k", "中文"}, {"n", f32_value(0.8f)}, {"w", f32_value(80.0f)}};
  EXPECT_EQ(*dump_pretty(v), "{\n  \"z\": [],\n  \"a\": {\n    \"k\": \"中文\",\n    \"n\": 0.8,\n    \"w\": 80.0\n  }\n}");
  EXPECT_EQ(dump_compact(v), R"({"z":[],"a":{"k":"中文","n":0.8,"w":80.0}})");
  EXPECT_EQ(dump_compact(Json(static_cast<double>(0.8f))), "0.800000011920929");
}

TEST(Writers, RefuseNonFiniteAndInvalidUtf8) {
  EXPECT_FALSE(dump_pretty(Json{{"x", std::nan("")}}));
  EXPECT_FALSE(dump_pretty(Json{{"x", INFINITY}}));
  EXPECT_FALSE(dump_pretty(Json{{"x", std::string("\xff")}}));
  EXPECT_EQ(dump_compact(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(Writers, FormatDouble) {
  EXPECT_EQ(format_double(80), "80.0");
  EXPECT_EQ(format_double(0.2), "0.2");
  EXPECT_EQ(format_double(-3), "-3.0");
}

}  // namespace
}  // namespace tesselog::json

namespace tesselog::json {
namespace {

// An answer written as text travels inside a tree: written as it is wherever it
// sits, and read back as the same tree for code that inspects it.
TEST(JsonRaw, WrittenAsItIsAndExpandedBack) {
  const std::string text = R"([1,{"b":"é\n","c":0.8}])";
  Json reply{{"ok", true}, {"value", raw_json(text)}, {"n", 0.1}};
  EXPECT_EQ(dump_compact(raw_json(text)), text);
  EXPECT_EQ(dump_compact(reply), std::string(R"({"ok":true,"value":)") + text + R"(,"n":0.1})");
  expand_raw(reply);
  EXPECT_EQ(reply["value"], *parse(text));
  EXPECT_EQ(dump_compact(reply), std::string(R"({"ok":true,"value":)") + text + R"(,"n":0.1})");
  EXPECT_FALSE(is_raw_json(Json::binary({1, 2})));
  EXPECT_EQ(raw_json_text(Json::binary({1, 2})), "");
}

// A raw value whose bytes begin with room (filled here with text that must never
// show) is read as the same value made without it, wherever it is read.
TEST(JsonRaw, RoomInFrontIsNotText) {
  const auto with_room = [](std::string_view text) {
    const std::string all = std::string(kRawJsonRoom, '[') + std::string(text);
    return raw_json_with_room(Json::binary_t::container_type(all.begin(), all.end()));
  };
  for (const std::string text : {R"([1,{"b":"é\n","c":0.8}])", "null", "\"\"", ""}) {
    SCOPED_TRACE(text);
    const Json roomy = with_room(text);
    const Json plain = raw_json(text);
    EXPECT_TRUE(is_raw_json(roomy));
    EXPECT_EQ(raw_json_room(roomy), kRawJsonRoom);
    EXPECT_EQ(raw_json_room(plain), 0u);
    EXPECT_EQ(raw_json_text(roomy), text);
    EXPECT_EQ(raw_json_text(plain), text);
    EXPECT_EQ(dump_compact(roomy), dump_compact(plain));
    // Inside a tree (written piece by piece), and after a copy.
    Json in_tree{{"value", roomy}, {"list", Json::array({Json(roomy), 1})}};
    Json plain_tree{{"value", plain}, {"list", Json::array({plain, 1})}};
    EXPECT_EQ(dump_compact(in_tree), dump_compact(plain_tree));
    expand_raw(in_tree);
    expand_raw(plain_tree);
    EXPECT_EQ(in_tree, plain_tree);
    Json expanded = roomy;
    expand_raw(expanded);
    EXPECT_EQ(expanded, text.empty() ? Json(nullptr) : *parse(text));
  }
  EXPECT_THROW(raw_json_with_room(Json::binary_t::container_type(kRawJsonRoom - 1, ' ')), std::invalid_argument);
  EXPECT_EQ(raw_json_text(raw_json_with_room(Json::binary_t::container_type(kRawJsonRoom, ' '))), "");
}

}  // namespace
}  // namespace tesselog::json
