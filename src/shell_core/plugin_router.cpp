/*
 * Routes the page's "plugin:<namespace>|<command>" calls to the platform hooks in PluginHost,
 * after an exact-name check against the grant table. handle refuses any name not in kGranted,
 * splits the rest at the '|', parses arguments through commands::Args and answers through the
 * reply. Window operations go to window_call, which turns each WindowApi Status or Result into
 * JSON through done and map. Argument errors thrown by Args or unit_of are caught in handle and
 * answered as InvalidArgument; only the folder picker answers later, by handing its reply to the
 * host.
 */
#include "shell_core/plugin_router.h"

#include <algorithm>

#include "shell_core/opener.h"
#include "storage/disk.h"
#include "util/text.h"

namespace tesselog::shell {
namespace {

// Names are matched whole and case-sensitively, so "plugin:Window|minimize" or a trailing space
// matches nothing. Every entry has the "plugin:" prefix and exactly one '|', which the split in
// handle relies on.
constexpr std::string_view kGranted[] = {
    "plugin:window|minimize",        "plugin:window|maximize",
    "plugin:window|unmaximize",      "plugin:window|toggle_maximize",
    "plugin:window|is_maximized",    "plugin:window|close",
    "plugin:window|destroy",         "plugin:window|set_focus",
    "plugin:window|is_always_on_top", "plugin:window|set_always_on_top",
    "plugin:window|inner_size",      "plugin:window|outer_position",
    "plugin:window|set_size",        "plugin:window|set_position",
    "plugin:window|center",          "plugin:window|current_monitor",
    "plugin:window|start_dragging",  "plugin:window|internal_toggle_maximize",
    "plugin:event|emit",             "plugin:dialog|open",
    "plugin:opener|open_url",        "plugin:clipboard|write_text",
};

using json::Json;

// Turns a Status into a reply: JSON null on success, otherwise the same error.
Result<Json> done(Status s) {
  if (!s) return fail(s.error());
  return Json();
}

// The optional "unit" argument defaults to "logical". Any other text throws ArgError, which handle
// answers as InvalidArgument with this message; for example "inch" for set_size.
Unit unit_of(const commands::Args& a) {
  auto unit = a.optional<std::string>("unit").value_or("logical");
  if (unit == "logical") return Unit::Logical;
  if (unit == "physical") return Unit::Physical;
  throw commands::ArgError("invalid args `unit` for command `" + a.command() +
                           "`: unknown variant `" + unit + "`, expected `logical` or `physical`");
}

// std::expected::transform is missing from this standard library.
template <class T, class F>
Result<Json> map(Result<T> r, F f) {
  // An error passes through unchanged; on success f builds the JSON from the value.
  if (!r) return fail(r.error());
  return f(*r);
}

// The key names are the ones the page reads: x and y, width and height.
Json position_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }

}  // namespace

// Views the same table that is_granted searches.
std::span<const std::string_view> granted_plugin_commands() { return kGranted; }

// Only a prefix test; it does not check the grant.
bool is_plugin_call(std::string_view name) { return name.starts_with("plugin:"); }

bool is_granted(std::string_view name) {
  return std::find(std::begin(kGranted), std::end(kGranted), name) != std::end(kGranted);
}

// The single refusal text, shared by handle and window_call.
std::string acl_refusal(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

Result<Json> folder_pick_answer(const char* chosen_path) {
  // A null path means the user cancelled. It is answered as JSON null, not as an error.
  if (!chosen_path) return Json();
  // lossy_utf8 is used only for the error text; no answer ever carries a path with replaced bytes.
  if (!text::is_valid_utf8(chosen_path)) {
    return fail(ErrorCode::InvalidArgument, "the chosen folder's path is not valid UTF-8: " + text::lossy_utf8(chosen_path));
  }
  return Json(std::string(chosen_path));
}

std::optional<std::filesystem::path> folder_picker_start(std::span<const workspace::RecentWorkspace> recent,
                                                         const std::optional<std::filesystem::path>& home) {
  // Only the front entry is tried. If it fails any check, the older entries are not looked at and
  // home comes next.
  if (!recent.empty()) {
    std::filesystem::path root = std::filesystem::path(recent.front().root).lexically_normal();
    // lexically_normal keeps a trailing separator, so "/a/b/" has an empty filename. Its
    // parent_path "/a/b" is then the folder itself.
    if (!root.has_filename()) root = root.parent_path();  // "/a/b/" names the folder b
    // is_absolute rejects a relative root such as "ws", and has_relative_path rejects "/", which
    // has no parent. The parent must also be a folder on disk. Example: "/base/notes/ws/" becomes
    // "/base/notes/ws", so the answer is "/base/notes".
    if (root.is_absolute() && root.has_relative_path() && storage::disk_at(root.parent_path()).is_folder(root.parent_path())) {
      return root.parent_path();
    }
  }
  // Home is used only while it is still a folder. Otherwise there is no start folder and the
  // toolkit chooses.
  if (home && storage::disk_at(*home).is_folder(*home)) return *home;
  return std::nullopt;
}

Result<Json> PluginRouter::window_call(std::string_view op, const commands::Args& a) {
  // handle has already checked that host_.window is non-null.
  WindowApi& w = *host_.window;
  if (op == "minimize") return done(w.minimize());
  if (op == "maximize") return done(w.maximize());
  if (op == "unmaximize") return done(w.unmaximize());
  // Both granted names run the same toggle.
  if (op == "toggle_maximize" || op == "internal_toggle_maximize") return done(w.toggle_maximize());
  if (op == "is_maximized") return map(w.is_maximized(), [](bool b) { return Json(b); });
  // close cannot fail here: the request goes through the close hook, and the answer is null at
  // once.
  if (op == "close") {
    w.request_close();
    return Json();
  }
  if (op == "destroy") {
    w.destroy();
    return Json();
  }
  if (op == "set_focus") return done(w.set_focus());
  if (op == "is_always_on_top") return map(w.is_always_on_top(), [](bool b) { return Json(b); });
  if (op == "set_always_on_top") return done(w.set_always_on_top(a.required<bool>("value")));
  if (op == "inner_size") return map(w.inner_size(), size_json);
  if (op == "outer_position") return map(w.outer_position(), position_json);
  if (op == "set_size") {
    // All three arguments are parsed before the size test, so a missing or bad argument is
    // reported first. The negated comparison also refuses NaN.
    auto width = a.required<double>("width");
    auto height = a.required<double>("height");
    auto unit = unit_of(a);
    if (!(width > 0 && height > 0)) return fail(ErrorCode::InvalidArgument, "window size must be positive");
    return done(w.set_size(width, height, unit));
  }
  if (op == "set_position") {
    auto x = a.required<double>("x");
    auto y = a.required<double>("y");
    return done(w.set_position(x, y, unit_of(a)));
  }
  if (op == "center") return done(w.center());
  if (op == "current_monitor") {
    // An absent monitor answers null, and a monitor without a name gives "name": null.
    return map(w.current_monitor(), [](const std::optional<MonitorInfo>& m) -> Json {
      if (!m) return Json();
      return Json{{"name", json::or_null(m->name)},
                  {"scaleFactor", m->scale_factor},
                  {"position", position_json(m->position)},
                  {"size", size_json(m->size)},
                  {"workArea", Json{{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
    });
  }
  if (op == "start_dragging") return done(w.start_dragging());
  // Reached only by a granted window name that has no branch above. It gets the same ACL text as
  // handle would give.
  return fail(ErrorCode::InvalidArgument, acl_refusal("plugin:window|" + std::string(op)));
}

void PluginRouter::handle(const std::string& name, const json::Json& args, commands::Reply reply) {
  // The refusal comes before any parsing, so a name not in the table never reaches a host hook.
  if (!is_granted(name)) {
    reply(fail(ErrorCode::InvalidArgument, acl_refusal(name)));
    return;
  }
  const auto bar = name.find('|');
  // 7 is the length of "plugin:". The grant check guarantees that prefix and a '|', so bar is
  // never npos here. For example, "plugin:window|minimize" gives ns "window" and op "minimize".
  const std::string_view ns = std::string_view(name).substr(7, bar - 7);
  const std::string_view op = std::string_view(name).substr(bar + 1);
  // Each ArgError thrown below, by Args or by unit_of, becomes exactly one InvalidArgument reply.
  try {
    commands::Args a(name, args);
    if (ns == "window") {
      // If the window is gone, the call answers Unavailable instead of dereferencing a null
      // pointer.
      if (!host_.window) return reply(fail(ErrorCode::Unavailable, "the window is gone"));
      return reply(window_call(op, a));
    }
    if (ns == "event") {
      auto event = a.required<std::string>("event");
      auto payload = a.optional<Json>("payload");
      // An absent payload is the empty text; a JSON null is "null".
      bool present = args.is_object() && args.contains("payload");
      std::string text = present ? json::dump_compact(payload ? *payload : Json()) : std::string();
      // With no event hook the call still answers null.
      if (host_.page_event) host_.page_event(event, text);
      return reply(Json());
    }
    if (ns == "dialog") {
      // Only the folder picker exists: one directory, no multiple selection.
      if (a.optional<bool>("directory") == false || a.optional<bool>("multiple") == true) {
        return reply(fail(ErrorCode::InvalidArgument, "only the single folder picker is available"));
      }
      if (!host_.pick_folder) return reply(fail(ErrorCode::Unavailable, "no folder picker"));
      // The reply moves to the host, so this call answers nothing now. The host answers when the
      // picker closes.
      host_.pick_folder(std::move(reply));
      return;
    }
    if (ns == "opener") {
      auto url = a.required<std::string>("url");
      // The scheme check runs before the launcher is looked up, so a refused address gets the
      // refusal text whether or not a launcher exists.
      if (auto ok = check_openable_url(url); !ok) return reply(fail(ok.error()));
      if (!host_.launch_url) return reply(fail(ErrorCode::Unavailable, "no handler for url " + url));
      return reply(done(host_.launch_url(url)));
    }
    if (ns == "clipboard") {
      auto text = a.required<std::string>("text");
      if (!host_.write_clipboard) return reply(fail(ErrorCode::Unavailable, "no clipboard"));
      // The clipboard hook's failure becomes the answer as it is.
      return reply(done(host_.write_clipboard(text)));
    }
    // Reached only by a granted namespace that has no branch above.
    reply(fail(ErrorCode::InvalidArgument, acl_refusal(name)));
  } catch (const commands::ArgError& e) {
    // e.what() carries the full argument message, such as "invalid args `unit` for command ...".
    reply(fail(ErrorCode::InvalidArgument, e.what()));
  }
}

}  // namespace tesselog::shell
