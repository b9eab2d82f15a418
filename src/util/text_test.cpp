#include "util/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesselog::text {
namespace {

TEST(Text, TrimAndBlankUseUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 a b\t\n\u00a0"), "a b");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \u2003"), "  x");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u3000\u2028\r\n"));
  EXPECT_FALSE(is_blank(" \u200b "));  // zero-width space is not White_Space
  EXPECT_EQ(trim("\xff "), "\xff");    // invalid bytes are content, not space
}

TEST(Text, CutAndCountByCodePoint) {
  EXPECT_EQ(cut_chars("周报Q3复盘", 3), "周报Q");
  EXPECT_EQ(cut_chars("ab", 10), "ab");
  EXPECT_EQ(char_count("周报Q3"), 4u);
  EXPECT_TRUE(is_char_boundary("周", 0));
  EXPECT_FALSE(is_char_boundary("周", 1));
  EXPECT_TRUE(is_char_boundary("周", 3));
}

TEST(Text, Utf8ValidationAndLossyConversion) {
  EXPECT_TRUE(is_valid_utf8("中文 ok"));
  for (std::string_view bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\uFFFDz");
}

std::string fmt_byte(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {' ', kHex[b >> 4], kHex[b & 15]};
}

// One U+FFFD for each maximal ill-formed subpart: the bytes that could still begin a
// well-formed sequence count as one, a byte that can begin none counts alone.
TEST(Text, LossyUtf8MarksEachIllFormedSubpartOnce) {
  const std::string_view R = "\uFFFD";
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"a\xe4\xb8", "a" + std::string(R)},                      // 3-byte sequence cut after two
      {"d\xf0\x9f\x98", "d" + std::string(R)},                  // 4-byte sequence cut after three
      {"\xc3", std::string(R)},                                  // 2-byte sequence cut after one
      {"\xe4\xb8z", std::string(R) + "z"},                      // cut short before ASCII
      {"\xf0\x9f\x98\xe4\xb8\xad", std::string(R) + "中"},     // cut short before a whole character
      {"\xc0\xaf", std::string(R) + std::string(R)},            // overlong: C0 begins nothing
      {"\xe0\x80\xaf", std::string(R) + std::string(R) + std::string(R)},  // overlong: E0 needs A0..BF
      {"\xf0\x80\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},
      {"\xed\xa0\x80", std::string(R) + std::string(R) + std::string(R)},  // a surrogate: ED needs 80..9F
      {"\xf4\x90\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},  // past U+10FFFF
      {"\xf5\x80\x80\x80", std::string(R) + std::string(R) + std::string(R) + std::string(R)},  // above F4
      {"\xff\xfe", std::string(R) + std::string(R)},
      {"\x80\xbf", std::string(R) + std::string(R)},            // lone continuation bytes
      {"\xf4\x8f\xbf", std::string(R)},                        // U+10FFFF cut short
      // The standard's own example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"a\xf1\x80\x80\xe1\x80\xc2" "b\x80" "c\x80\xbf" "d",
       "a" + std::string(R) + std::string(R) + std::string(R) + "b" + std::string(R) + "c" + std::string(R) +
           std::string(R) + "d"},
      {"中文 ok", "中文 ok"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (unsigned char b : c.in) bytes += fmt_byte(b);
    EXPECT_EQ(lossy_utf8(c.in), c.out) << bytes;
  }
}

TEST(Text, SplitLinesLikeMarkdownReaders) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (V{"a"}));
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("x\r"), (V{"x\r"}));  // a lone "\r" at the end is text
  // A leading byte-order mark is no part of the first line; one further on is text.
  EXPECT_EQ(split_lines("\xEF\xBB\xBF# t\r\n\xEF\xBB\xBFx"), (V{"# t", "\xEF\xBB\xBFx"}));
  EXPECT_EQ(split_lines("\xEF\xBB\xBF"), V{});
}

TEST(Text, SplitWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  a\u3000b\t\n c  "), (V{"a", "b", "c"}));
  EXPECT_EQ(split_white_space(" \u3000 "), V{});
  EXPECT_EQ(split_white_space("动1"), (V{"动1"}));
}

TEST(Text, JoinPutsTheSeparatorBetweenItemsOnly) {
  using V = std::vector<std::string>;
  EXPECT_EQ(join(V{}, "、"), "");
  EXPECT_EQ(join(V{"甲"}, "、"), "甲");
  EXPECT_EQ(join(V{"甲", "", "乙"}, "\n"), "甲\n\n乙");
}

// Faults are found at their index wherever they sit in or after runs of ASCII.
TEST(Utf8Fault, FindsTheFirstFaultPastAsciiRuns) {
  EXPECT_EQ(utf8_fault(""), std::nullopt);
  EXPECT_EQ(utf8_fault("abcdefghijklmnopq写作é😀"), std::nullopt);
  for (std::size_t at : {0u, 1u, 7u, 8u, 9u, 16u, 23u}) {
    for (std::string bad : {"\xff", "\xe5\x86", "\xc0\xaf", "\xed\xa0\x80"}) {
      const std::string s = std::string(at, 'a') + bad + "tail-of-ascii";
      EXPECT_EQ(utf8_fault(s), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at)) << at;
      const std::string t = std::string(at, 'a') + "写" + bad;
      EXPECT_EQ(utf8_fault(t), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at + 3)) << at;
    }
  }
}

// The quick check of whole texts and the byte-wise decoder agree on every edge of
// the encoding, at every offset of a text long enough to take the quick check's
// wide path.
TEST(Utf8Fault, QuickCheckAgreesWithTheDecoder) {
  const auto decoder_fault = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      if (!next_code_point(s, i)) return true;
    }
    return false;
  };
  const std::vector<std::string> pieces = {
      "\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",                      // the edges of each length
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // stray, overlong
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFE", "\xFF",  // surrogates, too high
      "\xE4\xB8", "\xF0\x9F\x98", "\xC3", std::string(1, '\0')};                          // cut short, NUL
  for (const auto& piece : pieces) {
    for (std::size_t at : {0u, 15u, 31u, 63u, 64u, 100u}) {
      for (const std::string& filler : {std::string("a"), std::string("写")}) {
        std::string s;
        while (s.size() < at) s += filler;
        s += piece;
        for (int k = 0; k < 40; ++k) s += filler;
        EXPECT_EQ(utf8_fault(s).has_value(), decoder_fault(s)) << at << " " << s.size();
        s.resize(s.size() - 40 * filler.size());  // the piece last
        EXPECT_EQ(utf8_fault(s).has_value(), decoder_fault(s)) << at << " at end";
      }
    }
  }
}

// The readers' definitions, one code point at a time from the start (an undecodable
// byte is one step and content): what the byte-level shortcuts must agree with.
struct Step {
  std::size_t at, end;
  bool blank;
};
std::vector<Step> steps_of(std::string_view s) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const auto c = next_code_point(s, i);
    steps.push_back({at, i, c && is_white_space(*c)});
  }
  return steps;
}
std::string_view reference_trim_start(std::string_view s) {
  for (const auto& st : steps_of(s)) {
    if (!st.blank) return s.substr(st.at);
  }
  return s.substr(s.size());
}
std::string_view reference_trim_end(std::string_view s) {
  std::size_t end = 0;
  for (const auto& st : steps_of(s)) {
    if (!st.blank) end = st.end;
  }
  return s.substr(0, end);
}
std::vector<std::string_view> reference_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (const auto& st : steps_of(s)) {
    if (st.blank && start != std::string_view::npos) {
      words.push_back(s.substr(start, st.at - start));
      start = std::string_view::npos;
    } else if (!st.blank && start == std::string_view::npos) {
      start = st.at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

// Every text of up to three pieces: ASCII and non-ASCII White_Space, full-width and
// other multi-byte characters (some whose bytes look like White_Space's), and bytes
// that are no UTF-8 (stray continuations, cut sequences, overlong forms, surrogates).
TEST(TextShortcuts, AgreeWithCodePointReaders) {
  const std::vector<std::string> pieces = {
      "", "a", " ", "\t", "\r", "\v\f", "\u0085", "\u00a0", "\u1680", "\u2000", "\u200a", "\u2028",
      "\u202f", "\u205f", "\u3000", "\u200b", "动1", "　x", "Ｘ", "é", "\u00a7", "\u2010", "\u3001", "😀",
      "\x80", "\xbf\x80", "\xc2", "\xe3\x80", "\xe2\x80", "\xe1\x9a", "\xff", "\xc0\x80", "\xed\xa0\x80",
      "\xf0\x90\x80", "\xf5\x80\x80\x80", "\xe3\xe3\x80\x80",
  };
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      for (const auto& c : pieces) {
        const std::string s = a + b + c;
        ASSERT_EQ(trim_start(s), reference_trim_start(s)) << ::testing::PrintToString(s);
        ASSERT_EQ(trim_end(s), reference_trim_end(s)) << ::testing::PrintToString(s);
        ASSERT_EQ(trim(s), reference_trim_end(reference_trim_start(s))) << ::testing::PrintToString(s);
        ASSERT_EQ(is_blank(s), reference_trim_start(s).empty()) << ::testing::PrintToString(s);
        ASSERT_EQ(split_white_space(s), reference_words(s)) << ::testing::PrintToString(s);
        std::vector<std::string_view> words{"stale"};
        split_white_space(s, words);
        ASSERT_EQ(words, reference_words(s)) << ::testing::PrintToString(s);
        // The whole-text check and the fault finder say the same.
        bool valid = true;
        for (std::size_t i = 0; i < s.size() && valid;) valid = next_code_point(s, i).has_value();
        ASSERT_EQ(is_valid_utf8(s), valid) << ::testing::PrintToString(s);
      }
    }
  }
}

}  // namespace
}  // namespace tesselog::text
