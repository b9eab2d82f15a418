// The list of recently opened workspaces: `recent_workspaces.json` in the
// `tesselog` folder of the per-user application data folder. A convenience file:
// a damaged list reads as empty, and the next change moves it aside (keeping it)
// before writing a new one. Every change reads, alters and writes the list under
// one lock, in this process and (through `flock`) across processes, so that
// programs adding folders at once lose none of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Error prefixes.
inline constexpr std::string_view kSerializeRecentError = "序列化最近工作区失败: ";
inline constexpr std::string_view kWriteRecentError = "写入最近工作区失败: ";
inline constexpr std::string_view kClearRecentError = "清空最近工作区失败: ";
inline constexpr std::string_view kKeepDamagedError = "现有列表无法读取且未能留存副本，不予覆盖: ";

json::Json to_json(const RecentWorkspace& entry);

// The path of the list; creates its `tesselog` folder (also when only reading).
Result<std::filesystem::path> recent_workspaces_path();

// The stored list, keeping only entries whose root is an existing folder. Any
// failure (no data folder, unreadable or invalid file) gives the empty list.
std::vector<RecentWorkspace> load_recent_workspaces();

// Puts an entry at the front: drops entries with the same root text and keeps
// the first ten.
void push_front(std::vector<RecentWorkspace>& list, RecentWorkspace entry);

// Reads the stored list (as `load_recent_workspaces` does), lets `change` alter
// it and writes it back, all under the list's lock. A damaged file is moved aside
// to `recent_workspaces.json.bad-<secs>` first; when that fails, nothing is
// written. A failure is `{write_error}{cause}`.
Status update_recent_workspaces(const std::function<void(std::vector<RecentWorkspace>&)>& change,
                                std::string_view write_error = kWriteRecentError);

// The pretty JSON text of a list.
Result<std::string> recent_workspaces_text(const std::vector<RecentWorkspace>& list);


}  // namespace tesselog::workspace

namespace tesselog::json {

// An object (`configPath` missing or null = absent) or an array of four values.
template <>
struct Codec<workspace::RecentWorkspace> {
  static workspace::RecentWorkspace read(const Value& v);
};

}  // namespace tesselog::json
