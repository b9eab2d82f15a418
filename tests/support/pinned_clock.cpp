// TESSELOG_TEST_NOW="YYYY-MM-DDTHH:MM:SSZ" pins the core's clock (in this process)
// for every test of the run; ctest sets it beside TZ where the date-sensitive
// suites run again in other zones. A test that pins its own clock still wins for
// its own span. Linked into each test program as an object (tesselog_pinned_clock),
// not through the support library, so that it is always there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/clock.h"

namespace tesselog::testing {
namespace {

class PinnedClock : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* text = std::getenv("TESSELOG_TEST_NOW");
    if (text == nullptr || *text == '\0') return;
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char z = 0;
    if (std::sscanf(text, "%4d-%2u-%2uT%2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z' ||
        !std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{mo}, std::chrono::day{d}}.ok() ||
        h > 23 || mi > 59 || s > 59) {
      FAIL() << "TESSELOG_TEST_NOW is not YYYY-MM-DDTHH:MM:SSZ: " << text;
    }
    const auto day = std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{mo} / std::chrono::day{d}};
    const clock::TimePoint t = day + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{s};
    clock::set_clock_for_testing([t] { return t; });
  }
  void TearDown() override { clock::set_clock_for_testing(nullptr); }
};

[[maybe_unused]] const auto* const kPinnedClock = ::testing::AddGlobalTestEnvironment(new PinnedClock);

}  // namespace
}  // namespace tesselog::testing
