/*
 * Exercises the shared cancelled-run set: one test covers insert, byte-exact lookup and clearing,
 * the other races eight threads of inserts and checks. Ids are cleared at the end, because the set
 * lives for the whole test process.
 */
#include "llm/cancel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tesselog::llm {
namespace {

TEST(CancelledRuns, InsertCheckAndClear) {
  const std::string id = "cancel-test-run-1";
  EXPECT_FALSE(is_run_cancelled(id));
  cancelled_runs()->insert(id);
  // A second insert of the same id leaves a single entry.
  cancelled_runs()->insert(id);
  EXPECT_EQ(cancelled_runs()->count(id), 1u);
  EXPECT_TRUE(is_run_cancelled(id));
  // Ids compare byte for byte: a change of case or a trailing space is a different id.
  EXPECT_FALSE(is_run_cancelled("CANCEL-TEST-RUN-1"));
  EXPECT_FALSE(is_run_cancelled("cancel-test-run-1 "));
  clear_cancelled_run(id);
  EXPECT_FALSE(is_run_cancelled(id));
  clear_cancelled_run(id);  // absent: no-op
  clear_cancelled_run("never-inserted");
  EXPECT_FALSE(is_run_cancelled(id));
}

TEST(CancelledRuns, ConcurrentInsertsAndChecks) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        std::string id = "conc-" + std::to_string(i % 50);
        // Odd-numbered threads insert; each one's 200 steps cover all fifty ids, four times over.
        if (t % 2) cancelled_runs()->insert(id);
        else (void)is_run_cancelled(id);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every id must be present after the joins; clearing each leaves the set as found.
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(is_run_cancelled("conc-" + std::to_string(i)));
    clear_cancelled_run("conc-" + std::to_string(i));
  }
}

}  // namespace
}  // namespace tesselog::llm
