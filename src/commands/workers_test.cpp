#include "commands/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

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
  EXPECT_EQ(refused.error().text(), "the program is closing and takes no new calls");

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

// Starts threads as the default does and counts them.
struct CountingStarter {
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  Workers::Starter starter() const {
    return [n = started](std::function<void()> job) {
      ++*n;
      Workers::start_detached(std::move(job));
    };
  }
};

// Calls reuse the lane's threads: many calls, one after another and from several
// callers at once, start no more threads than the lane may have.
TEST(Workers, ThreadsAreKeptForTheNextCalls) {
  CountingStarter count;
  auto workers = Workers::create(count.starter(), {2, 1});
  for (int i = 0; i < 50; ++i) {
    std::promise<void> done;
    ASSERT_TRUE(workers->spawn([&] { done.set_value(); }));
    done.get_future().wait();
  }
  std::vector<std::thread> callers;
  std::atomic<int> ran{0};
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_TRUE(workers->spawn([&] { ++ran; }));
    });
  }
  for (auto& t : callers) t.join();
  ASSERT_TRUE(workers->drain(30s));
  EXPECT_EQ(ran.load(), 300);
  EXPECT_LE(count.started->load(), 2);
}

// A full lane makes its next call wait its turn, and the other lane still runs:
// quick calls all busy do not hold up a remote call, nor the reverse.
TEST(Workers, AFullLaneQueuesWhileTheOtherLaneRuns) {
  CountingStarter count;
  auto workers = Workers::create(count.starter(), {2, 1});
  std::promise<void> release_quick, release_remote;
  auto quick_gate = release_quick.get_future().share();
  auto remote_gate = release_remote.get_future().share();
  std::promise<void> quick_busy[2], remote_busy;
  for (auto& busy : quick_busy) {
    ASSERT_TRUE(workers->spawn([&busy, quick_gate] {
      busy.set_value();
      quick_gate.wait();
    }));
  }
  for (auto& busy : quick_busy) busy.get_future().wait();

  // The quick lane is full: a third quick call waits, a remote one runs now.
  std::promise<void> third_ran;
  ASSERT_TRUE(workers->spawn([&] { third_ran.set_value(); }));
  ASSERT_TRUE(workers->spawn([&, remote_gate] {
    remote_busy.set_value();
    remote_gate.wait();
  }, Lane::Remote));
  remote_busy.get_future().wait();  // ran while every quick thread was busy
  EXPECT_EQ(workers->running(), 4u);

  // The remote lane is full now; the quick calls go on once their lane frees.
  release_quick.set_value();
  third_ran.get_future().wait();
  std::promise<void> quick_again;
  ASSERT_TRUE(workers->spawn([&] { quick_again.set_value(); }));
  quick_again.get_future().wait();  // while the remote call still runs

  release_remote.set_value();
  ASSERT_TRUE(workers->drain(30s));
  EXPECT_EQ(count.started->load(), 3);
}

// The workers going away let their threads end once the calls taken have run.
TEST(Workers, DroppedWorkersStillRunTheCallsTheyTook) {
  std::promise<void> release;
  std::promise<void> ran;
  {
    auto workers = Workers::create(Workers::start_detached, {1, 1});
    ASSERT_TRUE(workers->spawn([gate = release.get_future().share()] { gate.wait(); }));
    ASSERT_TRUE(workers->spawn([&] { ran.set_value(); }));
  }
  release.set_value();
  ran.get_future().wait();
}

}  // namespace
}  // namespace tesselog::commands
