/*
 * Tests the bridge without a real window. A fake window records plugin calls, and a harness posts
 * messages and waits for their single answer. The tests cover routing, refusals by origin and by
 * permission, malformed messages, failures on the way that must still produce one reply,
 * byte-for-byte equality of raw and tree answers, and escaping in event scripts.
 */
#include "shell_core/bridge.h"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

#include "shell_core/testing/fake_window.h"

namespace tesselog::shell {
namespace {

using json::Json;

// A raw answer as the graph's writer makes it: room in front of the text (filled
// with bytes that must never reach the reply) and `past_end` bytes of room after it.
Json roomy_raw(std::string_view text, std::size_t past_end) {
  // The capacity covers the front room, the text and past_end spare bytes, so a test controls how
  // much room is left after the text.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(json::kRawJsonRoom + text.size() + past_end);
  // The front is filled with '#', so any room bytes that leaked into a reply would show up in the
  // comparison.
  bytes.assign(json::kRawJsonRoom, '#');
  bytes.insert(bytes.end(), text.begin(), text.end());
  return json::raw_json_with_room(std::move(bytes));
}

struct Harness {
  testing::FakeWindow window;
  // Set by tests after construction; the router's listener forwards to it, so a test can make
  // event emission throw.
  std::function<void(const std::string&, const std::string&)> page_event;
  PluginRouter router{PluginHost{&window, nullptr, nullptr,
                                 [this](const std::string& e, const std::string& p) { if (page_event) page_event(e, p); }}};
  std::shared_ptr<commands::Context> ctx = std::make_shared<commands::Context>();
  Bridge bridge{router, ctx, false};

  // Routes a message and waits for its one answer (async commands answer later).
  std::string post(std::string_view origin, std::string_view message) {
    std::promise<std::string> answer;
    // Counts answers so that only the first one sets the promise; a second set_value would throw
    // instead of being ignored.
    auto count = std::make_shared<std::atomic<int>>(0);
    bridge.route_message(origin, message, [&answer, count](Result<Json> r) {
      if (count->fetch_add(1) == 0) answer.set_value(encode_bridge_reply(r));
    });
    return answer.get_future().get();
  }
};

constexpr std::string_view kPage = "tesselog://localhost/index.html";

TEST(Bridge, CommandsAndPluginsFromTheAppPage) {
  Harness h;
  EXPECT_EQ(h.post(kPage, R"({"cmd":"cmd_get_app_info","args":{"x":1}})"),
            R"({"ok":true,"value":{"description":"AI 赋能的工作完成日志与效能笔记系统","name":"Tesselog","version":"0.1.5"}})");
  EXPECT_EQ(h.post(kPage, R"({"cmd":"cmd_get_app_info"})").substr(0, 11), R"({"ok":true,)");
  // Names must match exactly: a capital letter and a trailing space make the lookup miss, which
  // gives a not_found rejection.
  EXPECT_EQ(h.post(kPage, R"({"cmd":"Cmd_get_app_info ","args":{}})"),
            R"({"ok":false,"error":"Command Cmd_get_app_info  not found","kind":"not_found","steps":["Command Cmd_get_app_info  not found"]})");
  EXPECT_EQ(h.post(kPage, R"({"cmd":"plugin:window|maximize","args":{}})"), R"({"ok":true,"value":null})");
  // maximize is granted and show is not, so the fake window records only the maximize call.
  EXPECT_EQ(h.post(kPage, R"({"cmd":"plugin:window|show","args":{}})"),
            R"({"ok":false,"error":"Command plugin:window|show not allowed by ACL","kind":"invalid_argument","steps":["Command plugin:window|show not allowed by ACL"]})");
  EXPECT_EQ(h.window.calls, std::vector<std::string>{"maximize"});
}

// An answer written as text reaches the page as the tree's reply would, byte for byte.
TEST(Bridge, ARawAnswerIsTheSameReplyAsItsTree) {
  // Each text is checked twice, as a plain raw answer and as one with room in front, against the
  // reply made from its parsed tree.
  for (const std::string text : {R"([{"name":"目标","progress":40}])", R"({"a":"x\"y"})", "[]", "null"}) {
    const Json tree = *json::parse(text);
    for (const Json& raw : {json::raw_json(text), roomy_raw(text, 0)}) {
      Json expanded = raw;
      EXPECT_EQ(encode_bridge_reply(raw), encode_bridge_reply(tree)) << text;
      json::expand_raw(expanded);
      EXPECT_EQ(expanded, tree) << text;
    }
  }
}

// The reply made by taking the answer over is the text's reply byte for byte, for
// every kind of answer; a raw answer's room past its end (as the graph's writer
// leaves) or none, and a C string's NUL after it.
TEST(Bridge, TakenReplyIsTheEncodedReply) {
  // Made afresh for each reply: a copy of a raw answer would not keep its room past its end.
  const auto raw_with_room = [](std::string_view text, std::size_t room) {
    return [text, room] {
      std::vector<std::uint8_t> bytes;
      // The capacity reserved beyond the text is the room past its end that the reply's tail may
      // use.
      bytes.reserve(text.size() + room);
      bytes.assign(text.begin(), text.end());
      return Result<Json>(json::raw_json(std::move(bytes)));
    };
  };
  const auto with_room_in_front = [](std::string_view text, std::size_t room) {
    return [text, room] { return Result<Json>(roomy_raw(text, room)); };
  };
  // Covers raw answers with and without room in front, with various amounts of room past the end
  // and with empty text, plus a plain tree, null and an error, which take the encoded-text path.
  const std::vector<std::function<Result<Json>()>> answers = {
      [] { return Result<Json>(json::raw_json(R"({"nodes":[{"id":"目标"}],"edges":[]})")); },
      raw_with_room(R"([{"a":"x\"y"}])", 0),
      raw_with_room(R"([{"a":"x\"y"}])", 1),
      raw_with_room(R"({"version":"v"})", 4096),
      raw_with_room("", 64),
      with_room_in_front(R"({"nodes":[{"id":"目标"}],"edges":[]})", 0),
      with_room_in_front(R"({"nodes":[{"id":"目标"}],"edges":[]})", 1),
      with_room_in_front(R"([{"a":"x\"y"}])", 4096),
      with_room_in_front("", 0),
      with_room_in_front("", 64),
      [] { return Result<Json>(Json{{"name", "目标"}, {"progress", 40}}); },
      [] { return Result<Json>(Json(nullptr)); },
      [] { return Result<Json>(fail(ErrorCode::Busy, "忙")); },
  };
  for (const auto& answer : answers) {
    const std::string expected = encode_bridge_reply(answer());
    const BridgeReply taken(answer());
    EXPECT_EQ(taken.text(), expected);
    // c_str() must stop at the same place, which checks that the NUL directly follows the closing
    // brace.
    EXPECT_EQ(std::string_view(taken.c_str()), expected);
  }
}

TEST(Bridge, EverythingFromAnotherOriginIsRefused) {
  Harness h;
  // The harness runs without the dev server, so even the dev server's address is refused, and
  // addresses that only begin with the app origin are refused too.
  for (std::string_view origin : {"file:///tmp/dropped.html", "https://evil.example/", "http://localhost:1449/",
                                  "tesselog://localhost.evil/", "tesselog://localhostx/", "about:blank", ""}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(h.post(origin, R"({"cmd":"cmd_get_app_info","args":{}})"),
              R"({"ok":false,"error":"Command cmd_get_app_info not allowed by ACL","kind":"invalid_argument","steps":["Command cmd_get_app_info not allowed by ACL"]})");
    EXPECT_EQ(h.post(origin, R"({"cmd":"plugin:window|destroy","args":{}})"),
              R"({"ok":false,"error":"Command plugin:window|destroy not allowed by ACL","kind":"invalid_argument","steps":["Command plugin:window|destroy not allowed by ACL"]})");
  }
  EXPECT_TRUE(h.window.calls.empty());
  EXPECT_TRUE(is_app_origin("tesselog://localhost", false));
  EXPECT_TRUE(is_app_origin("http://localhost:1449/", true));
  // "14490" shares the dev server's prefix, but the next character is not "/", so the address is
  // refused.
  EXPECT_FALSE(is_app_origin("http://localhost:14490/", true));
}

TEST(Bridge, MalformedMessagesAreRefused) {
  Harness h;
  // Empty text, text that is not JSON, a value that is not an object, a missing cmd, a cmd that is
  // not a string and text after the object are each refused as malformed.
  for (std::string_view m : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x"} y)"}) {
    auto reply = h.post(kPage, m);
    EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":"malformed message: )")) << m << " -> " << reply;
    EXPECT_NE(reply.find(R"(","kind":"invalid_argument","steps":["malformed message: )"), std::string::npos)
        << m << " -> " << reply;
  }
}

// Whatever fails on the way, the page's call is answered once, with a reason.
TEST(Bridge, EveryCallIsAnsweredWhenSomethingFailsOnTheWay) {
  Harness h;
  // A throwing event listener makes the plugin call fail; route catches the exception and answers
  // once with an internal rejection.
  h.page_event = [](const std::string&, const std::string&) { throw std::runtime_error("listener broke"); };
  EXPECT_EQ(h.post(kPage, R"({"cmd":"plugin:event|emit","args":{"event":"llm-cancel"}})"),
            R"({"ok":false,"error":"call plugin:event|emit failed: listener broke","kind":"internal",)"
            R"("steps":["call plugin:event|emit failed: listener broke"]})");

  // A worker starter that always throws means an asynchronous command cannot start; the reply
  // still arrives, with kind unavailable.
  h.ctx->workers = commands::Workers::create([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto reply = h.post(kPage, R"({"cmd":"list_todos","args":{"root":"/nowhere"}})");
  EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":"command list_todos failed: cannot start a worker thread: )"))
      << reply;
  EXPECT_NE(reply.find(R"(","kind":"unavailable","steps":["command list_todos failed: )"), std::string::npos) << reply;
}

TEST(EventScript, BuiltOnlyFromJsonValues) {
  EXPECT_EQ(event_script("close-requested", Json()), R"(window.__tesselog__&&window.__tesselog__.dispatch("close-requested",null))");
  // The event name's quotes are escaped so that it stays one string literal, and the payload
  // appears as compact JSON.
  EXPECT_EQ(event_script("x\");alert(1);//", Json{{"m", "</script>\u2028"}}),
            "window.__tesselog__&&window.__tesselog__.dispatch(\"x\\\");alert(1);//\",{\"m\":\"</script>\u2028\"})");
}

}  // namespace
}  // namespace tesselog::shell
