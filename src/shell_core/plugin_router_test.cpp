/*
 * Tests PluginRouter through a harness whose host hooks record into vectors and a FakeWindow that
 * logs each WindowApi call. Each test drives handle by name and JSON arguments, then checks the
 * answer text and what the hooks saw. For refusals and bad arguments, it also checks that no
 * window call ran. The harness's call helper asserts that every synchronous call answers exactly
 * once, so the folder picker test calls handle directly because its answer comes later. The last
 * two tests cover folder_pick_answer and folder_picker_start, the latter against real temporary
 * folders.
 */
#include "shell_core/plugin_router.h"

#include <gtest/gtest.h>

#include "shell_core/opener.h"
#include "shell_core/testing/fake_window.h"
#include "support/test_support.h"

namespace tesselog::shell {
namespace {

using json::Json;

// router is declared last, so the window and vectors its hooks use are built before it. PluginHost
// takes the hooks in field order: window, pick_folder, launch_url, page_event, write_clipboard.
struct RouterHarness {
  testing::FakeWindow window;
  std::vector<std::string> launched;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> copied;
  // The default is ok. Set it to an error to make the clipboard hook fail without recording the
  // text.
  Status clipboard_status;
  // Holds the picker's reply until a test answers it.
  commands::Reply pending_pick;
  PluginRouter router{PluginHost{
      &window,
      [this](commands::Reply r) { pending_pick = std::move(r); },
      [this](const std::string& url) -> Status {
        launched.push_back(url);
        return {};
      },
      [this](const std::string& e, const std::string& p) { events.emplace_back(e, p); },
      [this](const std::string& text) -> Status {
        if (!clipboard_status) return clipboard_status;
        copied.push_back(text);
        return {};
      },
  }};

  // Calls and returns the answer (which must come at once).
  Result<Json> call(const std::string& name, const char* args = "{}") {
    // got stays empty if the router never replies, and answers counts a second reply.
    std::optional<Result<Json>> got;
    int answers = 0;
    router.handle(name, *json::parse(args), [&](Result<Json> r) {
      got = std::move(r);
      ++answers;
    });
    EXPECT_EQ(answers, 1) << name;
    // A missing answer comes back as Internal, so the caller's checks fail instead of reading an
    // empty optional.
    return got.value_or(fail(ErrorCode::Internal, "no answer"));
  }
};

TEST(PluginRouter, RefusesEverythingNotGranted) {
  RouterHarness h;
  // Near-misses of granted names: an empty command, an empty namespace, a trailing space, a
  // capitalised namespace and the bare prefix. Each must get the exact ACL text.
  for (const char* name : {"plugin:window|show", "plugin:window|hide", "plugin:fs|read_file", "plugin:fs|write_file",
                           "plugin:event|listen", "plugin:dialog|save", "plugin:dialog|message",
                           "plugin:opener|reveal_item_in_dir", "plugin:window|set_title", "plugin:window|",
                           "plugin:|minimize", "plugin:window|minimize ", "plugin:Window|minimize", "plugin:"}) {
    auto r = h.call(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), std::string("Command ") + name + " not allowed by ACL");
  }
  // Every refusal came before any window call.
  EXPECT_TRUE(h.window.calls.empty());
}

TEST(PluginRouter, WindowOperations) {
  RouterHarness h;
  // Scale factor 2, with a work area starting 54 pixels below the top. The expected
  // current_monitor JSON below mirrors these fields.
  h.window.monitor = MonitorInfo{"DP-1", 2, {0, 0}, {3840, 2160}, {0, 54}, {3840, 2106}};
  struct Case {
    const char* name;
    const char* args;
    // answer is the compact JSON of the reply; call is the single entry FakeWindow must log.
    const char* answer;
    const char* call;
  } cases[] = {
      {"plugin:window|minimize", "{}", "null", "minimize"},
      {"plugin:window|maximize", "{}", "null", "maximize"},
      {"plugin:window|is_maximized", "{}", "true", "is_maximized"},
      {"plugin:window|unmaximize", "{}", "null", "unmaximize"},
      {"plugin:window|toggle_maximize", "{}", "null", "toggle_maximize"},
      {"plugin:window|internal_toggle_maximize", "{}", "null", "toggle_maximize"},
      {"plugin:window|set_focus", "{}", "null", "set_focus"},
      {"plugin:window|set_always_on_top", R"({"value":true})", "null", "set_always_on_top 1"},
      {"plugin:window|is_always_on_top", "{}", "true", "is_always_on_top"},
      {"plugin:window|inner_size", "{}", R"({"width":2800,"height":1836})", "inner_size"},
      {"plugin:window|outer_position", "{}", R"({"x":520,"y":162})", "outer_position"},
      {"plugin:window|set_size", R"({"width":420,"height":640})", "null", "set_size 420x640 logical"},
      {"plugin:window|set_size", R"({"width":840,"height":1280,"unit":"physical"})", "null",
       "set_size 840x1280 physical"},
      {"plugin:window|set_position", R"({"x":10,"y":20,"unit":"logical"})", "null", "set_position 10,20 logical"},
      {"plugin:window|center", "{}", "null", "center"},
      {"plugin:window|current_monitor", "{}",
       R"({"name":"DP-1","scaleFactor":2.0,"position":{"x":0,"y":0},"size":{"width":3840,"height":2160},)"
       R"("workArea":{"position":{"x":0,"y":54},"size":{"width":3840,"height":2106}}})",
       "current_monitor"},
      {"plugin:window|start_dragging", "{}", "null", "start_dragging"},
      {"plugin:window|close", "{}", "null", "request_close"},
      {"plugin:window|destroy", "{}", "null", "destroy"},
  };
  // calls is cleared for each case, so each case sees only its own call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.window.calls.clear();
    auto r = h.call(c.name, c.args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::dump_compact(*r), c.answer);
    // internal_toggle_maximize logs toggle_maximize and close logs request_close, which shows the
    // WindowApi method each name reaches. The inner_size and outer_position answers are
    // FakeWindow's initial values.
    EXPECT_EQ(h.window.calls, std::vector<std::string>{c.call});
  }
  // With no monitor, the answer is null rather than an error.
  h.window.monitor.reset();
  EXPECT_EQ(json::dump_compact(*h.call("plugin:window|current_monitor")), "null");
}

TEST(PluginRouter, WindowArgumentErrorsAndFailures) {
  RouterHarness h;
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"plugin:window|set_size", R"({"width":1})",
       "invalid args `height` for command `plugin:window|set_size`: command plugin:window|set_size missing required "
       "key height"},
      {"plugin:window|set_size", R"({"width":1,"height":2,"unit":"inch"})",
       "invalid args `unit` for command `plugin:window|set_size`: unknown variant `inch`, expected `logical` or "
       "`physical`"},
      {"plugin:window|set_size", R"({"width":0,"height":2})", "window size must be positive"},
      {"plugin:window|set_always_on_top", R"({"value":"yes"})",
       "invalid args `value` for command `plugin:window|set_always_on_top`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  // The first case shows that height is checked before unit, and the second that unit is checked
  // before the size test.
  for (const auto& c : cases) {
    auto r = h.call(c.name, c.args);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_TRUE(h.window.calls.empty());  // nothing ran on bad arguments

  // From here on, every fallible FakeWindow call fails. maximize's error reaches the reply
  // unchanged.
  h.window.fail_with = fail(ErrorCode::NotFound, "no monitor");
  auto r = h.call("plugin:window|maximize");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no monitor");
  // maximized stays false because op skips the effect on failure.
  EXPECT_FALSE(h.window.maximized);
}

TEST(PluginRouter, EventEmitHandsPayloadTextOn) {
  RouterHarness h;
  EXPECT_TRUE(h.call("plugin:event|emit", R"({"event":"llm-cancel","payload":{"runId":"abc","x":1}})"));
  EXPECT_TRUE(h.call("plugin:event|emit", R"({"event":"llm-cancel","payload":null})"));
  EXPECT_TRUE(h.call("plugin:event|emit", R"({"event":"llm-cancel"})"));
  EXPECT_TRUE(h.call("plugin:event|emit", R"({"event":"llm-cancel","payload":{"runId":"a","runId":"b"}})"));
  // The payload text is the compact dump: an object, "null" for an explicit null, "" for no key,
  // and duplicate keys kept as given.
  EXPECT_EQ(h.events, (std::vector<std::pair<std::string, std::string>>{
                          {"llm-cancel", R"({"runId":"abc","x":1})"},
                          {"llm-cancel", "null"},
                          {"llm-cancel", ""},
                          {"llm-cancel", R"({"runId":"a","runId":"b"})"},  // left for the listener to refuse
                      }));
  // Without the required event name the call fails.
  EXPECT_FALSE(h.call("plugin:event|emit", R"({"payload":1})"));
}

TEST(PluginRouter, DialogOpenAnswersLater) {
  RouterHarness h;
  std::optional<Result<Json>> got;
  // Calls handle directly, because call would fail its exactly-once check on a deferred answer.
  h.router.handle("plugin:dialog|open", *json::parse(R"({"directory":true,"multiple":false})"),
                  [&](Result<Json> r) { got = std::move(r); });
  // No answer arrives until the host's picker replies.
  EXPECT_FALSE(got);
  ASSERT_TRUE(h.pending_pick);
  // Answering the stored reply delivers the path to the original caller.
  h.pending_pick(Json("/home/u/work"));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, Json("/home/u/work"));
  // directory:false is refused at once, before the picker hook is used.
  EXPECT_FALSE(h.call("plugin:dialog|open", R"({"directory":false})"));
}

TEST(PluginRouter, FolderPickAnswer) {
  EXPECT_EQ(*folder_pick_answer(nullptr), Json());
  EXPECT_EQ(*folder_pick_answer("/home/u/工作"), Json("/home/u/工作"));
  // Latin-1 bytes in a folder name: no text would name this folder, so no answer pretends to.
  auto r = folder_pick_answer("/home/u/caf\xe9");
  ASSERT_FALSE(r);
  // lossy_utf8 turns the stray Latin-1 byte into U+FFFD, but only in the error text.
  EXPECT_EQ(r.error().text(), "the chosen folder's path is not valid UTF-8: /home/u/caf\uFFFD");
}

TEST(PluginRouter, OpenerChecksTheSchemeBeforeLaunching) {
  RouterHarness h;
  // The upper-case scheme passes because the scheme is lower-cased before it is compared.
  for (const char* ok : {"https://example.com/d.zip", "http://example.com", "mailto:a@b.c", "tel:+123",
                         "HTTPS://EXAMPLE.COM"}) {
    EXPECT_TRUE(h.call("plugin:opener|open_url", (std::string(R"({"url":")") + ok + "\"}").c_str())) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "/etc/passwd",
                          "https:evil", "https:///x", "http://", "ftp://host/x", "tesselog://localhost/",
                          "https://a b", "", "mailto:", ":x", "smb://host/share"}) {
    // dump_compact builds the arguments, so the empty address and the one with a space arrive
    // intact.
    auto r = h.call("plugin:opener|open_url", json::dump_compact(Json{{"url", bad}}).c_str());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), std::string("Not allowed to open url ") + bad);
  }
  // Only the five accepted addresses reached launch_url; every refusal stopped before it.
  EXPECT_EQ(h.launched.size(), 5u);
  // A control byte after a valid host is refused by the blank-and-control scan.
  EXPECT_FALSE(check_openable_url("https://x/\x01"));
}

// A copy goes through the program's clipboard: the text as given, or the
// clipboard's failure as the answer (the page says so).
TEST(PluginRouter, ClipboardWritesTheTextOrSaysWhyNot) {
  RouterHarness h;
  // Multi-line non-ASCII text and the empty text are both copied unchanged.
  EXPECT_TRUE(h.call("plugin:clipboard|write_text", R"({"text":"保存失败: 磁盘已满\n第二行"})"));
  EXPECT_TRUE(h.call("plugin:clipboard|write_text", R"({"text":""})"));
  EXPECT_EQ(h.copied, (std::vector<std::string>{"保存失败: 磁盘已满\n第二行", ""}));

  // With no text key, required throws, and the ArgError message becomes the answer.
  auto missing = h.call("plugin:clipboard|write_text");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "invalid args `text` for command `plugin:clipboard|write_text`: command plugin:clipboard|write_text missing "
            "required key text");
  // A wrong type and an ungranted clipboard command both fail.
  EXPECT_FALSE(h.call("plugin:clipboard|write_text", R"({"text":3})"));
  EXPECT_FALSE(h.call("plugin:clipboard|read_text"));

  h.clipboard_status = fail(ErrorCode::Unavailable, "no display");
  auto refused = h.call("plugin:clipboard|write_text", R"({"text":"x"})");
  ASSERT_FALSE(refused);
  // The hook's own error code comes back, and nothing new is copied.
  EXPECT_EQ(refused.error().code, ErrorCode::Unavailable);
  EXPECT_EQ(h.copied.size(), 2u);

  // A host with no hooks answers Unavailable instead of calling an empty std::function.
  PluginRouter bare{PluginHost{}};
  std::optional<Result<Json>> got;
  bare.handle("plugin:clipboard|write_text", *json::parse(R"({"text":"x"})"), [&](Result<Json> r) { got = std::move(r); });
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().code, ErrorCode::Unavailable);
}

// The folder picker opens beside the last workspace, else at home; never on an
// empty "Recent" view for want of a folder.
TEST(FolderPickerStart, ParentOfTheLastWorkspaceElseHome) {
  tesselog::testing::TempDir dir;
  const auto base = dir.path();
  std::filesystem::create_directories(base / "notes" / "ws");
  std::filesystem::create_directories(base / "home");
  // Only the root varies; the other RecentWorkspace fields are fixed.
  const auto entry = [](std::string root) { return workspace::RecentWorkspace{std::move(root), "ws", std::nullopt, "0"}; };
  struct Case {
    std::string name;
    std::vector<workspace::RecentWorkspace> recent;
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> expected;
  };
  // The cases show that only the front entry counts, that a trailing slash names the same folder,
  // that relative and root entries fall back to home, and that a missing home gives none.
  const std::vector<Case> cases = {
      {"last workspace first", {entry((base / "notes" / "ws").string()), entry((base / "home").string())}, base / "home",
       base / "notes"},
      {"a trailing slash names the same folder", {entry((base / "notes" / "ws").string() + "/")}, std::nullopt, base / "notes"},
      {"no workspace yet", {}, base / "home", base / "home"},
      {"a relative root is no place", {entry("ws")}, base / "home", base / "home"},
      {"the root folder has no parent", {entry("/")}, base / "home", base / "home"},
      {"a home that is gone", {}, base / "missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folder_picker_start(c.recent, c.home), c.expected);
  }
}

}  // namespace
}  // namespace tesselog::shell
