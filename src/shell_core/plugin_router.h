// The shell's own operations that the page calls as "plugin:<namespace>|<command>".
// Only the grants the page uses exist: the window operations, "plugin:event|emit",
// "plugin:dialog|open" (folder picker), "plugin:opener|open_url" and
// "plugin:clipboard|write_text" (the web view refuses the page's own clipboard
// call on the app's scheme, so a copy goes through the program). Every other
// plugin name is refused with "Command {name} not allowed by ACL".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "shell_core/window_api.h"
#include "util/json.h"
#include "workspace/recent.h"

namespace tesselog::shell {

// The granted plugin commands, for the window "main" and the app's own page only.
std::span<const std::string_view> granted_plugin_commands();

bool is_plugin_call(std::string_view name);
bool is_granted(std::string_view name);
std::string acl_refusal(std::string_view name);

// The folder picker's answer for the path the user chose (null: cancelled). A path
// that is not valid UTF-8 is refused: a text with replacement characters would
// name another folder.
Result<json::Json> folder_pick_answer(const char* chosen_path);

// Where the folder picker opens: the folder holding the most recently opened
// workspace (the front of `recent`), else the home folder, else none (the
// toolkit's default). A picker left to its "Recent" view offers no folder to open.
std::optional<std::filesystem::path> folder_picker_start(std::span<const workspace::RecentWorkspace> recent,
                                                         const std::optional<std::filesystem::path>& home);

// What the router needs of the platform.
struct PluginHost {
  WindowApi* window = nullptr;
  // Shows the folder picker and answers the chosen path, or null when cancelled.
  std::function<void(commands::Reply)> pick_folder;
  // Hands an address (already checked) to the system's default handler.
  std::function<Status(const std::string& url)> launch_url;
  // An event from the page: its name and its payload as JSON text ("" when absent).
  std::function<void(const std::string& event, const std::string& payload)> page_event;
  // Puts the text (valid UTF-8) on the system clipboard.
  std::function<Status(const std::string& text)> write_clipboard;
};

class PluginRouter {
 public:
  explicit PluginRouter(PluginHost host) : host_(std::move(host)) {}

  // Answers the call exactly once: refused, failed or done.
  void handle(const std::string& name, const json::Json& args, commands::Reply reply);

 private:
  Result<json::Json> window_call(std::string_view op, const commands::Args& a);

  PluginHost host_;
};

}  // namespace tesselog::shell
