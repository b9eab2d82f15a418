#include "commands/workers.h"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

namespace tesselog::commands {
namespace {

using namespace std::chrono_literals;

TEST(Workers, CloseRefusesNewJobsAndDrainWaitsForRunningOnes) {
  auto workers = Workers::create();
  std::promise<void> started, release;
  auto held = std::make_shared<int>(0);
  ASSERT_TRUE(workers->spawn([&, held, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
  }));
  started.get_future().wait();
  EXPECT_EQ(workers->running(), 1u);

  workers->close();
  bool ran = false;
  auto refused = workers->spawn([&] { ran = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the program is closing and takes no new calls");

  EXPECT_FALSE(workers->drain(0ms));  // the first job still runs
  release.set_value();
  ASSERT_TRUE(workers->drain(30s));
  EXPECT_EQ(workers->running(), 0u);
  EXPECT_FALSE(ran);
  // Drained means the job and its captures are gone too.
  EXPECT_EQ(held.use_count(), 1);
}

TEST(Workers, AThreadThatCannotStartIsAnErrorAndNotCounted) {
  auto workers = Workers::create([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto held = std::make_shared<int>(0);
  auto r = workers->spawn([held] {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("cannot start a worker thread: ")) << r.error();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(workers->running(), 0u);
  EXPECT_TRUE(workers->drain(0ms));
}

TEST(Workers, AnEscapingExceptionStillEndsTheJob) {
  auto workers = Workers::create();
  ASSERT_TRUE(workers->spawn([] { throw std::runtime_error("stray"); }));
  EXPECT_TRUE(workers->drain(30s));
}

}  // namespace
}  // namespace tesselog::commands
