#include "util/status.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "util/result.h"

namespace tesselog {
namespace {

Result<int> typed(bool ok) {
  if (!ok) return fail(ErrorCode::NotFound, "找不到: 甲");
  return 1;
}

// Every error names its kind where it is made: a bare text makes none, and a
// typed error passes through the layers with its kind and words unchanged.
static_assert(!std::is_constructible_v<Error, std::string>);
static_assert(!std::is_constructible_v<Error, const char*>);
static_assert(!std::is_convertible_v<std::string, Error>);
static_assert(!std::is_convertible_v<std::unexpected<std::string>, Result<int>>);

TEST(Status, TypedErrorsPassThroughUnchanged) {
  const auto through_fail = []() -> Result<int> {
    auto r = typed(false);
    if (!r) return fail(r.error());
    return *r;
  }();
  ASSERT_FALSE(through_fail);
  EXPECT_EQ(through_fail.error().text(), "找不到: 甲");

  const auto through_unexpected = []() -> Result<int> {
    auto r = typed(false);
    if (!r) return std::unexpected(r.error());
    return *r;
  }();
  EXPECT_EQ(through_unexpected.error(), Error(ErrorCode::NotFound, "找不到: 甲"));
  EXPECT_TRUE(through_unexpected.error().is(ErrorCode::NotFound));

  EXPECT_TRUE(typed(false).error().is(ErrorCode::NotFound));
  EXPECT_EQ(*typed(true), 1);
  std::ostringstream shown;
  shown << typed(false).error();
  EXPECT_EQ(shown.str(), "找不到: 甲");
  EXPECT_EQ(error_code_name(ErrorCode::OutOfRange), "out_of_range");
}

template <class A, class B>
concept ComparesWith = requires(const A& a, const B& b) { a == b; };

// An Error is never taken for its words: no text is made of it, and it equals no
// text, so a caller that means its words asks for them (`text()`), and one that
// compares errors compares kind and words.
TEST(Status, AnErrorIsNeverReadAsText) {
  constexpr bool to_text = std::is_convertible_v<Error, std::string> || std::is_convertible_v<Error, const std::string&>;
  constexpr bool equals_text = ComparesWith<Error, std::string_view> || ComparesWith<Error, const char*> ||
                               ComparesWith<std::string, Error>;
  EXPECT_FALSE(to_text);
  EXPECT_FALSE(equals_text);
  const Error e(ErrorCode::Busy, "写锁正被占用");
  EXPECT_EQ(e.text(), "写锁正被占用");
  EXPECT_NE(e, Error(ErrorCode::IOError, "写锁正被占用"));
}

// A step that ran another puts its words in front of the text and its step in front
// of the steps, keeping the kind; words only the log needs stay in the text alone.
TEST(Status, AnErrorCarriesItsSteps) {
  EXPECT_EQ(Error(ErrorCode::NotFound, "目标「丙」不存在").steps(), std::vector<std::string>{"目标「丙」不存在"});
  const Error cause(ErrorCode::Unavailable, "无法识别的 AI 回复: <html>not json", {"无法识别的 AI 回复"});
  const Error seen = cause.within("AI 调用失败").within("AI 整理失败");
  EXPECT_EQ(seen.text(), "AI 整理失败: AI 调用失败: 无法识别的 AI 回复: <html>not json");
  EXPECT_EQ(seen.steps(), (std::vector<std::string>{"AI 整理失败", "AI 调用失败", "无法识别的 AI 回复"}));
  EXPECT_TRUE(seen.is(ErrorCode::Unavailable));
  const Error plain = Error(ErrorCode::IOError, "No space left on device").within("写入日记文件失败", "：");
  EXPECT_EQ(plain.text(), "写入日记文件失败：No space left on device");
  EXPECT_EQ(plain.steps(), (std::vector<std::string>{"写入日记文件失败", "No space left on device"}));
  // Other words make one step again.
  EXPECT_EQ(seen.with_message("x").steps(), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tesselog
