// The shared readers of numbers, dates and names.
// Date-sensitive suites: RecordFileName
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/clock.h"
#include "util/digest.h"
#include "util/names.h"
#include "util/number.h"

namespace tesselog {
namespace {

TEST(NumberParse, WholeTextOrNothing) {
  const number::Options plus{.allow_plus = true};
  EXPECT_EQ(number::parse<std::uint32_t>("0"), 0u);
  EXPECT_EQ(number::parse<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(number::parse<std::int32_t>("-202"), -202);
  EXPECT_EQ(number::parse<std::uint8_t>("+7", plus), 7);
  for (const char* bad : {"", " 1", "1 ", "1x", "0x10", "-1", "+1", "4294967296", "١٢", "1.0"}) {
    EXPECT_FALSE(number::parse<std::uint32_t>(bad)) << bad;
  }
  for (const char* bad : {"+", "+-1", "++1", "-"}) EXPECT_FALSE(number::parse<std::int32_t>(bad, plus)) << bad;
  EXPECT_EQ(number::parse_at_most<std::uint32_t>("255", 255), 255u);
  EXPECT_FALSE(number::parse_at_most<std::uint32_t>("256", 255));
}

TEST(DateParse, StrictAndLenientForms) {
  using clock::Ymd;
  struct Case {
    const char* text;
    std::optional<Ymd> lenient;
    bool strict;
  } cases[] = {
      {"2024-02-29", Ymd{2024, 2, 29}, true},
      {"2023-02-29", Ymd{2023, 2, 29}, false},  // fields read, no such day
      {"2024-13-45", Ymd{2024, 13, 45}, false},
      {"+202-+5-+1", Ymd{202, 5, 1}, false},     // signs: the lenient form only
      {"-202-05-01", Ymd{-202, 5, 1}, false},
      {"2024-5-01x", std::nullopt, false},
      {"2024/05/01", std::nullopt, false},
      {"2024-05-1", std::nullopt, false},
      {"2024-05-01 ", std::nullopt, false},
      {"2024--5-01", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock::parse_ymd(c.text), c.lenient) << c.text;
    EXPECT_EQ(clock::parse_date(c.text).has_value(), c.strict) << c.text;
  }
  EXPECT_TRUE(clock::calendar_date(Ymd{-202, 5, 1}));
  EXPECT_FALSE(clock::calendar_date(Ymd{2024, 2, 300}));
}

TEST(SafeFileName, OneComponentThatStaysInItsFolder) {
  for (const char* ok : {"a.md", "2024-05-01-周报.md", "...", ". .", "a:b"}) EXPECT_TRUE(names::is_safe_file_name(ok)) << ok;
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("a\\b"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(names::is_safe_file_name(bad)) << bad;
  }
  EXPECT_FALSE(names::is_safe_file_name("a:b", ":"));
}

// Two readings of a record file name, each where its callers ask for it: the
// slug (goal lines, graph labels, boards, statistics) and the title a file
// without a title line gets (the record reader, the month list).
TEST(RecordFileName, SlugAndTitle) {
  struct Case {
    const char* name;
    std::optional<std::string> slug;
    std::string title;
  } cases[] = {
      {"2024-05-01-周报整理.md", "周报整理", "周报整理"},
      {"2024-05-01-x.md", "x", "x"},
      {"2024-05-01.md", std::nullopt, ""},               // 13 bytes: no slug, no title
      {"2024-05-01-.md", std::nullopt, ""},
      {"abcdefghijk周报.md", "周报", ""},                 // no "-" in the prefix: a slug, no title
      {"2024-05-01-周报", std::nullopt, "周报"},          // no ".md": a title, no slug
      {"2024-0-周报整理.md", std::nullopt, ""},           // byte 11 inside a character
      {"2024-05-01-a.MD", std::nullopt, "a.MD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names::record_slug(c.name), c.slug) << c.name;
    EXPECT_EQ(names::title_from_file_name(c.name), c.title) << c.name;
  }
}

}  // namespace
}  // namespace tesselog

// The digest of a stream is the same however the stream is cut into pieces, and
// another stream (a byte changed, two swapped, one more or one fewer) has another.
TEST(StreamDigest, SameBytesSameValueHoweverCut) {
  std::string text;
  for (int i = 0; i < 997; ++i) text += static_cast<char>((i * 131 + 7) % 256);
  tesselog::util::StreamDigest whole;
  whole.add(text);
  for (const std::size_t step : {1u, 3u, 7u, 8u, 9u, 64u, 500u}) {
    tesselog::util::StreamDigest cut;
    for (std::size_t at = 0; at < text.size(); at += step) cut.add(std::string_view(text).substr(at, step));
    EXPECT_EQ(cut.value(), whole.value()) << step;
    EXPECT_EQ(cut.size(), text.size());
  }
  std::string swapped = text;
  std::swap(swapped[100], swapped[101]);
  std::string changed = text;
  changed[996] ^= 1;
  std::string zero_tail = text.substr(0, 992) + std::string(5, '\0');
  for (const std::string& other :
       {swapped, changed, text + std::string(1, '\0'), text.substr(0, 996), zero_tail, std::string()}) {
    tesselog::util::StreamDigest d;
    d.add(other);
    EXPECT_NE(d.value(), whole.value());
  }
}
