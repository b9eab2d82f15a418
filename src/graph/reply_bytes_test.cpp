#include "graph/reply_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace tesselog::graph
