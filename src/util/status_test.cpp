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
  EXPECT_EQ(through_fail.error(), "找不到: 甲");

  const auto through_unexpected = []() -> Result<int> {
    auto r = typed(false);
    if (!r) return std::unexpected(r.error());
    return *r;
  }();
  EXPECT_EQ(through_unexpected.error(), "找不到: 甲");
  EXPECT_TRUE(through_unexpected.error().is(ErrorCode::NotFound));

  EXPECT_TRUE(typed(false).error().is(ErrorCode::NotFound));
  EXPECT_EQ(*typed(true), 1);
  std::ostringstream shown;
  shown << typed(false).error();
  EXPECT_EQ(shown.str(), "找不到: 甲");
  EXPECT_EQ(error_code_name(ErrorCode::OutOfRange), "out_of_range");
}

}  // namespace
}  // namespace tesselog
