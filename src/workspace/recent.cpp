/*
 * Keeps the recent-workspaces list as a JSON array file and changes it under a two-level lock.
 * `read_list` tells three cases apart: no file (empty, not damaged), a corrupt or undecodable file
 * (empty, damaged), and a good list, from which entries whose root is no longer a folder are
 * dropped. `update_recent_workspaces` takes the in-process keyed lock, then the file `flock`. It
 * reads, sets a damaged file aside, applies the caller's change and writes the whole list
 * atomically; `push_front` is the usual change. The JSON codec reads back the four fields that
 * `to_json` writes.
 */
#include "workspace/recent.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "storage/disk.h"
#include "storage/lock.h"
#include "storage/store.h"
#include "util/env.h"
#include "util/log.h"
#include "util/text.h"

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

// The folder is created here even for `load_recent_workspaces`. A creation failure keeps the
// storage kind of the `error_code`.
Result<fs::path> recent_workspaces_path() {
  auto data = env::app_data_dir();
  if (!data) return fail(ErrorCode::NotFound, "无法定位 app_data_dir: 未设置 HOME，也没有绝对路径的 XDG_DATA_HOME");
  const fs::path dir = *data / "tesselog";
  if (const auto ec = storage::disk_at(dir).make_folders(dir)) return fail(storage::error_kind(ec), "创建 app_data 目录失败: " + ec.message());
  return dir / "recent_workspaces.json";
}

namespace {

auto logger() { return log::get("tesselog_lib::workspace::recent"); }

struct StoredList {
  std::vector<RecentWorkspace> list;
  bool damaged = false;  // a file is there whose content is no list
};

StoredList read_list(const fs::path& path) {
  auto text = storage::read_text_if_exists(path);
  // Only a Corrupt storage error marks the list damaged. Any other read failure yields an empty
  // list that is not marked damaged.
  if (!text) return {{}, text.error().kind == storage::StorageError::Kind::Corrupt};
  // No file at all: an empty list with nothing to set aside.
  if (!*text) return {};
  auto list = json::decode_text<std::vector<RecentWorkspace>>(**text);
  if (!list) return {{}, true};
  // Roots whose folder no longer exists are dropped on every read. An update therefore writes the
  // list back without them.
  std::erase_if(*list, [](const RecentWorkspace& e) { return !storage::disk_at(fs::path(e.root)).is_folder(fs::path(e.root)); });
  return {std::move(*list), false};
}

// The cross-process half of the list's lock: an advisory `flock` on a lock file
// beside the list, never written. -1 (with a warning) when it cannot be had; the
// in-process lock then guards alone.
int lock_list_file(const fs::path& list_path) {
  fs::path file = list_path;
  file += ".lock";
  storage::FlockStep failed = storage::FlockStep::None;
  // The lock file is opened with mode 0600. `failed` reports which step failed: opening the file
  // or taking the lock.
  const int fd = storage::open_flocked(file, 0600, failed);
  if (fd >= 0) return fd;
  if (failed == storage::FlockStep::Lock) {
    logger()->warn("[recent] cannot lock {}", text::path_to_text(file));
  } else {
    logger()->warn("[recent] cannot use the lock file {}", text::path_to_text(file));
  }
  return -1;
}

}  // namespace

std::vector<RecentWorkspace> load_recent_workspaces() {
  auto path = recent_workspaces_path();
  if (!path) return {};
  return read_list(*path).list;
}

Status update_recent_workspaces(const std::function<void(std::vector<RecentWorkspace>&)>& change,
                                std::string_view write_error) {
  auto path = recent_workspaces_path();
  if (!path) return fail(path.error());
  // The in-process lock is taken before the file lock. The flock alone would not make two threads
  // of this process wait for each other.
  auto in_process = storage::lock_keyed(storage::LockKind::File, *path);
  struct FileLock {
    int fd;
    ~FileLock() {
      if (fd >= 0) ::close(fd);  // closing releases the flock
    }
  } file_lock{lock_list_file(*path)};
  StoredList stored = read_list(*path);
  // The damaged file is set aside before `change` runs and the new list is written. If setting it
  // aside fails, nothing is written.
  if (stored.damaged) {
    // The only copy of the user's list is never overwritten unkept.
    auto aside = storage::set_aside(*path, "bad");
    if (!aside)
      return fail(aside.error().code(),
                  std::string(write_error) + std::string(kKeepDamagedError) + aside.error().text());
    logger()->warn("[recent] recent_workspaces.json is damaged; moved aside to {}", text::path_to_text(*aside));
  }
  // `change` sees the list after stale roots were dropped. It sees an empty list when the file was
  // missing or damaged.
  change(stored.list);
  auto text = recent_workspaces_text(stored.list);
  if (!text) return fail(text.error());
  auto written = storage::write_file_atomic(*path, *text);
  if (!written) return fail(written.error().code(), std::string(write_error) + written.error().text());
  return {};
}

void push_front(std::vector<RecentWorkspace>& list, RecentWorkspace entry) {
  // Duplicates are matched by exact root text. Example: a full list of 10 with a new root grows to
  // 11 at the front, and the resize drops the oldest.
  std::erase_if(list, [&](const RecentWorkspace& e) { return e.root == entry.root; });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kMaxRecentWorkspaces) list.resize(kMaxRecentWorkspaces);
}

Result<std::string> recent_workspaces_text(const std::vector<RecentWorkspace>& list) {
  json::Json array = json::Json::array();
  for (const auto& e : list) array.push_back(to_json(e));
  auto text = json::dump_pretty(array);
  // The error keeps the dump's code, with the message prefixed by `kSerializeRecentError`.
  if (!text) return fail(text.error().code, std::string(kSerializeRecentError) + text.error().message);
  return text;
}

}  // namespace tesselog::workspace

namespace tesselog::json {

workspace::RecentWorkspace Codec<workspace::RecentWorkspace>::read(const Value& v) {
  // Fields is given the four allowed names. `configPath` is read as optional, while the other
  // three are required strings.
  const Fields f(v, "RecentWorkspace", {"root", "name", "configPath", "lastOpenedAt"});
  return {f.req<std::string>("root"), f.req<std::string>("name"), f.opt<std::string>("configPath"),
          f.req<std::string>("lastOpenedAt")};
}

}  // namespace tesselog::json
