// The list of recently opened workspaces: `recent_workspaces.json` in the
// `tesselog` folder of the per-user application data folder. A convenience file:
// a damaged list reads as empty and is overwritten by the next change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace tesselog::workspace {

struct RecentWorkspace {
  std::string root;
  std::string name;
  std::optional<std::string> config_path;
  std::string last_opened_at;  // whole seconds since 1970

  bool operator==(const RecentWorkspace&) const = default;
};

inline constexpr std::size_t kMaxRecentWorkspaces = 10;

json::Json to_json(const RecentWorkspace& entry);

// The path of the list; creates its `tesselog` folder (also when only reading).
Result<std::filesystem::path> recent_workspaces_path();

// The stored list, keeping only entries whose root is an existing folder. Any
// failure (no data folder, unreadable or invalid file) gives the empty list.
std::vector<RecentWorkspace> load_recent_workspaces();

// Puts an entry at the front: drops entries with the same root text and keeps
// the first ten.
void push_front(std::vector<RecentWorkspace>& list, RecentWorkspace entry);

// Serialises the list (pretty, "[]" when empty) and writes it whole.
Status save_recent_workspaces(const std::vector<RecentWorkspace>& list);

// The pretty JSON text of a list.
Result<std::string> recent_workspaces_text(const std::vector<RecentWorkspace>& list);

// Error prefixes.
inline constexpr std::string_view kSerializeRecentError = "序列化最近工作区失败: ";
inline constexpr std::string_view kWriteRecentError = "写入最近工作区失败: ";
inline constexpr std::string_view kClearRecentError = "清空最近工作区失败: ";

}  // namespace tesselog::workspace

namespace tesselog::json {

// An object (`configPath` missing or null = absent) or an array of four values.
template <>
struct Codec<workspace::RecentWorkspace> {
  static workspace::RecentWorkspace read(const Value& v);
};

}  // namespace tesselog::json
