/*
 * Tests the debug stores: they start empty, copied Stores handles share one set of stores, the log
 * keeps only its newest entries, the pending queue drains once in order, log entries round-trip
 * through their read and written forms, and concurrent pushes respect each store's limit.
 */
#include "debug_server/stores.h"

#include <gtest/gtest.h>

#include <thread>

namespace tesselog::debug_server {
namespace {

TEST(DebugStores, StartEmptyAndShareOneInstance) {
  auto s = make_stores();
  EXPECT_EQ(read_debug_state(*s), "");
  EXPECT_TRUE(read_debug_logs(*s).empty());
  EXPECT_FALSE(read_app_ready(*s));
  EXPECT_EQ(pending_command_count(*s), 0u);
  EXPECT_TRUE(s->pending->drain().empty());

  // Copying Stores copies its shared pointers, so the writes below land in the same stores that s
  // reads.
  Stores copy = *s;  // a second handle sees the same values
  copy.state->replace("not json {");
  copy.ready->set(true);
  EXPECT_EQ(read_debug_state(*s), "not json {");
  EXPECT_TRUE(read_app_ready(*s));
}

TEST(DebugStores, LogKeepsTheNewest200) {
  DebugLogStore log;
  for (int i = 1; i <= 200; ++i) log.push({.detail = std::to_string(i)});
  auto all = log.read();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().detail, "1");
  // The 201st push is one past capacity, so entry "1" is dropped and "2" becomes the front.
  log.push({.detail = "201"});
  all = log.read();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().detail, "2");
  EXPECT_EQ(all.back().detail, "201");
}

TEST(DebugStores, PendingQueueDrainsOnceInOrder) {
  auto s = make_stores();
  push_pending_command(*s, "navigate", R"({"page":"journal"})");
  push_pending_command(*s, "reload", "{}");
  EXPECT_EQ(pending_command_count(*s), 2u);
  auto taken = s->pending->drain();
  ASSERT_EQ(taken.size(), 2u);
  // The payload is kept as text, so it is written as an escaped JSON string, not a nested object.
  EXPECT_EQ(json::dump_compact(to_json(taken[0])), R"({"command":"navigate","payload":"{\"page\":\"journal\"}"})");
  EXPECT_EQ(taken[1].command, "reload");
  EXPECT_TRUE(s->pending->drain().empty());
}

TEST(DebugLogEntry, ReadAndWrittenForms) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: rejected
  } cases[] = {
      {"{}", R"({"action":null,"level":null,"source":null,"status":null,"timestamp":null})"},
      {R"({"level":"warn","detail":"d","extra":1,"action":null})",
       R"({"action":null,"detail":"d","level":"warn","source":null,"status":null,"timestamp":null})"},
      {R"(["t","info","debug-bridge","click","ok",null])",
       R"({"action":"click","level":"info","source":"debug-bridge","status":"ok","timestamp":"t"})"},
      {R"({"level":3})", nullptr},
      {R"(["t","info"])", nullptr},
      {R"("text")", nullptr},
      {R"({"level":"a","level":"b"})", nullptr},
  };
  // The rejected cases are a non-string value, an array shorter than six, a bare string and a
  // duplicated key.
  for (const auto& c : cases) {
    auto r = json::decode_text<DebugLogEntry>(c.in);
    if (!c.out) {
      EXPECT_FALSE(r) << c.in;
      continue;
    }
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(json::dump_compact(to_json(*r)), c.out) << c.in;
  }
}

TEST(DebugStores, ConcurrentPushesKeepTheCap) {
  auto s = make_stores();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s] {
      for (int i = 0; i < 150; ++i) {
        s->log->push({});
        push_pending_command(*s, "c", "{}");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads push 150 each, 600 in all: the log keeps only its 200, while 600 is under the
  // queue's cap of 1000, so the queue keeps every push.
  EXPECT_EQ(read_debug_logs(*s).size(), DebugLogStore::kCapacity);
  EXPECT_EQ(s->pending->drain().size(), 600u);
}

}  // namespace
}  // namespace tesselog::debug_server
