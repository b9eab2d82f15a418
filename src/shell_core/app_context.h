// The constant value the desktop program needs before it opens its window: the
// configuration with the single window "main", the embedded UI files, the default
// icon, the package information and the granted plugin commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell_core/assets.h"
#include "util/result.h"
#include "util/version.h"

namespace tesselog::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tesselog";
  std::string url = "index.html";
  int width = 1400;  // logical pixels
  int height = 918;
  bool center = true;
  bool visible = false;  // shown by the page-load hook
  bool decorations = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, shadow = true, drag_drop_enabled = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false, skip_taskbar = false;
  bool zoom_hotkeys_enabled = false, javascript_disabled = false;
};

struct AppConfig {
  std::string product_name = "Tesselog";
  std::string version{tesselog::version::kText};
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::string dev_url = "http://localhost:1449/";  // loaded only by development builds
  std::string frontend_dist = "../dist";
  std::vector<std::string> bundle_icons;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name = "Tesselog";
  SemVer version{tesselog::version::kMajor, tesselog::version::kMinor, tesselog::version::kPatch};
  std::string description = "Tesselog - AI 赋能的工作完成日志与效能笔记系统";
  std::string package_name = "tesselog";
};

struct AppContext {
  AppConfig config;
  EmbeddedAssetTable assets;
  std::span<const unsigned char> default_icon_png;  // the 32 × 32 logo
  PackageInfo package;
  std::span<const std::string_view> granted_plugin_commands;

  const WindowConfig& main_window() const { return config.windows.front(); }
};

AppContext build_app_context(EmbeddedAssetTable&& assets, std::span<const unsigned char> default_icon_png);

// Runs build_app_context on a thread with an 8 MiB stack and waits for it. Errors:
// "unable to create thread with 8MiB stack: {reason}", or a line saying that the
// generated context failed during its creation.
Result<AppContext> build_app_context_on_thread(EmbeddedAssetTable assets,
                                               std::span<const unsigned char> default_icon_png);

}  // namespace tesselog::shell
