#include "workspace/recent.h"

#include <algorithm>
#include <system_error>

#include "storage/store.h"
#include "util/env.h"

namespace tesselog::workspace {

namespace fs = std::filesystem;

json::Json to_json(const RecentWorkspace& e) {
  json::Json out = json::Json::object();
  out["root"] = e.root;
  out["name"] = e.name;
  out["configPath"] = json::or_null(e.config_path);
  out["lastOpenedAt"] = e.last_opened_at;
  return out;
}

Result<fs::path> recent_workspaces_path() {
  auto data = env::app_data_dir();
  if (!data) return fail("无法定位 app_data_dir: 未设置 HOME，也没有绝对路径的 XDG_DATA_HOME");
  const fs::path dir = *data / "tesselog";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("创建 app_data 目录失败: " + ec.message());
  return dir / "recent_workspaces.json";
}

std::vector<RecentWorkspace> load_recent_workspaces() {
  auto path = recent_workspaces_path();
  if (!path) return {};
  auto text = storage::read_text_if_exists(*path);
  if (!text || !*text) return {};
  auto list = json::decode_text<std::vector<RecentWorkspace>>(**text);
  if (!list) return {};
  std::erase_if(*list, [](const RecentWorkspace& e) {
    std::error_code ec;
    return !fs::is_directory(fs::path(e.root), ec);
  });
  return std::move(*list);
}

void push_front(std::vector<RecentWorkspace>& list, RecentWorkspace entry) {
  std::erase_if(list, [&](const RecentWorkspace& e) { return e.root == entry.root; });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kMaxRecentWorkspaces) list.resize(kMaxRecentWorkspaces);
}

Result<std::string> recent_workspaces_text(const std::vector<RecentWorkspace>& list) {
  json::Json array = json::Json::array();
  for (const auto& e : list) array.push_back(to_json(e));
  auto text = json::dump_pretty(array);
  if (!text) return fail(std::string(kSerializeRecentError) + text.error());
  return text;
}

Status save_recent_workspaces(const std::vector<RecentWorkspace>& list) {
  auto path = recent_workspaces_path();
  if (!path) return fail(path.error());
  auto text = recent_workspaces_text(list);
  if (!text) return fail(text.error());
  if (auto w = storage::write_file_atomic(*path, *text); !w) {
    return fail(std::string(kWriteRecentError) + w.error().text());
  }
  return {};
}

}  // namespace tesselog::workspace

namespace tesselog::json {

workspace::RecentWorkspace Codec<workspace::RecentWorkspace>::read(const Value& v) {
  const Fields f(v, "RecentWorkspace", {"root", "name", "configPath", "lastOpenedAt"});
  return {f.req<std::string>("root"), f.req<std::string>("name"), f.opt<std::string>("configPath"),
          f.req<std::string>("lastOpenedAt")};
}

}  // namespace tesselog::json
