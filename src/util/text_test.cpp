#include "util/text.h"

#include <gtest/gtest.h>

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

TEST(Text, SplitLinesLikeMarkdownReaders) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (V{"a"}));
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("x\r"), (V{"x\r"}));  // a lone "\r" at the end is text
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

}  // namespace
}  // namespace tesselog::text
