/*
 * Tests for lifecycle.cpp. finish_commands runs against real Workers. Lifecycle runs with a fake
 * window, an emitter that records what it sends, and a clock the tests move by hand. Further tests
 * cover the llm-cancel payload table, the debug switch and icon selection. Log output is checked
 * through log::Capture lines, each giving level, target and message.
 */
#include "shell_core/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "llm/cancel.h"
#include "shell_core/testing/fake_window.h"
#include "util/log.h"

namespace tesselog::shell {
namespace {

using json::Json;
using Level = spdlog::level::level_enum;

// emitted records each event name with its compact JSON payload. now starts at the clock's epoch
// and only moves when a test adds to it, so the kUnansweredClose window can be tested to the
// millisecond.
struct LifeHarness {
  testing::FakeWindow window;
  std::vector<std::pair<std::string, std::string>> emitted;
  std::chrono::steady_clock::time_point now{};
  Lifecycle life{window, [this](std::string_view e, const Json& p) { emitted.emplace_back(e, json::dump_compact(p)); },
                 [this] { return now; }};
  log::Capture capture;

  // A page that loaded and listens for close requests.
  void listening_page() {
    // The minimal sequence after which handle_close_requested refuses: load started, load
    // finished, then the listener announced.
    life.handle_page_load("main", LoadEvent::Started);
    life.handle_page_load("main", LoadEvent::Finished);
    life.page_listens_for_close();
  }
};

// At the end the program waits for a running command (a save must not be cut in
// the middle) and takes no new one meanwhile.
TEST(FinishCommands, WaitsForRunningCommandsAndRefusesNewOnes) {
  auto workers = commands::Workers::create();
  std::promise<void> started, release;
  std::atomic<bool> done{false};
  // The task signals that it started, then blocks on a shared future copied into it until the test
  // releases it.
  ASSERT_TRUE(workers->spawn([&, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
    done = true;
  }));
  // Waits until the command is really running, so finish_commands finds it still in flight.
  started.get_future().wait();
  // finish_commands blocks until the gate opens, so it runs on another thread. Reading done as it
  // returns proves that it waited for the task.
  auto ending = std::async(std::launch::async, [&] {
    const bool all = finish_commands(*workers, std::chrono::seconds(30));
    return std::pair{all, done.load()};
  });
  release.set_value();
  EXPECT_EQ(ending.get(), (std::pair{true, true}));
  // Once closed, Workers rejects any new spawn.
  EXPECT_FALSE(workers->spawn([] {}));
}

// A thread's own state, released as the thread ends after its lane let it go, and
// held there until the test lets it finish: a library's thread-local state is
// released there too, and the program's exit handlers must not run beside it.
std::atomic<bool> thread_state_released{false};
// These are globals because the thread_local destructor runs on the worker thread, where the
// test's locals are out of reach.
std::promise<void> thread_state_releasing;
std::shared_future<void> thread_state_may_finish;
struct HeldThreadState {
  bool used = false;
  ~HeldThreadState() {
    // Only the copy whose thread set used does the handshake. The copies on every other thread,
    // the main thread included, return at once.
    if (!used) return;
    thread_state_releasing.set_value();
    thread_state_may_finish.wait();
    thread_state_released = true;
  }
};
thread_local HeldThreadState held_thread_state;

TEST(FinishCommands, EndsOnlyOnceEveryThreadHasReleasedItsOwnState) {
  // Everything is reset, including the promise, which can be set only once, so the test holds up
  // if it is run again.
  thread_state_released = false;
  thread_state_releasing = {};
  std::promise<void> may_finish;
  thread_state_may_finish = may_finish.get_future().share();
  auto workers = commands::Workers::create();
  ASSERT_TRUE(workers->spawn([] { held_thread_state.used = true; }));
  // A second task on the Remote lane, so the end also has that lane's threads to wait for.
  ASSERT_TRUE(workers->spawn([] {}, commands::Lane::Remote));
  auto ending = std::async(std::launch::async, [&] {
    const bool all = finish_commands(*workers, std::chrono::seconds(30));
    return std::pair{all, thread_state_released.load()};  // what was released when it ended
  });
  // Waits until the worker thread is inside the destructor, held there by thread_state_may_finish.
  thread_state_releasing.get_future().wait();
  // The thread is inside its state's release: the end has not come.
  EXPECT_NE(ending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  may_finish.set_value();
  EXPECT_EQ(ending.get(), (std::pair{true, true}));
}

TEST(FinishCommands, GivesUpAfterItsBoundWithAWarning) {
  log::Capture capture;
  auto workers = commands::Workers::create();
  std::promise<void> started, release;
  ASSERT_TRUE(workers->spawn([&, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
  }));
  started.get_future().wait();
  // With a bound of 0 the drain gives up while the task is blocked. The warning shows the count 1
  // and 0 ms.
  EXPECT_FALSE(finish_commands(*workers, std::chrono::milliseconds(0)));
  EXPECT_EQ(capture.lines(), (std::vector<log::Capture::Line>{
                                 {Level::warn, "tesselog_lib", "1 command(s) still running after 0 ms; ending without them"}}));
  release.set_value();
  // The task is released and drained so its thread does not outlive the promises it uses.
  EXPECT_TRUE(workers->drain(std::chrono::seconds(30)));
}

TEST(Lifecycle, ShowsMainOnlyWhenItsPageFinished) {
  LifeHarness h;
  h.life.handle_page_load("main", LoadEvent::Started);
  // A finished load of another label neither shows the window nor logs anything.
  h.life.handle_page_load("other", LoadEvent::Finished);
  EXPECT_FALSE(h.window.visible);
  EXPECT_TRUE(h.capture.lines().empty());
  h.life.handle_page_load("main", LoadEvent::Finished);
  EXPECT_TRUE(h.window.visible);
  EXPECT_EQ(h.capture.lines(), (std::vector<log::Capture::Line>{
                                   {Level::info, "tesselog_lib", "main webview finished loading"}}));
}

TEST(Lifecycle, LoadedPageRefusesEveryCloseAndIsTold) {
  LifeHarness h;
  h.listening_page();
  EXPECT_TRUE(h.life.handle_close_requested());
  // Advancing by exactly kUnansweredClose gives 3000 ms, which is not < 3000, so the close is
  // refused again and emitted a second time.
  h.now += kUnansweredClose;
  EXPECT_TRUE(h.life.handle_close_requested());
  EXPECT_EQ(h.emitted, (std::vector<std::pair<std::string, std::string>>{{"close-requested", "null"},
                                                                         {"close-requested", "null"}}));
  EXPECT_FALSE(h.window.destroyed);
}

TEST(Lifecycle, CloseGoesThroughWhileNoPageCanAnswer) {
  LifeHarness h;
  // Before any load, loaded_ is false.
  EXPECT_FALSE(h.life.handle_close_requested());  // still loading
  h.life.handle_page_load("main", LoadEvent::Started);
  // A Started load alone also leaves the page unready, so the close goes through.
  EXPECT_FALSE(h.life.handle_close_requested());
  EXPECT_TRUE(h.emitted.empty());
}

TEST(Lifecycle, FailedLoadStillShowsTheWindowAndLetsItClose) {
  LifeHarness h;
  h.life.handle_page_load("main", LoadEvent::Started);
  h.life.handle_load_failed("main", "tesselog://localhost/index.html", "not found");
  EXPECT_TRUE(h.window.visible);
  // The Finished that follows a failure sets loaded_, but failed_ keeps page_ready() false.
  h.life.handle_page_load("main", LoadEvent::Finished);  // WebKit reports "finished" after a failure too
  EXPECT_FALSE(h.life.handle_close_requested());
  EXPECT_TRUE(h.emitted.empty());
  auto lines = h.capture.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, Level::err);
  EXPECT_EQ(lines[0].message, "main webview failed to load tesselog://localhost/index.html: not found");
  // A later good load makes the page answer close requests again.
  h.listening_page();
  EXPECT_TRUE(h.life.handle_close_requested());
}

TEST(Lifecycle, PageThatNeverListenedLetsTheCloseThrough) {
  LifeHarness h;
  h.life.handle_page_load("main", LoadEvent::Started);
  h.life.handle_page_load("main", LoadEvent::Finished);
  // Loaded but never listening: nothing would answer, so the close passes and nothing is emitted.
  EXPECT_FALSE(h.life.handle_close_requested());  // a script error before the listener
  EXPECT_TRUE(h.emitted.empty());
  h.life.page_listens_for_close();
  EXPECT_TRUE(h.life.handle_close_requested());
  // A reload forgets the listener until the new page announces its own.
  h.now += kUnansweredClose;
  h.life.handle_page_load("main", LoadEvent::Started);
  h.life.handle_page_load("main", LoadEvent::Finished);
  // The reload's Started cleared listening_, so the ready page lets the close through until it
  // announces its listener again.
  EXPECT_FALSE(h.life.handle_close_requested());
}

TEST(Lifecycle, SecondCloseSoonAfterAnUnansweredOneGoesThrough) {
  LifeHarness h;
  h.listening_page();
  EXPECT_TRUE(h.life.handle_close_requested());
  // 2999 ms after the refusal is inside the window, so this request passes and the emit count
  // stays at 1.
  h.now += kUnansweredClose - std::chrono::milliseconds(1);
  EXPECT_FALSE(h.life.handle_close_requested());
  EXPECT_EQ(h.emitted.size(), 1u);
}

TEST(LlmCancel, PayloadTable) {
  log::Capture capture;
  // Each case must log exactly one line. Surrounding whitespace is accepted. Trailing text,
  // duplicate keys, a bare string, null, whitespace only and non-string or wrong-length arrays
  // count as malformed.
  struct Case {
    std::string payload;
    const char* id;  // inserted id, or nullptr for a malformed payload
  } cases[] = {
      {R"({"runId":"lc-abc"})", "lc-abc"},
      {R"(["lc-arr"])", "lc-arr"},
      {R"({"runId":"lc-x","x":1})", "lc-x"},
      {" {\"runId\":\"lc-ws\"}\n ", "lc-ws"},
      {R"({"runId":1})", nullptr},
      {R"({})", nullptr},
      {R"([])", nullptr},
      {R"(["a","b"])", nullptr},
      {R"({"runId":"d1","runId":"d2"})", nullptr},
      {"null", nullptr},
      {R"({"runId":"lc-trail"}x)", nullptr},
      {"   ", nullptr},
      {R"("lc-text")", nullptr},
      {R"([1])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    capture.clear();
    handle_llm_cancel(c.payload);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].target, "tesselog_lib");
    if (c.id) {
      EXPECT_EQ(lines[0].level, Level::debug);
      EXPECT_EQ(lines[0].message, std::string("[llm-cancel] marked run cancelled: ") + c.id);
      // The cancelled-run set is shared by the whole process, so ids marked here stay marked for
      // later cases and tests.
      EXPECT_TRUE(llm::is_run_cancelled(c.id));
    } else {
      EXPECT_EQ(lines[0].level, Level::warn);
      EXPECT_EQ(lines[0].message, "[llm-cancel] malformed payload, ignored");
    }
  }
  // Rejected payloads must leave no partial insert: neither the first value of a duplicate key nor
  // the id that came before trailing text.
  EXPECT_FALSE(llm::is_run_cancelled("d1"));
  EXPECT_FALSE(llm::is_run_cancelled("lc-trail"));
}

TEST(LlmCancel, TwiceKeepsOneEntryAndLogsTwiceEmptyLogsNothing) {
  log::Capture capture;
  // Goes through handle_page_event, which routes "llm-cancel" to the listener.
  handle_page_event("llm-cancel", R"({"runId":"twice"})");
  handle_page_event("llm-cancel", R"({"runId":"twice"})");
  EXPECT_EQ(llm::cancelled_runs()->count("twice"), 1u);
  EXPECT_EQ(capture.lines().size(), 2u);
  capture.clear();
  handle_llm_cancel("");
  // An event name with no listener is dropped without a log line and marks nothing.
  handle_page_event("other-event", R"({"runId":"other"})");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(llm::is_run_cancelled("other"));
}

TEST(DebugSwitch, OffLogsOneLineOnStartsTheServer) {
  log::Capture capture;
  std::vector<std::uint16_t> started;
  auto start = [&](std::uint16_t port) { started.push_back(port); };
  // The initializer is {port, enabled}. When off, the port appears only in the info line and start
  // is never called.
  start_debug_server_if_on({9881, false}, start);
  EXPECT_EQ(capture.lines(), (std::vector<log::Capture::Line>{
                                 {Level::info, "tesselog_lib",
                                  "[debug] debug HTTP server disabled by config (port 9881 unused)"}}));
  EXPECT_TRUE(started.empty());
  capture.clear();
  start_debug_server_if_on({9900, true}, start);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(started, std::vector<std::uint16_t>{9900});
}

TEST(WindowIcon, FirstCandidateThatWorksWins) {
  const std::vector<std::filesystem::path> candidates(window_icon_candidates().begin(),
                                                      window_icon_candidates().end());
  // There are exactly two candidates, and the second is the working-folder path.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[1], "icons/icon.png");
  std::vector<std::filesystem::path> tried;
  auto only_second = [&](const std::filesystem::path& p) {
    tried.push_back(p);
    return p == candidates[1];
  };
  EXPECT_EQ(set_first_icon(candidates, only_second), candidates[1]);
  // When the first candidate fails, both are tried, in order.
  EXPECT_EQ(tried, candidates);
  tried.clear();
  // The comma expression records the path, then returns true, so the search stops after the first
  // candidate.
  EXPECT_EQ(set_first_icon(candidates, [&](const auto& p) { return tried.push_back(p), true; }), candidates[0]);
  EXPECT_EQ(tried.size(), 1u);
  // When every candidate fails, the answer is nullopt.
  EXPECT_EQ(set_first_icon(candidates, [](const auto&) { return false; }), std::nullopt);
}

}  // namespace
}  // namespace tesselog::shell
