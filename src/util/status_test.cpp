#include "util/status.h"

#include <gtest/gtest.h>

#include <sstream>

#include "util/result.h"

namespace tesselog {
namespace {

Result<int> typed(bool ok) {
  if (!ok) return fail(ErrorCode::NotFound, "找不到: 甲");
  return 1;
}

// Code that still answers text passes a typed error on unchanged, and a text
// becomes an error of no known kind.
TEST(Status, TypedAndTextErrorsPassEachOtherUnchanged) {
  const auto through_fail = []() -> Result<int> {
    auto r = typed(false);
    if (!r) return fail(r.error());
    return *r;
  }();
  ASSERT_FALSE(through_fail);
  EXPECT_EQ(through_fail.error(), "找不到: 甲");

  const auto through_unexpected = []() -> Result<int> {
    auto r = typed(false);
    if (!r) return std::unexpected(r.error());
    return *r;
  }();
  EXPECT_EQ(through_unexpected.error(), "找不到: 甲");

  const auto from_text = []() -> Result<int> { return fail("旧的错误文本"); }();
  ASSERT_FALSE(from_text);
  EXPECT_TRUE(from_text.error().is(ErrorCode::Unknown));
  EXPECT_EQ(from_text.error().message, "旧的错误文本");

  EXPECT_TRUE(typed(false).error().is(ErrorCode::NotFound));
  EXPECT_EQ(*typed(true), 1);
  std::ostringstream shown;
  shown << typed(false).error();
  EXPECT_EQ(shown.str(), "找不到: 甲");
  EXPECT_EQ(error_code_name(ErrorCode::OutOfRange), "out_of_range");
}

}  // namespace
}  // namespace tesselog
