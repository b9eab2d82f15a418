// The I/O floor of a catch-up run: what the disk alone costs for the work the runner
// must do, timed beside the runner by catchup_runner_bench.sh.
//
//   catchup_io_floor <workspace> [--fsync]
//
// Reads every document of the workspace's year/month folders (listing them as the
// runner does), then rewrites every file a run left under `.system` and `summary`
// (and `golden`, where the benchmark has the runner export its expected-set) with
// its own bytes: a temporary file beside it, written whole, renamed over it.
// With --fsync, the flushes the runner must make: a data file is flushed before
// its rename and its folder after; files derived from them (topic pages, the goals
// and topics indexes, snapshots, the expected-set) are not, and each of their
// folders is flushed once at the end. Prints "read_s write_s files_read files_written".
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool digits(const std::string& s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::size_t read_whole(const std::string& path, std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  buffer.clear();
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) buffer.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return 1;
}

// Files derived from the data files: written without a flush of their own.
bool is_rebuilt(const fs::path& path) {
  const std::string p = path.generic_string();
  return p.find("/.system/topics/") != std::string::npos || p.find("/.system/stats/snapshots/") != std::string::npos ||
         p.ends_with("/.system/goals/_index.md") || p.find("/golden/") != std::string::npos;
}

void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool write_replace(const fs::path& path, const std::string& bytes, bool sync) {
  const std::string temp = path.string() + ".floor.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (sync) ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (ok && sync) sync_folder(path.parent_path());
  return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: catchup_io_floor <workspace> [--fsync]\n");
    return 2;
  }
  const std::string root = argv[1];
  const bool sync = argc > 2 && std::strcmp(argv[2], "--fsync") == 0;

  // The documents, listed and read whole.
  auto start = std::chrono::steady_clock::now();
  std::size_t files_read = 0;
  std::string buffer;
  for (const auto& year : list(root)) {
    if (!digits(year, 4)) continue;
    for (const auto& month : list(root + "/" + year)) {
      if (!digits(month, 2)) continue;
      const std::string dir = root + "/" + year + "/" + month;
      for (const auto& name : list(dir)) {
        if (name.size() >= 10 && name.ends_with(".md")) files_read += read_whole(dir + "/" + name, buffer);
      }
    }
  }
  const double read_s = seconds_since(start);

  // The files a run writes, their bytes taken in before the clock starts.
  std::vector<std::pair<fs::path, std::string>> written;
  for (const char* top : {".system", "summary", "golden"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(root) / top, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file() || it->path().filename() == "write.lock") continue;
      std::string bytes;
      if (read_whole(it->path().string(), bytes)) written.emplace_back(it->path(), std::move(bytes));
    }
  }
  start = std::chrono::steady_clock::now();
  std::size_t files_written = 0;
  std::set<fs::path> rebuilt_folders;
  for (const auto& [path, bytes] : written) {
    const bool rebuilt = is_rebuilt(path);
    files_written += write_replace(path, bytes, sync && !rebuilt) ? 1 : 0;
    if (rebuilt) rebuilt_folders.insert(path.parent_path());
  }
  if (sync) {
    for (const auto& dir : rebuilt_folders) sync_folder(dir);
  }
  const double write_s = seconds_since(start);

  std::printf("%.3f %.3f %zu %zu\n", read_s, write_s, files_read, files_written);
  return files_written == written.size() ? 0 : 1;
}
