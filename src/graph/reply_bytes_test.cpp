#include "graph/reply_bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>
#include <limits>

#include "util/text.h"

namespace tesselog::graph {
namespace {

std::string written(ReplyBytes&& out) { return std::string(out.view()); }

// Strings copied whole (the fast road) and escaped by the writer (the fallback)
// come out alike: each special byte at every place in and around a machine word,
// non-ASCII text and text that is not UTF-8.
TEST(ReplyBytes, StringsAsTheWriterQuotesThem) {
  std::vector<std::string> texts = {"", "a", "t_主题048", "r_20250105_1430", "e_r_20250105_1430_t_主题048",
                                    "日本語のテキスト", "\x7f", "é", "a\xff" "b", "\xe4\xb8", "\xed\xa0\x80",
                                    std::string("a\0b", 3)};
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\0', ' ', '~'}) {
    for (std::size_t len = 1; len <= 18; ++len) {
      for (std::size_t at = 0; at < len; ++at) {
        std::string s(len, 'x');
        s[at] = special;
        texts.push_back(s);
      }
    }
  }
  for (std::size_t len = 1; len <= 18; ++len) texts.push_back(std::string(len - 1, 'y') + "\xc3\xa9");
  for (const auto& s : texts) {
    std::string expected;
    json::append_quoted(expected, s, false);
    ReplyBytes out(4);
    out.str(s);
    EXPECT_EQ(written(std::move(out)), expected) << s;
    if (text::is_valid_utf8(s)) {
      ReplyBytes valid(0);
      valid.str_utf8(s);
      EXPECT_EQ(written(std::move(valid)), expected) << s;
    }
  }
}

// Numbers as TextWriter writes them, a repeated float (remembered) included, and a
// reply that outgrows what was reserved.
TEST(ReplyBytes, NumbersAsTheWriterWritesThem) {
  const float floats[] = {0.0f, -0.0f, 1.0f, 1.0f, 0.8f, 0.8f, 80.0f, 1e15f, 1e16f, 1e-7f, 3799.4883f,
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                          NAN, NAN, INFINITY, 1.0f};
  std::string expected;
  json::TextWriter w(expected, false);
  ReplyBytes out(1);
  w.begin_array();
  out.ch('[');
  bool first = true;
  for (int round = 0; round < 3000; ++round) {
    for (const float f : floats) {
      if (!first) out.ch(',');
      first = false;
      w.number_f32(f);
      out.number_f32(f);
    }
    w.number(0.1 * round);
    out.ch(',');
    out.number(0.1 * round);
    w.unsigned_number(static_cast<std::uint64_t>(round) * 1000003u);
    out.ch(',');
    out.unsigned_number(static_cast<std::uint64_t>(round) * 1000003u);
  }
  w.end_array();
  out.ch(']');
  EXPECT_EQ(written(std::move(out)), expected);
}

// Many distinct floats (more than the remembered texts, so that they take each
// other's places), each written again later: every text is the writer's.
TEST(ReplyBytes, RememberedFloatsAreTheirOwnText) {
  std::vector<float> floats;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    floats.push_back(static_cast<float>(seed % 200000) / 64.0f - 1000.0f);
    floats.push_back(std::bit_cast<float>(seed));  // any bits: NaNs, infinities, denormals
  }
  std::string expected;
  json::TextWriter w(expected, false);
  ReplyBytes out(0);
  w.begin_array();
  out.ch('[');
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < floats.size(); ++i) {
      const float f = floats[round == 0 ? i : (i * 7919) % floats.size()];
      if (round + i > 0) out.ch(',');
      w.number_f32(f);
      out.number_f32(f);
    }
  }
  w.end_array();
  out.ch(']');
  EXPECT_EQ(written(std::move(out)), expected);
}

// The bytes taken begin with room for a reply's head; their text is what was
// written (none at all too), past any growth of the writer.
TEST(ReplyBytes, TakenTextBeginsAfterTheRoom) {
  for (const std::size_t expected : {std::size_t{0}, std::size_t{4}, std::size_t{200000}}) {
    for (const std::size_t pieces : {std::size_t{0}, std::size_t{1}, std::size_t{30000}}) {
      ReplyBytes out(expected);
      std::string text;
      for (std::size_t i = 0; i < pieces; ++i) {
        out.member(i == 0 ? R"({"id":)" : R"(,"id":)", "t_主题");
        text += std::string(i == 0 ? "{" : ",") + R"("id":"t_主题")";
      }
      EXPECT_EQ(out.view(), text);
      const json::Json taken = std::move(out).take();
      EXPECT_EQ(json::raw_json_room(taken), json::kRawJsonRoom);
      EXPECT_EQ(json::raw_json_text(taken), text) << expected << " " << pieces;
      EXPECT_EQ(json::dump_compact(taken), text);
    }
  }
}

}  // namespace
}  // namespace tesselog::graph
