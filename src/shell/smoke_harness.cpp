#include "shell/smoke_harness.h"

#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell_core/bridge.h"
#include "util/number.h"

namespace tesselog::shell::smoke {
namespace {

struct State {
  Options options;
  WebKitWebView* view = nullptr;
  std::function<void()> request_close;
  bool load_failed = false;
  bool page_answered = false;
  bool page_text_ok = false;
  int page_reads = 0;
  bool close_refused = false;
  bool destroyed = false;
  bool close_asked = false;
};

State& state() {
  static State s;
  return s;
}

void say(const std::string& line) {
  std::printf("smoke: %s\n", line.c_str());
  std::fflush(stdout);
}

// Asks the window to close as the system would, once: when the hold ends, or
// earlier on SIGUSR1 (the smoke script's "checked, go on").
void request_close() {
  if (state().close_asked) return;
  state().close_asked = true;
  say("requesting close");
  state().request_close();
}

void hold_then_close() {
  g_timeout_add(static_cast<guint>(state().options.hold_ms), [](gpointer) -> gboolean {
    request_close();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

void read_page() {
  if (!state().view) return;
  const char* script = "document.getElementById('root').innerText";
  webkit_web_view_evaluate_javascript(
      state().view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer) {
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(obj), res, &err);
        std::string text;
        if (v) {
          char* s = jsc_value_to_string(v);
          text = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          text = std::string("(error: ") + (err ? err->message : "?") + ")";
          g_clear_error(&err);
        }
        // The welcome page, once its recent list is in.
        state().page_text_ok = text.find("Tesselog") != std::string::npos &&
                               text.find("打开 / 新建工作区…") != std::string::npos;
        // React may not have rendered the answer yet (a loaded machine renders
        // late): read again, for up to a minute of reads.
        if (!state().page_text_ok && ++state().page_reads < 300) {
          g_timeout_add(200, [](gpointer) -> gboolean {
            read_page();
            return G_SOURCE_REMOVE;
          }, nullptr);
          return;
        }
        std::string flat = text;
        for (auto& c : flat) c = c == '\n' ? '|' : c;
        say("page shows: " + flat);
        // Hold the page for a screenshot, then ask the window to close.
        hold_then_close();
      },
      nullptr);
}

}  // namespace

bool parse_arg(std::string_view arg, Options& options) {
  constexpr std::string_view kHold = "--smoke-hold-ms=";
  if (arg == "--smoke-broken-page") {
    options.broken_page = true;
    return true;
  }
  if (arg.starts_with(kHold)) {
    options.hold_ms = number::parse<int>(arg.substr(kHold.size())).value_or(-1);
    if (options.hold_ms < 0) {
      std::fprintf(stderr, "tesselog_smoke: %s wants a number of milliseconds\n", std::string(arg).c_str());
      std::exit(2);
    }
    return true;
  }
  return false;
}

void start(const Options& options, WebKitWebView* view, std::function<void()> close) {
  state().options = options;
  state().view = view;
  state().request_close = std::move(close);
  g_unix_signal_add(SIGUSR1, [](gpointer) -> gboolean {
    request_close();
    return G_SOURCE_CONTINUE;
  }, nullptr);
  g_timeout_add_seconds(240, [](gpointer) -> gboolean {
    say("timed out");
    std::fflush(nullptr);
    std::_Exit(1);  // the test has failed; nothing of its run is worth keeping
  }, nullptr);
}

void on_answer(std::string_view message_text, bool ok) {
  auto call = parse_bridge_message(message_text);
  if (!call || call->cmd != "read_recent_workspaces" || !ok || state().page_answered) return;
  state().page_answered = true;
  // Give React a moment to render the answer before reading it back (again until it shows).
  g_timeout_add(400, [](gpointer) -> gboolean {
    read_page();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// Broken page: once the failed page's window is up, ask it to close.
void on_load_failed() {
  if (state().load_failed) return;
  state().load_failed = true;
  say("page failed to load");
  hold_then_close();
}

void on_close_refused() { state().close_refused = true; }

void on_destroyed() {
  state().destroyed = true;
  state().view = nullptr;
}

int verdict() {
  const auto& s = state();
  const bool passed = s.options.broken_page ? s.load_failed && !s.page_answered && !s.close_refused && s.destroyed
                                            : s.page_answered && s.page_text_ok && s.close_refused && s.destroyed;
  if (passed) {
    say("passed");
    return 0;
  }
  std::printf("smoke: failed=%d answered=%d text=%d close_refused=%d destroyed=%d\n", s.load_failed, s.page_answered,
              s.page_text_ok, s.close_refused, s.destroyed);
  say("failed");
  return 1;
}

}  // namespace tesselog::shell::smoke
