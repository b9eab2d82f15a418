#include "shell/application.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "commands/command.h"
#include "config/debug_settings.h"
#include "debug_server/server.h"
#include "debug_server/stores.h"
#include "shell/gtk_window.h"
#ifdef TESSELOG_SMOKE_TEST
#include "shell/smoke_harness.h"
#endif
#include "shell_core/app_context.h"
#include "shell_core/bridge.h"
#include "shell_core/generated_assets.h"
#include "shell_core/lifecycle.h"
#include "shell_core/log_sinks.h"
#include "shell_core/navigation.h"
#include "shell_core/opener.h"
#include "util/env.h"
#include "util/log.h"

namespace tesselog::shell {
namespace {

#ifdef TESSELOG_DEV_SERVER
constexpr bool kDevServer = true;
#else
constexpr bool kDevServer = false;  // release builds never load or admit the dev server
#endif

#ifdef TESSELOG_SMOKE_TEST
constexpr bool kSmokeTest = true;  // private web data, page console on stdout
#else
constexpr bool kSmokeTest = false;
#endif

constexpr int kResizeBorder = 5;  // px of the undecorated window's edge that resize it

// Everything the running program holds. Created once and never freed: worker
// threads may still hand results over while the process ends.
struct Shell {
  ShellOptions options;
  std::optional<AppContext> context;
  std::shared_ptr<debug_server::Stores> stores;
  std::unique_ptr<debug_server::DebugServer> debug_server;
  std::shared_ptr<commands::Context> command_context;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkWindowApi> window_api;
  std::unique_ptr<Lifecycle> lifecycle;
  std::unique_ptr<PluginRouter> router;
  std::unique_ptr<Bridge> bridge;
  PhysicalSize last_size;
};

Shell* g_shell = nullptr;

auto logger() { return log::get("tesselog_lib"); }

// Runs `fn` on the GTK main thread, later, whichever thread calls this.
template <class F>
void on_main_thread(F fn) {
  auto* heap = new F(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<F*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<F*>(p); });
}

// Core -> page. The script is built here, from JSON values only.
void emit_event(std::string_view event, const json::Json& payload) {
  on_main_thread([script = event_script(event, payload)] {
    if (g_shell && g_shell->view) {
      webkit_web_view_evaluate_javascript(g_shell->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

// ---- page -> core ----

// The page's pending call: answered once, on the main thread, releasing what it holds.
commands::Reply page_reply(WebKitScriptMessageReply* reply, JSCValue* value, [[maybe_unused]] std::string text) {
  JSCContext* js = jsc_value_get_context(value);
  commands::Reply answer = [reply, js, text = std::move(text)](Result<json::Json> r) {
    // The answer may come from a worker thread; WebKit is touched only on the main thread.
    const bool ok = r.has_value();
    on_main_thread([reply, js, ok, answer = BridgeReply(std::move(r)), text] {
      JSCValue* v = jsc_value_new_string(js, answer.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
#ifdef TESSELOG_SMOKE_TEST
      smoke::on_answer(text, ok);
#else
      (void)ok;
#endif
    });
  };
  // Taken last: nothing above may fail once the references are held.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  return answer;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  std::string text, uri;
  commands::Reply answer;
  try {
    if (jsc_value_is_string(value)) {
      char* s = jsc_value_to_string(value);
      text = s ? s : "";
      g_free(s);
    }
    const char* u = g_shell->view ? webkit_web_view_get_uri(g_shell->view) : nullptr;
    uri = u ? u : "";
    answer = page_reply(reply, value, kSmokeTest ? text : std::string());
  } catch (const std::exception& e) {
    // Not yet handed on: the page's promise is settled here.
    webkit_script_message_reply_return_error_message(reply, (std::string("the call was not taken: ") + e.what()).c_str());
    return TRUE;
  }
  g_shell->bridge->route_message(uri, text, std::move(answer));  // answers exactly once
  return TRUE;
}

// ---- the page's files ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto served = serve_asset(g_shell->context->assets, uri ? uri : "");
  if (!served) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the index page is missing from the program");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const gsize size = served->bytes.size();
  GBytes* bytes = g_bytes_new(served->bytes.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(served->mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(kDevServer).c_str());
  // Also as a header: with custom headers WebKit reads the type from them, and a
  // stylesheet without one is dropped.
  soup_message_headers_append(headers, "Content-Type", std::string(served->mime).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation lock ----

Status launch_url(const std::string& url);

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest r;
  r.uri = uri ? uri : "";
  r.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  r.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  r.main_button = webkit_navigation_action_get_mouse_button(action) == 1;
  r.ctrl_or_shift = webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  r.user_gesture = webkit_navigation_action_is_user_gesture(action);
  switch (decide_navigation(r, kDevServer)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenExternally:
      if (auto opened = launch_url(std::string(r.uri)); !opened) logger()->warn("{}", opened.error());
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::Refuse:
      logger()->debug("refused navigation away from the app page");
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// ---- page load and close ----

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) g_shell->lifecycle->handle_page_load(kMainLabel, LoadEvent::Started);
  if (event == WEBKIT_LOAD_FINISHED) g_shell->lifecycle->handle_page_load(kMainLabel, LoadEvent::Finished);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A navigation this program refused or cancelled is not a failure of the page.
  if (error && (error->domain == WEBKIT_POLICY_ERROR ||
                g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))) {
    return TRUE;
  }
  g_shell->lifecycle->handle_load_failed(kMainLabel, uri ? uri : "", error ? error->message : "unknown error");
#ifdef TESSELOG_SMOKE_TEST
  smoke::on_load_failed();
#endif
  return TRUE;  // no error page: it would look like a loaded page that cannot answer a close
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* uri = webkit_web_view_get_uri(view);
  g_shell->lifecycle->handle_load_failed(kMainLabel, uri ? uri : "",
                                         reason == WEBKIT_WEB_PROCESS_CRASHED ? "the page's process crashed"
                                                                              : "the page's process was ended");
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  const bool refused = g_shell->lifecycle->handle_close_requested();
#ifdef TESSELOG_SMOKE_TEST
  if (refused) smoke::on_close_refused();
#endif
  return refused ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer) {
  g_shell->view = nullptr;
  g_shell->window = nullptr;
  g_shell->window_api->forget();
  // The window is gone: no new call is taken from here on.
  g_shell->command_context->workers->close();
#ifdef TESSELOG_SMOKE_TEST
  smoke::on_destroyed();
#endif
  gtk_main_quit();
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer) {
  g_shell->window_api->on_state(ev->new_window_state);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer) {
  g_shell->window_api->on_configure();
  auto size = g_shell->window_api->inner_size();
  if (size && (size->width != g_shell->last_size.width || size->height != g_shell->last_size.height)) {
    g_shell->last_size = *size;
    emit_event("window-resized", json::Json{{"width", size->width}, {"height", size->height}});
  }
  return FALSE;
}

// The window has no frame: presses on its outer border resize it.
std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y) {
  if (!g_shell->window || gtk_window_is_maximized(GTK_WINDOW(g_shell->window))) return std::nullopt;
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

GdkCursor* edge_cursor(GdkDisplay* display, GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return gdk_cursor_new_from_name(display, "nw-resize");
    case GDK_WINDOW_EDGE_NORTH_EAST: return gdk_cursor_new_from_name(display, "ne-resize");
    case GDK_WINDOW_EDGE_SOUTH_WEST: return gdk_cursor_new_from_name(display, "sw-resize");
    case GDK_WINDOW_EDGE_SOUTH_EAST: return gdk_cursor_new_from_name(display, "se-resize");
    case GDK_WINDOW_EDGE_NORTH: return gdk_cursor_new_from_name(display, "n-resize");
    case GDK_WINDOW_EDGE_SOUTH: return gdk_cursor_new_from_name(display, "s-resize");
    case GDK_WINDOW_EDGE_WEST: return gdk_cursor_new_from_name(display, "w-resize");
    default: return gdk_cursor_new_from_name(display, "e-resize");
  }
}

// Shows a resize cursor over the border; the page sets its own cursors elsewhere.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer) {
  static bool on_edge = false;
  GdkWindow* gw = gtk_widget_get_window(widget);
  if (!gw) return FALSE;
  if (auto edge = edge_at(widget, ev->x, ev->y)) {
    GdkCursor* cursor = edge_cursor(gtk_widget_get_display(widget), *edge);
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
    on_edge = true;
    return TRUE;  // the page does not see pointer moves on the border
  }
  if (on_edge) {
    gdk_window_set_cursor(gw, nullptr);
    on_edge = false;
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* ev, gpointer) {
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  g_shell->window_api->on_button_press(*ev);
  if (ev->button != 1) return FALSE;
  if (auto edge = edge_at(widget, ev->x, ev->y)) {
    gtk_window_begin_resize_drag(GTK_WINDOW(g_shell->window), *edge, static_cast<gint>(ev->button),
                                 static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time);
    return TRUE;
  }
  return FALSE;
}

// ---- plugins of the platform ----

void pick_folder(commands::Reply reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, g_shell->window ? GTK_WINDOW(g_shell->window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  const auto recent = workspace::load_recent_workspaces();
  if (auto start = folder_picker_start(recent, env::home_dir())) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     std::unique_ptr<commands::Reply> r(static_cast<commands::Reply*>(p));
                     char* path = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))
                                                                  : nullptr;
                     auto answer = folder_pick_answer(path);  // null: cancelled
                     g_free(path);
                     (*r)(std::move(answer));
                     g_object_unref(d);
                   }),
                   new commands::Reply(std::move(reply)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Status launch_url(const std::string& url) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
  std::string e = err ? err->message : "unknown error";
  g_clear_error(&err);
  return fail(ErrorCode::Unavailable, "cannot open " + url + ": " + e);
}

// The system clipboard ("CLIPBOARD", what Ctrl+V pastes). The program owns the
// text until another program takes the clipboard; a clipboard manager, where one
// runs, keeps it after the program ends.
Status write_clipboard(const std::string& text) {
  GdkDisplay* display = g_shell->window ? gtk_widget_get_display(g_shell->window) : gdk_display_get_default();
  if (!display) return fail(ErrorCode::Unavailable, "no display for the clipboard");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail(ErrorCode::Unavailable, "no clipboard on this display");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

// ---- window and web view ----

std::filesystem::path cache_base() {
  if (auto x = env::get("XDG_CACHE_HOME"); x && !x->empty() && std::filesystem::path(*x).is_absolute()) return *x;
  if (auto home = env::home_dir()) return *home / ".cache";
  return {};
}

WebKitWebContext* make_web_context(const AppContext& ctx, bool ephemeral) {
  WebKitWebContext* web = nullptr;
  auto data = env::user_data_dir();
  auto cache = cache_base();
  if (ephemeral || !data || cache.empty()) {
    web = webkit_web_context_new_ephemeral();
  } else {
    // The page's local storage lives beside the program's own data.
    const auto data_dir = (*data / ctx.config.identifier / "webkit").string();
    const auto cache_dir = (cache / ctx.config.identifier).string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  }
  webkit_web_context_register_uri_scheme(web, std::string(kAppScheme).c_str(), on_scheme_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  return web;
}

bool set_icon_from_file(const std::filesystem::path& path) {
  GError* err = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pixbuf) {
    g_clear_error(&err);
    return false;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  gtk_window_set_icon(GTK_WINDOW(g_shell->window), rgba ? rgba : pixbuf);
  if (rgba) g_object_unref(rgba);
  g_object_unref(pixbuf);
  return true;
}

void set_default_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void create_main_window() {
  const AppContext& ctx = *g_shell->context;
  const WindowConfig& wc = ctx.main_window();
  set_default_icon(ctx.default_icon_png);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_shell->window = window;
  // The installed icon theme's icon, named like the desktop entry's Icon; an icon
  // file the setup hook finds replaces it, and without either the embedded default
  // icon shows.
  gtk_window_set_icon_name(GTK_WINDOW(window), ctx.config.identifier.c_str());
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
  gtk_window_set_position(GTK_WINDOW(window), wc.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window), wc.always_on_top);
  g_shell->window_api = std::make_unique<GtkWindowApi>(GTK_WINDOW(window));
  g_shell->lifecycle = std::make_unique<Lifecycle>(*g_shell->window_api, emit_event);
  g_shell->router = std::make_unique<PluginRouter>(PluginHost{
      g_shell->window_api.get(), pick_folder, launch_url,
      [](const std::string& event, const std::string& payload) {
        if (event == kCloseListenerEvent) g_shell->lifecycle->page_listens_for_close();
        handle_page_event(event, payload);
      },
      write_clipboard});
  g_shell->bridge = std::make_unique<Bridge>(*g_shell->router, g_shell->command_context, kDevServer);

  WebKitWebContext* web = make_web_context(ctx, kSmokeTest);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::tesselog", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tesselog", nullptr);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  g_shell->view = view;

  // The default (dark) colour set's background from the first frame on: without
  // it the window shows grey, then white, until the page has painted.
  const GdkRGBA page_background{30.0 / 255.0, 30.0 / 255.0, 30.0 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &page_background);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !wc.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, kDevServer);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (kSmokeTest) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Hidden until the page has loaded; the page-load hook shows it.
  const std::string url = kDevServer ? ctx.config.dev_url : std::string(kAppOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(view, url.c_str());
}

// The setup hook, once the window exists.
void setup_app() {
  set_first_icon(window_icon_candidates(), set_icon_from_file);
  // The debug server runs on threads of its own until the main loop ends.
  start_debug_server_if_on(config::debug_server_settings(), [](std::uint16_t port) {
    try {
      g_shell->debug_server = debug_server::DebugServer::start(port, g_shell->stores);
    } catch (const std::system_error&) {
      std::fprintf(stderr, "failed to spawn thread\n");
      std::abort();
    }
  });
  // The "llm-cancel" listener is handle_page_event, wired into the plugin router.
}

}  // namespace

int run_application(const ShellOptions& options) {
  g_shell = new Shell;
  g_shell->options = options;
  // Log targets: stdout, the capped file, the page.
  install_log_sinks(env::app_log_dir(), [](std::string_view level, std::string line) {
    emit_event("log", json::Json{{"level", std::string(level)}, {"message", std::move(line)}});
  });

  // Managed state: the four debug stores, shared with the commands.
  g_shell->stores = debug_server::make_stores();
  g_shell->command_context = std::make_shared<commands::Context>();
  g_shell->command_context->emit = emit_event;
  g_shell->command_context->debug = g_shell->stores;
  g_shell->stores->program = g_shell->command_context->state;

  auto context = build_app_context_on_thread(
#ifdef TESSELOG_SMOKE_TEST
      options.smoke.broken_page ? EmbeddedAssetTable({}, {}) :
#endif
                                generated_asset_table(),
      generated_default_icon());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().message.c_str());
    return 101;
  }
  g_shell->context.emplace(std::move(*context));

  // The window's class (both parts of WM_CLASS on X11, the app id on Wayland) is the
  // application identifier, the name of the installed desktop entry (its
  // StartupWMClass): a launcher groups the running window with the entry.
  const std::string app_id(env::kAppIdentifier);
  g_set_prgname(app_id.c_str());
  g_set_application_name("Tesselog");
  // Window position and keep-above need X11; Wayland sessions run it through XWayland.
  if (!env::get("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Tesselog application: cannot open a display\n");
    return 101;
  }
  gdk_set_program_class(app_id.c_str());
  create_main_window();
  setup_app();
#ifdef TESSELOG_SMOKE_TEST
  smoke::start(options.smoke, g_shell->view, [] { g_shell->window_api->request_close(); });
#endif
  gtk_main();

  int code = 0;
#ifdef TESSELOG_SMOKE_TEST
  code = smoke::verdict();
#endif
  // The debug connections end before anything they use is torn down.
  if (g_shell->debug_server) g_shell->debug_server->stop();
  // Commands still running (a save, say) finish before the process ends.
  const bool all_finished = finish_commands(*g_shell->command_context->workers);
  spdlog::shutdown();
  std::fflush(nullptr);
  // A command that does not end within the bound keeps running on its thread: the
  // process ends without tearing down state that thread may still use.
  if (!all_finished) std::quick_exit(code);
  return code;
}

}  // namespace tesselog::shell
