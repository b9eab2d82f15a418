#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tesselog::testing {
namespace {

TEST(Invoke, AppInfoIgnoresArgumentsAndPrintsCompactJson) {
  auto r = run_invoke({"cmd_get_app_info", R"({"x":1})"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"description\":\"AI 赋能的工作完成日志与效能笔记系统\",\"name\":\"Tesselog\",\"version\":\"0.1.5\"}\n");
  EXPECT_EQ(r.err, "");
}

TEST(Invoke, UnknownNamesAreRejectedAsSent) {
  for (std::string name : {"Save_record", "save_record ", "", "cmd_get_app_info\n"}) {
    auto r = run_invoke({name, "{}"});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.err, "Command " + name + " not found\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Invoke, MalformedArgumentTextIsRejected) {
  auto r = run_invoke({"cmd_get_app_info", "{"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("invalid JSON arguments"), std::string::npos);
}

}  // namespace
}  // namespace tesselog::testing
