// tesselog_bench: times the workspace, record, goal, graph, topic, query, draft and
// todo commands through the real tesselog_invoke on generated workspaces of several
// sizes, beside each command's I/O floor measured in the same run: the time to
// open, read and close the files it needs, list its folders, and write each file
// it writes (a temporary file beside it, then a rename), with the flushes the
// command must make (a data file: the file before its rename and its folder after;
// rebuilt files: each of their folders once), and to write its answer once into
// memory of its own and out to where the command's answer goes (/dev/null; the
// answer's size is learnt from an untimed run). Prints one Markdown table per size
// and a summary across sizes.
//
// What a command reads is learnt from one untimed run under strace (every file it
// opens to read and every folder it lists, under the workspace and the program's data
// folder; a file it reads only in parts, by pread, costs the floor those parts);
// without strace, each command's own list below stands in.
//
// Columns: median wall time from spawn to exit; "net", the same less the first row
// (starting the program for a command that reads nothing); the median CPU time (user
// and system, the steadier figure when the machine is busy); peak resident memory of
// the child (ru_maxrss); the median time of the floor; the ratios of the time and
// of the net time to the floor; the files read, listed and written, and the
// flushes, of the floor; the answer's size. The floor reads and writes into memory
// it has not touched before (mapped afresh each time), as the command, a new
// process, must: on this kind of virtual machine a first touch of a page can cost
// more than reading it. What a writing command writes is learnt by running it
// once before its timed rounds and comparing the files.
//
//   tesselog_bench [--sizes 1000,10000,100000] [--rounds 5] [--budget 60]
//                  [--invoke PATH] [--dir DIR] [--end-date YYYY-MM-DD] [--only A,B] [--quiet]
//
// --rounds   rounds per command (the median is shown); a command stops early once
//            its rounds took more than --budget seconds (at least one round runs).
// --invoke   the tesselog_invoke to measure (default: the one built beside this).
// --dir      keep the generated workspaces in DIR/ws-{size} and reuse them on the
//            next run with the same size and end date (default: a temporary folder,
//            removed at the end).
// --end-date the newest day of the generated records (default: today, UTC, so the
//            program's 400-day graph window is full). The same end date gives the
//            same workspace, byte for byte.
// --only     only the commands whose row label starts with one of these texts (the
//            program's start is always measured).
// --quiet    no progress lines on stderr.
//
// Every command that changes the workspace is undone after each round (the files
// of `.system/`, of the newest month folder and of the program's data folder are
// put back as they were), so the rounds are comparable.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "workspace_gen.h"

extern char** environ;

namespace tesselog::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// ---- running the program ----

bool write_full(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct RunResult {
  int exit_code = -1;
  double seconds = 0;
  long max_rss_kb = 0;
  double cpu_seconds = 0;  // user and system time of the child
  std::string err;
};

// Starts the children from a small helper process forked before the benchmark
// grows: a child started from a process shares or copies its memory until exec,
// and Linux counts that process's peak into the child's ru_maxrss. The helper
// stays a few megabytes, below any child's own peak.
class Runner {
 public:
  Runner(std::string invoke, fs::path home) : invoke_(std::move(invoke)), home_(std::move(home)) {
    fs::create_directories(home_ / "xdg-data");
    err_path_ = home_ / "stderr.txt";
    out_path_ = home_ / "answer.txt";
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.starts_with("HOME=") || v.starts_with("XDG_DATA_HOME=")) continue;
      env_.push_back(v);
    }
    env_.push_back("HOME=" + home_.string());
    env_.push_back("XDG_DATA_HOME=" + (home_ / "xdg-data").string());
    int to_helper[2], from_helper[2];
    if (::pipe2(to_helper, O_CLOEXEC) != 0 || ::pipe2(from_helper, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    helper_ = ::fork();
    if (helper_ < 0) throw std::runtime_error("fork failed");
    if (helper_ == 0) {
      ::close(to_helper[1]);
      ::close(from_helper[0]);
      serve(to_helper[0], from_helper[1]);
      ::_exit(0);
    }
    ::close(to_helper[0]);
    ::close(from_helper[1]);
    to_ = to_helper[1];
    from_ = from_helper[0];
  }
  ~Runner() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(helper_, &status, 0);
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The program's per-user data folder in the children's environment.
  fs::path data_home() const { return home_ / "xdg-data"; }

  // Runs `tesselog_invoke command args`, its output to /dev/null; times it from spawn
  // to exit and answers its peak resident size.
  RunResult run(const std::string& command, const std::string& args) { return spawn({invoke_, command, args}); }

  // The same run with its answer (stdout) kept in answer_path() (untimed use:
  // learning the answer's size).
  RunResult run_keeping_answer(const std::string& command, const std::string& args) {
    return spawn({invoke_, command, args}, out_path_);
  }
  const fs::path& answer_path() const { return out_path_; }

  // The same run under strace, which writes the file calls made to `trace` (untimed
  // use only: tracing slows the program down); its answer is kept in answer_path().
  RunResult run_traced(const std::string& command, const std::string& args, const fs::path& trace) {
    return spawn({kStrace, "-f", "-qq", "-xx", "-e", "trace=open,openat,pread64", "-o", trace.string(), invoke_, command, args},
                 out_path_);
  }

  static constexpr const char* kStrace = "/usr/bin/strace";

 private:
  RunResult spawn(const std::vector<std::string>& argv, const fs::path& out = "/dev/null") {
    std::string request;
    const auto put = [&](const std::string& v) {
      const auto n = static_cast<std::uint32_t>(v.size());
      request.append(reinterpret_cast<const char*>(&n), sizeof n);
      request += v;
    };
    put(err_path_.string());
    put(out.string());
    put(std::to_string(argv.size()));
    for (const auto& a : argv) put(a);
    for (const auto& e : env_) put(e);
    const auto total = static_cast<std::uint32_t>(request.size());
    Reply reply{};
    if (!write_full(to_, &total, sizeof total) || !write_full(to_, request.data(), request.size()) ||
        !read_full(from_, &reply, sizeof reply)) {
      throw std::runtime_error("the spawning helper went away");
    }
    RunResult r;
    if (reply.spawn_errno != 0) {
      r.err = "cannot start " + argv.front() + ": " + std::strerror(reply.spawn_errno);
      return r;
    }
    r.exit_code = reply.exit_code;
    r.seconds = reply.seconds;
    r.max_rss_kb = reply.max_rss_kb;
    r.cpu_seconds = reply.cpu_seconds;
    r.err = read_all(err_path_);
    return r;
  }

  struct Reply {
    int exit_code;
    int spawn_errno;
    double seconds;
    long max_rss_kb;
    double cpu_seconds;
  };

  static bool read_full(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
      const ssize_t r = ::read(fd, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  // The helper: one request at a time (error file, output file, argument count,
  // arguments with the program first, environment), answered with the child's exit code, wall time
  // and peak memory.
  static void serve(int in, int out) {
    for (;;) {
      std::uint32_t total = 0;
      if (!read_full(in, &total, sizeof total)) return;
      std::string request(total, '\0');
      if (!read_full(in, request.data(), total)) return;
      std::vector<std::string> parts;
      for (std::size_t at = 0; at + sizeof(std::uint32_t) <= request.size();) {
        std::uint32_t n = 0;
        std::memcpy(&n, request.data() + at, sizeof n);
        at += sizeof n;
        parts.push_back(request.substr(at, n));
        at += n;
      }
      std::vector<char*> argv, envp;
      const std::size_t argc = parts.size() > 2 ? std::strtoull(parts[2].c_str(), nullptr, 10) : 0;
      if (argc == 0 || 3 + argc > parts.size()) return;
      for (std::size_t k = 3; k < 3 + argc; ++k) argv.push_back(parts[k].data());
      argv.push_back(nullptr);
      for (std::size_t k = 3 + argc; k < parts.size(); ++k) envp.push_back(parts[k].data());
      envp.push_back(nullptr);

      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, parts[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&fa, 2, parts[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      Reply reply{-1, 0, 0, 0, 0};
      const auto t0 = Clock::now();
      pid_t pid = 0;
      reply.spawn_errno = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
      posix_spawn_file_actions_destroy(&fa);
      if (reply.spawn_errno == 0) {
        int status = 0;
        struct rusage ru {};
        while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
        }
        reply.seconds = seconds_since(t0);
        reply.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        reply.max_rss_kb = ru.ru_maxrss;
        reply.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      }
      if (!write_full(out, &reply, sizeof reply)) return;
    }
  }

  std::string invoke_;
  fs::path home_;
  fs::path err_path_;
  fs::path out_path_;
  std::vector<std::string> env_;
  pid_t helper_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// ---- a command's I/O floor ----

struct ReadSet {
  std::vector<fs::path> files;
  std::vector<fs::path> dirs;  // listed (opendir, readdir to the end, closedir)
  // Files the command read only in parts (a search over a sorted file): the
  // (offset, length) of each ranged read, in order. Such a file is not in `files`.
  std::map<fs::path, std::vector<std::pair<std::uint64_t, std::size_t>>> ranges;
};

// What a traced run opened under the given folders: the files it read (each once)
// and the folders it listed, from strace's lines ("-xx": every byte of a path as
// \xHH), and in `written` the files it opened to write (a temporary file "X.tmp…"
// stands for X), also those it wrote back unchanged, which comparing the files
// cannot see. A call that a thread left unfinished is joined with its resumed half.
// Failed opens and opens relative to a folder's descriptor are left out.
ReadSet traced_reads(const fs::path& trace, const std::vector<fs::path>& under, std::set<fs::path>& written) {
  std::ifstream in(trace);
  std::map<std::string, std::string> pending;  // by thread id
  std::set<fs::path> files, dirs;
  // The file each descriptor was opened on, and its ranged reads; a file opened and
  // never read in parts is read whole.
  struct Opened {
    std::string path;
    std::vector<std::pair<std::uint64_t, std::size_t>> ranges;
  };
  std::map<std::string, Opened> open_fds;  // by descriptor (threads share them)
  std::vector<Opened> closed;
  std::map<fs::path, std::vector<std::pair<std::uint64_t, std::size_t>>> ranges;
  for (std::string line; std::getline(in, line);) {
    const std::string tid = line.substr(0, line.find(' '));
    if (const auto cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
      pending[tid] = line.substr(0, cut);
      continue;
    }
    if (const auto resumed = line.find(" resumed>"); resumed != std::string::npos) {
      auto it = pending.find(tid);
      if (it == pending.end()) continue;
      line = it->second + line.substr(resumed + 9);
      pending.erase(it);
    }
    if (const auto pread = line.find(" pread64("); pread != std::string::npos) {
      // pread64(fd, "…"…, count, offset) = n
      const auto fd = line.substr(pread + 9, line.find(',', pread) - pread - 9);
      const auto result = line.rfind(" = ");
      const auto close = line.rfind(')', result);
      const auto comma = line.rfind(", ", close);
      const auto offset = std::strtoull(line.substr(comma + 2, close - comma - 2).c_str(), nullptr, 10);
      const auto got = std::strtoll(line.substr(result + 3).c_str(), nullptr, 10);
      auto it = open_fds.find(fd);
      if (it != open_fds.end() && got > 0) it->second.ranges.emplace_back(offset, static_cast<std::size_t>(got));
      continue;
    }
    std::size_t at = line.find("openat(AT_FDCWD, \"");
    if (at != std::string::npos) {
      at += 18;
    } else if ((at = line.find(" open(\"")) != std::string::npos) {
      at += 7;
    } else {
      continue;
    }
    const auto close = line.find('"', at);
    if (close == std::string::npos) continue;
    std::string path;
    for (std::size_t k = at; k < close;) {
      if (line.compare(k, 2, "\\x") == 0 && k + 4 <= close) {
        path.push_back(static_cast<char>(std::strtoul(line.substr(k + 2, 2).c_str(), nullptr, 16)));
        k += 4;
      } else {
        path.push_back(line[k++]);
      }
    }
    const auto result = line.rfind(" = ");
    if (result == std::string::npos || line.compare(result + 3, 1, "-") == 0) continue;
    const std::string flags = line.substr(close, result - close);
    const bool inside = std::any_of(under.begin(), under.end(), [&](const fs::path& u) {
      const std::string prefix = u.string() + "/";
      return path.starts_with(prefix) || path == u.string();
    });
    const std::string fd = line.substr(result + 3, line.find_first_not_of("0123456789", result + 3) - result - 3);
    if (auto it = open_fds.find(fd); it != open_fds.end()) {
      closed.push_back(std::move(it->second));  // the descriptor was closed and is used again
      open_fds.erase(it);
    }
    if (!inside) continue;
    if (flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos ||
        flags.find("O_CREAT") != std::string::npos) {
      const auto slash = path.rfind('/');
      const auto temp = path.find(".tmp", slash == std::string::npos ? 0 : slash);
      written.insert(temp == std::string::npos ? path : path.substr(0, temp));
      continue;
    }
    if (flags.find("O_DIRECTORY") != std::string::npos) {
      dirs.insert(path);
      continue;
    }
    open_fds[fd] = Opened{path, {}};
  }
  for (auto& [fd, opened] : open_fds) closed.push_back(std::move(opened));
  for (auto& opened : closed) {
    if (opened.ranges.empty()) {
      files.insert(opened.path);
    } else {
      auto& r = ranges[opened.path];
      r.insert(r.end(), opened.ranges.begin(), opened.ranges.end());
    }
  }
  for (const auto& f : files) ranges.erase(f);  // also read whole
  return ReadSet{{files.begin(), files.end()}, {dirs.begin(), dirs.end()}, std::move(ranges)};
}

// What a command wrote, learnt from one run: the files it changed or added (with
// their new size) and the files it removed.
struct WriteSet {
  std::vector<std::pair<fs::path, std::size_t>> written;
  std::vector<fs::path> removed;
};

// Files rebuilt from the data files; the program writes them without flushing and
// flushes each of their folders once.
bool is_rebuilt(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.filename() == "topics" || parent.filename() == "snapshots" ||
         (p.filename() == "_index.md" && parent.filename() == "goals");
}

// Memory the floor has not touched before, as a new process gets it: a buffer
// from the heap would be pages an earlier round already faulted in, which the
// command, a new process every time, never finds.
class FreshMemory {
 public:
  explicit FreshMemory(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    data_ = static_cast<char*>(p);
  }
  ~FreshMemory() { ::munmap(data_, size_); }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;
  char* data() const { return data_; }

 private:
  std::size_t size_;
  char* data_ = nullptr;
};

struct Floor {
  double seconds = 0;
  std::size_t files = 0;  // read, listed, written and removed
  std::size_t flushes = 0;
};

void flush_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Lists each folder, reads each file (and each file to be written, as it is), then
// writes each written file's new size to a temporary file beside it and renames
// that to a scratch name (so the workspace is left as it was), flushing as the
// program must; a removed file costs an unlink and its folder's flush. The scratch
// files are removed after the clock stops.
Floor time_floor(const ReadSet& set, const WriteSet& writes, std::size_t answer_size) {
  static const std::string bytes(std::size_t{64} << 20, 'x');
  static const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Floor floor;
  std::vector<fs::path> reads = set.files;
  for (const auto& [p, size] : writes.written) {
    if (std::find(reads.begin(), reads.end(), p) == reads.end()) reads.push_back(p);
  }
  std::vector<fs::path> scratch;
  std::set<fs::path> rebuilt_folders;
  const auto t0 = Clock::now();
  for (const auto& d : set.dirs) {
    if (DIR* dir = ::opendir(d.c_str())) {
      while (::readdir(dir) != nullptr) {
      }
      ::closedir(dir);
    }
  }
  // Each file read whole into memory of its own, as a reader that keeps its text must.
  for (const auto& f : reads) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      const FreshMemory text(static_cast<std::size_t>(st.st_size) + 1);
      std::size_t got = 0;
      for (ssize_t n; (n = ::read(fd, text.data() + got, static_cast<std::size_t>(st.st_size) + 1 - got)) > 0;) {
        got += static_cast<std::size_t>(n);
        if (got > static_cast<std::size_t>(st.st_size)) break;
      }
    }
    ::close(fd);
  }
  // Each file read in parts, the same parts.
  for (const auto& [f, parts] : set.ranges) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (const auto& [offset, length] : parts) {
      const FreshMemory part(length);
      if (::pread(fd, part.data(), length, static_cast<off_t>(offset)) < 0) break;
    }
    ::close(fd);
  }
  for (const auto& [p, size] : writes.written) {
    const fs::path temp = p.string() + ".floor-tmp";
    const fs::path target = p.string() + ".floor";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    write_full(fd, bytes.data(), std::min(size, bytes.size()));
    const bool data = !is_rebuilt(p);
    if (data) ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
    scratch.push_back(target);
    if (data) {
      flush_folder(p.parent_path());
      floor.flushes += 2;
    } else {
      rebuilt_folders.insert(p.parent_path());
    }
  }
  for (const auto& p : writes.removed) {
    const fs::path temp = p.string() + ".floor-tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    flush_folder(p.parent_path());
    ++floor.flushes;
  }
  for (const auto& d : rebuilt_folders) flush_folder(d);
  floor.flushes += rebuilt_folders.size();
  // The answer, written once into memory of its own and out where the command's goes.
  if (answer_size > 0) {
    const FreshMemory answer(answer_size);
    std::memset(answer.data(), 'x', answer_size);
    write_full(null_fd, answer.data(), answer_size);
  }
  floor.seconds = seconds_since(t0);
  for (const auto& p : scratch) ::unlink(p.c_str());
  floor.files = set.dirs.size() + reads.size() + set.ranges.size() + writes.written.size() + writes.removed.size();
  return floor;
}

// ---- putting the workspace back ----

// The files (and folders) under some folders, to restore them after a command.
class RestorePoint {
 public:
  RestorePoint(std::vector<std::pair<fs::path, bool>> roots) : roots_(std::move(roots)) {
    walk([&](const fs::path& p, bool is_dir) {
      if (is_dir) {
        dirs_.insert(p);
      } else {
        files_[p] = read_all(p);
      }
    });
  }

  // What changed since the point was taken.
  WriteSet changes() const {
    WriteSet out;
    std::set<fs::path> seen;
    std::error_code ec;
    walk([&](const fs::path& p, bool is_dir) {
      if (is_dir) return;
      seen.insert(p);
      const auto it = files_.find(p);
      const std::string now = read_all(p);
      if (it == files_.end() || it->second != now) out.written.emplace_back(p, now.size());
    });
    for (const auto& [p, text] : files_) {
      if (!seen.contains(p)) out.removed.push_back(p);
    }
    return out;
  }

  // Removes what was added, rewrites what changed, writes back what went.
  void restore() const {
    std::vector<fs::path> extra_files, extra_dirs;
    walk([&](const fs::path& p, bool is_dir) {
      if (is_dir ? !dirs_.contains(p) : !files_.contains(p)) (is_dir ? extra_dirs : extra_files).push_back(p);
    });
    std::error_code ec;
    for (const auto& f : extra_files) fs::remove(f, ec);
    std::sort(extra_dirs.rbegin(), extra_dirs.rend());
    for (const auto& d : extra_dirs) fs::remove_all(d, ec);
    for (const auto& d : dirs_) fs::create_directories(d, ec);
    for (const auto& [p, text] : files_) {
      if (!fs::exists(p, ec) || fs::file_size(p, ec) != text.size() || read_all(p) != text) write_all(p, text);
    }
  }

 private:
  void walk(const std::function<void(const fs::path&, bool)>& visit) const {
    std::error_code ec;
    for (const auto& [root, recursive] : roots_) {
      if (!fs::exists(root, ec)) continue;
      if (recursive) {
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
          visit(it->path(), it->is_directory(ec));
        }
      } else {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
          visit(it->path(), it->is_directory(ec));
        }
      }
    }
  }

  std::vector<std::pair<fs::path, bool>> roots_;
  std::map<fs::path, std::string> files_;
  std::set<fs::path> dirs_;
};

// ---- the commands ----

struct Bench {
  std::string label;
  std::string command;
  std::string args;  // JSON
  bool expect_ok = true;
  bool changes = false;          // undo after each round
  std::function<void()> before;  // untimed set-up of each round
  std::function<ReadSet()> reads;
};

struct Row {
  std::string label;
  double median_s = 0;
  double cpu_s = 0;  // median CPU time (steadier than wall time on a loaded machine)
  long peak_kb = 0;
  double read_s = 0;  // the floor
  std::size_t files = 0;
  std::size_t flushes = 0;
  std::size_t answer_bytes = 0;  // the answer's size, counted in the floor
  int rounds = 0;
  std::string failure;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Workspace {
  fs::path root;
  Generated plan;
  Day end;
};

fs::path month_folder(const fs::path& root, const std::string& date) {
  return root / date.substr(0, 4) / date.substr(5, 2);
}

fs::path record_path(const fs::path& root, const GenRecord& r) { return month_folder(root, r.date) / r.filename; }

std::string record_json(const GenRecord& r) {
  std::string topics = "[";
  for (std::size_t k = 0; k < r.topics.size(); ++k) topics += (k ? "," : "") + json_quote(r.topics[k]);
  topics += "]";
  char ratings[160];
  std::snprintf(ratings, sizeof ratings,
                "{\"initiative\":%d,\"focus\":%d,\"persistence\":%d,\"affect\":%d,\"reflection\":%d}", r.ratings[0],
                r.ratings[1], r.ratings[2], r.ratings[3], r.ratings[4]);
  return "{\"date\":" + json_quote(r.date) + ",\"time\":" + json_quote(r.time) + ",\"title\":" + json_quote(r.title) +
         ",\"content\":" + json_quote(r.content) + ",\"ratings\":" + ratings +
         ",\"goal\":" + (r.goal.empty() ? std::string("null") : json_quote(r.goal)) + ",\"topics\":" + topics +
         ",\"filename\":" + json_quote(r.filename) + "}";
}

std::vector<Bench> make_benches(const Workspace& ws, Runner& runner) {
  const fs::path& root = ws.root;
  const fs::path sys = root / ".system";
  const std::string R = json_quote(root.string());
  // The lambdas hold the plan by pointer: a copy in each would cost hundreds of
  // megabytes at 100k records.
  const Workspace* const wsp = &ws;
  const std::vector<GenRecord>* const recs = &ws.plan.records;
  const GenRecord& newest = recs->back();
  const GenRecord& edited_base = (*recs)[recs->size() >= 2 ? recs->size() - 2 : 0];
  const std::string end = ws.end.text();
  const std::string first_goal = ws.plan.goal_names.front();
  const std::string goal_with_section = first_goal + "/" + ws.plan.section_names.front();

  const auto goal_files = [=] {
    std::vector<fs::path> out;
    for (const auto& g : wsp->plan.goal_names) out.push_back(sys / "goals" / (g + ".md"));
    return out;
  };
  // The records of the 400 days the graph is rebuilt from, and their month folders.
  const auto window = [=](ReadSet& set) {
    const Day today = [] {
      const std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      return Day{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
    }();
    const std::string from = add_days(today, -399).text(), to = today.text();
    std::set<fs::path> months;
    for (const auto& r : *recs) {
      if (r.date < from || r.date > to) continue;
      set.files.push_back(record_path(root, r));
      months.insert(month_folder(root, r.date));
    }
    set.dirs.insert(set.dirs.end(), months.begin(), months.end());
  };
  // What a save or delete needs: the record, the topic map, every goal file, the
  // graph and the window's records, the metrics and the draft.
  const auto save_reads = [=](const GenRecord* record) {
    return [=] {
      ReadSet set;
      if (record) set.files.push_back(record_path(root, *record));
      set.files.push_back(sys / "record_topics.json");
      for (auto& g : goal_files()) set.files.push_back(g);
      set.dirs.push_back(sys / "goals");
      set.files.push_back(sys / "graph.json");
      set.files.push_back(sys / "metrics.json");
      set.files.push_back(sys / "draft.md");
      window(set);
      return set;
    };
  };
  const auto goal_change_reads = [=](const std::string& goal) {
    return [=] {
      ReadSet set;
      set.files.push_back(sys / "goals" / (goal + ".md"));
      set.files.push_back(sys / "graph.json");
      for (auto& g : goal_files()) set.files.push_back(g);
      set.dirs.push_back(sys / "goals");
      return set;
    };
  };

  GenRecord fresh;
  fresh.date = end;
  fresh.time = "23:30";
  fresh.title = "Bench new entry";
  fresh.content = "A record the benchmark saves and takes back.";
  fresh.ratings[0] = 2;
  fresh.ratings[1] = 3;
  fresh.goal = goal_with_section;
  fresh.topics = {ws.plan.topic_names[0], ws.plan.topic_names[1]};
  fresh.filename = "";

  GenRecord edited = edited_base;
  edited.content += "\n\nOne more line from the benchmark.";
  edited.ratings[4] = edited.ratings[4] == 3 ? 1 : edited.ratings[4] + 1;
  // The same edit with one more topic: the topic map changes too.
  GenRecord retopiced = edited;
  for (const auto& t : ws.plan.topic_names) {
    if (std::find(retopiced.topics.begin(), retopiced.topics.end(), t) == retopiced.topics.end()) {
      retopiced.topics.push_back(t);
      break;
    }
  }

  const std::string empty_goal = "空目标";
  Runner* const run = &runner;
  const fs::path recent = runner.data_home() / "tesselog" / "recent_workspaces.json";
  // A goal node to move, so that undo_graph has an edit to take back.
  const std::string goal_node = [&] {
    const std::string graph = read_all(sys / "graph.json");
    const auto at = graph.find("\"g_");
    return at == std::string::npos ? std::string() : graph.substr(at + 1, graph.find('"', at + 1) - at - 1);
  }();
  const std::string topic = ws.plan.topic_names.front();
  // What a graph or topic command reads besides graph.json: the edit history, the
  // topic map, and the topic pages' folder it refreshes.
  const auto graph_reads = [=](bool topics_map) {
    return [=] {
      ReadSet set{{sys / "graph.json", sys / "graph_log.json"}, {sys / "topics"}};
      if (topics_map) set.files.push_back(sys / "record_topics.json");
      return set;
    };
  };
  std::vector<Bench> out;
  // The cost of starting the program at all: a command that touches no file.
  out.push_back(
      {"(start: cmd_get_app_info)", "cmd_get_app_info", "{}", true, false, nullptr, [] { return ReadSet{}; }});
  // It writes the recent-workspace list (and a missing config.toml).
  out.push_back({"open_workspace", "open_workspace", "{\"path\":" + R + "}", true, true, nullptr, [=] {
                   return ReadSet{{sys / "config.toml", recent}, {}};
                 }});
  out.push_back({"get_graph", "get_graph", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   return ReadSet{{sys / "graph.json"}, {}};
                 }});
  out.push_back({"get_graph_insights", "get_graph_insights", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   return ReadSet{{sys / "graph.json"}, {}};
                 }});
  out.push_back({"get_goal_board", "get_goal_board", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   ReadSet set{goal_files(), {sys / "goals"}};
                   set.files.push_back(sys / "graph.json");
                   return set;
                 }});
  // Each round first moves a goal node (untimed), which the undo takes back.
  out.push_back({"undo_graph", "undo_graph", "{\"root\":" + R + "}", true, true,
                 [=] {
                   run->run("move_node", "{\"root\":" + R + ",\"nodeId\":" + json_quote(goal_node) +
                                             ",\"x\":12.5,\"y\":-3.25}");
                 },
                 graph_reads(false)});
  out.push_back({"create_topic", "create_topic", "{\"root\":" + R + ",\"name\":" + json_quote("基准主题") + "}", true,
                 true, nullptr, graph_reads(false)});
  out.push_back({"rename_topic", "rename_topic",
                 "{\"root\":" + R + ",\"oldName\":" + json_quote(topic) + ",\"newName\":" + json_quote(topic + " 改") +
                     "}",
                 true, true, nullptr, graph_reads(true)});
  out.push_back({"read_record", "read_record", "{\"root\":" + R + ",\"filename\":" + json_quote(newest.filename) + "}",
                 true, false, nullptr, [=] {
                   return ReadSet{{record_path(root, newest), sys / "record_topics.json"}, {}};
                 }});
  out.push_back({"list_records_by_date", "list_records_by_date",
                 "{\"root\":" + R + ",\"date\":" + json_quote(end) + "}", true, false, nullptr, [=] {
                   ReadSet set{{}, {month_folder(root, end)}};
                   for (const auto& r : *recs) {
                     if (r.date == end) set.files.push_back(record_path(root, r));
                   }
                   return set;
                 }});
  out.push_back({"list_records_by_month", "list_records_by_month",
                 "{\"root\":" + R + ",\"year\":" + std::to_string(ws.end.year) +
                     ",\"month\":" + std::to_string(ws.end.month) + "}",
                 true, false, nullptr, [=] {
                   ReadSet set{{}, {month_folder(root, end)}};
                   for (const auto& r : *recs) {
                     if (r.date.compare(0, 7, end, 0, 7) == 0) set.files.push_back(record_path(root, r));
                   }
                   return set;
                 }});
  out.push_back(
      {"list_year_month_day_tree", "list_year_month_day_tree", "{\"root\":" + R + "}", true, false, nullptr, [=] {
         std::set<fs::path> years, months;
         for (const auto& r : *recs) {
           years.insert(root / r.date.substr(0, 4));
           months.insert(month_folder(root, r.date));
         }
         ReadSet set{{}, {root}};
         set.dirs.insert(set.dirs.end(), years.begin(), years.end());
         set.dirs.insert(set.dirs.end(), months.begin(), months.end());
         return set;
       }});
  out.push_back({"list_goals", "list_goals", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   ReadSet set{goal_files(), {sys / "goals"}};
                   return set;
                 }});
  out.push_back({"read_goal", "read_goal", "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + "}", true, false,
                 nullptr, [=] {
                   return ReadSet{{sys / "goals" / (first_goal + ".md")}, {}};
                 }});
  // The board reads the graph and the record files it can show; its fallback list
  // holds every record file (what it read before it learnt which it needs).
  out.push_back({"get_topic_board", "get_topic_board", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   ReadSet set{{sys / "graph.json"}, {root}};
                   std::set<fs::path> folders;
                   for (const auto& r : *recs) {
                     set.files.push_back(record_path(root, r));
                     folders.insert(root / r.date.substr(0, 4));
                     folders.insert(month_folder(root, r.date));
                   }
                   set.dirs.insert(set.dirs.end(), folders.begin(), folders.end());
                   return set;
                 }});
  // The statistics of the newest day, week, month and year: the period's records
  // and their entries of the topic map.
  const auto period_reads = [=](std::string from, std::string to) {
    return [=] {
      ReadSet set{{sys / "record_topics.json"}, {}};
      std::set<fs::path> folders;
      for (const auto& r : *recs) {
        if (r.date < from || r.date > to) continue;
        set.files.push_back(record_path(root, r));
        folders.insert(month_folder(root, r.date));
      }
      set.dirs.insert(set.dirs.end(), folders.begin(), folders.end());
      return set;
    };
  };
  const std::string year = std::to_string(ws.end.year);
  const std::string month = std::to_string(ws.end.month);
  out.push_back({"get_daily_stat", "get_daily_stat", "{\"root\":" + R + ",\"date\":" + json_quote(end) + "}", true,
                 false, nullptr, period_reads(end, end)});
  out.push_back({"get_weekly_stat", "get_weekly_stat",
                 "{\"root\":" + R + ",\"referenceDate\":" + json_quote(end) + "}", true, false, nullptr,
                 period_reads(add_days(ws.end, -13).text(), end)});
  out.push_back({"get_monthly_stat", "get_monthly_stat",
                 "{\"root\":" + R + ",\"year\":" + year + ",\"month\":" + month + "}", true, false, nullptr,
                 period_reads(end.substr(0, 8) + "01", end.substr(0, 8) + "31")});
  out.push_back({"get_yearly_stat", "get_yearly_stat", "{\"root\":" + R + ",\"year\":" + year + "}", true, false,
                 nullptr, period_reads(year + "-01-01", year + "-12-31")});
  out.push_back({"read_draft", "read_draft", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   return ReadSet{{sys / "draft.md"}, {}};
                 }});
  out.push_back({"list_todos", "list_todos", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   return ReadSet{{sys / "todos.json"}, {}};
                 }});
  out.push_back({"get_metrics", "get_metrics", "{\"root\":" + R + "}", true, false, nullptr, [=] {
                   return ReadSet{{sys / "metrics.json"}, {}};
                 }});

  out.push_back({"save_record (new)", "save_record", "{\"root\":" + R + ",\"record\":" + record_json(fresh) + "}", true,
                 true, nullptr, save_reads(nullptr)});
  // Content and a rating change; the topics stay as they are.
  out.push_back({"save_record (edit)", "save_record", "{\"root\":" + R + ",\"record\":" + record_json(edited) + "}",
                 true, true, nullptr, save_reads(&edited_base)});
  out.push_back({"save_record (edit, topics changed)", "save_record",
                 "{\"root\":" + R + ",\"record\":" + record_json(retopiced) + "}", true, true, nullptr,
                 save_reads(&edited_base)});
  out.push_back({"delete_record", "delete_record",
                 "{\"root\":" + R + ",\"filename\":" + json_quote(newest.filename) + "}", true, true, nullptr, [=] {
                   ReadSet set = save_reads(&newest)();
                   set.dirs.push_back(sys / "topics");
                   return set;
                 }});
  out.push_back({"create_goal", "create_goal", "{\"root\":" + R + ",\"name\":" + json_quote("新目标") + "}", true, true,
                 nullptr, [=] {
                   ReadSet set;
                   set.files.push_back(sys / "graph.json");
                   set.files.push_back(sys / "record_topics.json");
                   for (auto& g : goal_files()) set.files.push_back(g);
                   set.dirs.push_back(sys / "goals");
                   set.dirs.push_back(sys / "goals");
                   window(set);
                   return set;
                 }});
  out.push_back({"update_goal_progress", "update_goal_progress",
                 "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + ",\"progress\":55}", true, true, nullptr,
                 goal_change_reads(first_goal)});
  out.push_back({"rename_goal", "rename_goal",
                 "{\"root\":" + R + ",\"oldName\":" + json_quote(first_goal) +
                     ",\"newName\":" + json_quote(first_goal + " 改名") + "}",
                 true, true, nullptr, goal_change_reads(first_goal)});
  out.push_back({"delete_goal (has records, refused)", "delete_goal",
                 "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + "}", false, false, nullptr, [=] {
                   return ReadSet{{sys / "goals" / (first_goal + ".md")}, {}};
                 }});
  // An empty goal can go only once no record names it: every record is read.
  out.push_back({"delete_goal (empty)", "delete_goal", "{\"root\":" + R + ",\"name\":" + json_quote(empty_goal) + "}",
                 true, true,
                 [=] { write_all(sys / "goals" / (empty_goal + ".md"), "# " + empty_goal + "\n\n> 0% | —\n"); },
                 [=] {
                   ReadSet set;
                   set.files.push_back(sys / "goals" / (empty_goal + ".md"));
                   std::set<fs::path> folders;
                   for (const auto& r : *recs) {
                     set.files.push_back(record_path(root, r));
                     folders.insert(root / r.date.substr(0, 4));
                     folders.insert(month_folder(root, r.date));
                   }
                   set.dirs.push_back(root);
                   set.dirs.insert(set.dirs.end(), folders.begin(), folders.end());
                   set.files.push_back(sys / "graph.json");
                   set.files.push_back(sys / "record_topics.json");
                   for (auto& g : goal_files()) set.files.push_back(g);
                   set.dirs.push_back(sys / "goals");
                   set.dirs.push_back(sys / "goals");
                   window(set);
                   return set;
                 }});
  out.push_back({"write_draft", "write_draft",
                 "{\"root\":" + R + ",\"content\":" + json_quote("草稿：benchmark draft text.") + "}", true, true,
                 nullptr, [=] {
                   return ReadSet{{sys / "draft.md"}, {}};
                 }});
  out.push_back({"add_todo", "add_todo", "{\"root\":" + R + ",\"title\":" + json_quote("bench todo") + "}", true, true,
                 nullptr, [=] {
                   return ReadSet{{sys / "todos.json"}, {}};
                 }});
  return out;
}

// ---- generation ----

// A kept workspace is reused only when its stamp says it is whole: the stamp is
// removed while commands run on it, so a run cut short leaves none behind.
std::string stamp_of(std::size_t size, const Day& end) { return std::to_string(size) + " " + end.text() + " v2\n"; }
fs::path stamp_path(const fs::path& root) { return root.string() + ".stamp"; }

// Writes the workspace, then lets the program derive its data (graph.json, the
// indexes, the topic pages) and add a draft and a few todos.
Workspace generate(Runner& runner, const fs::path& root, std::size_t size, const Day& end, bool reuse,
                   double& gen_seconds) {
  Workspace ws{root, plan_workspace(GenOptions{size, end, 200, 12}), end};
  const fs::path stamp = stamp_path(root);
  if (reuse && fs::exists(stamp) && read_all(stamp) == stamp_of(size, end)) {
    gen_seconds = 0;
    return ws;
  }
  const auto t0 = Clock::now();
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove(stamp, ec);
  write_workspace(root, ws.plan, end);
  const std::string R = json_quote(root.string());
  const auto must = [&](const std::string& cmd, const std::string& args) {
    auto r = runner.run(cmd, args);
    if (r.exit_code != 0) {
      std::cerr << "bench: generation step " << cmd << " failed: " << r.err << "\n";
      std::exit(1);
    }
  };
  // A throwaway record written straight to disk: its delete makes the program write
  // graph.json, both indexes and every topic page. Twice, as a workspace in use has
  // seen many rebuilds: the first lays the graph out from nothing, the second as
  // every later rebuild leaves it (topic nodes and their edges first).
  GenRecord extra;
  extra.date = end.text();
  extra.time = "23:59";
  extra.title = "generator";
  extra.content = "removed right away";
  extra.filename = end.text() + "-generator.md";
  for (int round = 0; round < 2; ++round) {
    write_all(month_folder(root, extra.date) / extra.filename, record_markdown(extra));
    must("delete_record", "{\"root\":" + R + ",\"filename\":" + json_quote(extra.filename) + "}");
  }
  write_all(root / ".system" / "metrics.json", "{\n  \"records\": " + std::to_string(size) +
                                                   ",\n  \"organizeCalls\": 0,\n  \"organizeAdopted\": 0,\n"
                                                   "  \"graphEdits\": 0\n}");
  must("write_draft", "{\"root\":" + R + ",\"content\":" + json_quote("一段还没整理的草稿。\nA draft line.") + "}");
  for (int i = 1; i <= 10; ++i) {
    must("add_todo", "{\"root\":" + R + ",\"title\":" + json_quote("todo " + std::to_string(i)) + "}");
  }
  gen_seconds = seconds_since(t0);
  return ws;
}

// ---- the table ----

std::string fmt_ms(double s) {
  char buf[32];
  const double ms = s * 1000;
  std::snprintf(buf, sizeof buf, ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f", ms);
  return buf;
}

std::string fmt_ratio(double t, double r) {
  if (r <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", t / r);
  return buf;
}

bool quiet = false;
std::vector<std::string> only;

std::vector<Row> run_size(Runner& runner, const Workspace& ws, int rounds, double budget, const fs::path& scratch) {
  std::vector<Row> rows;
  const fs::path newest_month = month_folder(ws.root, ws.end.text());
  // With strace at hand, what each command reads is learnt from one traced run;
  // without it, from the command's own list.
  const bool trace = ::access(Runner::kStrace, X_OK) == 0;
  const fs::path trace_file = scratch / "trace.txt";
  const std::vector<fs::path> traced_under = {ws.root, runner.data_home()};
  std::set<fs::path> traced_writes;
  std::size_t answer_size = 0;
  const auto learn = [&](const Bench& b, std::optional<ReadSet>& learnt) {
    traced_writes.clear();
    const auto r = trace ? runner.run_traced(b.command, b.args, trace_file) : runner.run_keeping_answer(b.command, b.args);
    if (trace) learnt = traced_reads(trace_file, traced_under, traced_writes);
    std::error_code ec;
    const auto size = fs::file_size(runner.answer_path(), ec);
    answer_size = ec ? 0 : static_cast<std::size_t>(size);
    return r;
  };
  bool first = true;
  for (const auto& b : make_benches(ws, runner)) {
    const bool wanted = first || only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& o) {
                          return b.label.starts_with(o);
                        });
    first = false;
    if (!wanted) continue;
    Row row{};
    row.label = b.label;
    std::optional<RestorePoint> restore;
    std::optional<ReadSet> learnt;
    WriteSet writes;
    answer_size = 0;
    if (!b.changes) (void)learn(b, learnt);
    if (b.changes) {
      const std::vector<std::pair<fs::path, bool>> roots = {
          {ws.root / ".system", true}, {newest_month, false}, {runner.data_home(), true}};
      restore.emplace(roots);
      // One untimed run to learn what the command writes (compared with the files
      // as the set-up of the round leaves them).
      if (b.before) b.before();
      const RestorePoint found(roots);
      const auto r = learn(b, learnt);
      if ((r.exit_code == 0) != b.expect_ok) {
        row.failure = "exit " + std::to_string(r.exit_code) + ": " + r.err.substr(0, 200);
      }
      writes = found.changes();
      restore->restore();
      // Files written back as they were: the same cost, unseen by the comparison.
      for (const auto& p : traced_writes) {
        const bool seen = std::any_of(writes.written.begin(), writes.written.end(),
                                      [&](const auto& w) { return w.first == p; }) ||
                          std::find(writes.removed.begin(), writes.removed.end(), p) != writes.removed.end();
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        if (!seen && !ec) writes.written.emplace_back(p, static_cast<std::size_t>(size));
      }
    }
    std::vector<double> times, cpus, floors;
    double spent = 0;
    for (int i = 0; i < rounds && (i == 0 || spent < budget); ++i) {
      if (b.before) b.before();
      // The files as the command finds them (a delete's record is still there).
      const ReadSet set = learnt ? *learnt : b.reads();
      const Floor floor = time_floor(set, writes, answer_size);
      floors.push_back(floor.seconds);
      row.files = floor.files;
      row.flushes = floor.flushes;
      row.answer_bytes = answer_size;
      const auto r = runner.run(b.command, b.args);
      if ((r.exit_code == 0) != b.expect_ok) {
        row.failure = "exit " + std::to_string(r.exit_code) + ": " + r.err.substr(0, 200);
      }
      if (restore) restore->restore();
      times.push_back(r.seconds);
      cpus.push_back(r.cpu_seconds);
      row.peak_kb = std::max(row.peak_kb, r.max_rss_kb);
      spent += r.seconds;
      ++row.rounds;
    }
    row.median_s = median(times);
    row.cpu_s = median(cpus);
    row.read_s = median(floors);
    if (!quiet)
      std::fprintf(stderr, "  %-36s %10s ms  (%d rounds)\n", b.label.c_str(), fmt_ms(row.median_s).c_str(), row.rounds);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The first row is the program's start; "net" is a command's time less that.
void print_table(const Workspace& ws, double gen_seconds, const std::vector<Row>& rows) {
  const auto mb = [](const fs::path& p) {
    std::error_code ec;
    std::uintmax_t n = 0;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::directory_iterator(p, ec)) n += e.is_regular_file(ec) ? e.file_size(ec) : 0;
    } else {
      n = fs::file_size(p, ec);
    }
    return ec ? 0.0 : static_cast<double>(n) / (1024.0 * 1024.0);
  };
  const fs::path sys = ws.root / ".system";
  std::printf("\n### %zu records (generated in %.1f s%s)\n\n", ws.plan.records.size(), gen_seconds,
              gen_seconds == 0 ? ", reused" : "");
  std::printf("record_topics.json %.2f MB, goal files %.2f MB, graph.json %.2f MB\n\n", mb(sys / "record_topics.json"),
              mb(sys / "goals"), mb(sys / "graph.json"));
  std::printf(
      "| command | median ms | net ms | cpu ms | peak MB | floor ms | ratio | net ratio | floor files | floor fsyncs | "
      "answer KB | rounds |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  const double start = rows.empty() ? 0 : rows.front().median_s;
  for (const auto& r : rows) {
    const double net = std::max(0.0, r.median_s - start);
    std::printf("| %s | %s | %s | %s | %.1f | %s | %s | %s | %zu | %zu | %.0f | %d |%s\n", r.label.c_str(),
                fmt_ms(r.median_s).c_str(), fmt_ms(net).c_str(), fmt_ms(r.cpu_s).c_str(),
                static_cast<double>(r.peak_kb) / 1024.0,
                fmt_ms(r.read_s).c_str(), fmt_ratio(r.median_s, r.read_s).c_str(), fmt_ratio(net, r.read_s).c_str(),
                r.files, r.flushes, static_cast<double>(r.answer_bytes) / 1024.0, r.rounds, r.failure.empty() ? "" : (" FAILED: " + r.failure).c_str());
  }
  std::fflush(stdout);
}

void print_summary(const std::vector<std::size_t>& sizes, const std::vector<std::vector<Row>>& all) {
  if (all.size() < 2) return;
  std::printf("\n### Summary: median ms (ratio to its I/O floor; net ratio, less the program's start)\n\n| command |");
  for (auto s : sizes) std::printf(" %zu |", s);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (std::size_t k = 0; k < all[0].size(); ++k) {
    std::printf("| %s |", all[0][k].label.c_str());
    for (const auto& rows : all) {
      const double net = std::max(0.0, rows[k].median_s - rows[0].median_s);
      std::printf(" %s (%s×; net %s×; cpu %s) |", fmt_ms(rows[k].median_s).c_str(),
                  fmt_ratio(rows[k].median_s, rows[k].read_s).c_str(), fmt_ratio(net, rows[k].read_s).c_str(),
                  fmt_ms(rows[k].cpu_s).c_str());
    }
    std::printf("\n");
  }
}

int usage(const char* why) {
  if (why) std::cerr << "tesselog_bench: " << why << "\n";
  std::cerr << "usage: tesselog_bench [--sizes 1000,10000,100000] [--rounds N] [--budget SECONDS]\n"
               "                      [--invoke PATH] [--dir DIR] [--end-date YYYY-MM-DD] [--only A,B] [--quiet]\n";
  return 2;
}

}  // namespace
}  // namespace tesselog::bench

#ifndef TESSELOG_INVOKE_DEFAULT
#define TESSELOG_INVOKE_DEFAULT "build/release/src/tesselog_invoke"
#endif

int main(int argc, char** argv) {
  using namespace tesselog::bench;
  std::vector<std::size_t> sizes = {1000, 10000, 100000};
  int rounds = 5;
  double budget = 60;
  std::string invoke = TESSELOG_INVOKE_DEFAULT;
  std::optional<fs::path> keep_dir;
  Day end;
  {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    end = Day{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(usage(("missing value after " + a).c_str()));
      return argv[++i];
    };
    if (a == "--sizes") {
      sizes.clear();
      std::stringstream ss(value());
      for (std::string part; std::getline(ss, part, ',');) {
        char* endp = nullptr;
        const unsigned long long n = std::strtoull(part.c_str(), &endp, 10);
        if (part.empty() || *endp != '\0' || n == 0 || n > 10'000'000) return usage(("bad size: " + part).c_str());
        sizes.push_back(static_cast<std::size_t>(n));
      }
    } else if (a == "--rounds") {
      rounds = std::atoi(value().c_str());
      if (rounds < 1) return usage("--rounds must be at least 1");
    } else if (a == "--budget") {
      budget = std::atof(value().c_str());
    } else if (a == "--invoke") {
      invoke = value();
    } else if (a == "--dir") {
      keep_dir = fs::path(value());
    } else if (a == "--end-date") {
      if (!parse_day(value(), end)) return usage("--end-date wants YYYY-MM-DD");
    } else if (a == "--only") {
      std::stringstream ss(value());
      for (std::string part; std::getline(ss, part, ',');) {
        if (!part.empty()) only.push_back(part);
      }
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--help" || a == "-h") {
      return usage(nullptr), 0;
    } else {
      return usage(("unknown option " + a).c_str());
    }
  }
  if (::access(invoke.c_str(), X_OK) != 0) return usage(("cannot run " + invoke).c_str());

  std::string tmpl = (fs::temp_directory_path() / "tesselog-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return usage("cannot make a temporary folder");
  const fs::path scratch = tmpl;
  Runner runner(invoke, scratch / "home");  // first, while this process is small
  const fs::path base = keep_dir ? fs::absolute(*keep_dir) : scratch;
  fs::create_directories(base);

  std::printf("## tesselog_bench: %s, end date %s, up to %d rounds (budget %.0f s a command)\n", invoke.c_str(),
              end.text().c_str(), rounds, budget);
  std::vector<std::vector<Row>> all;
  bool failed = false;
  for (auto size : sizes) {
    if (!quiet) std::fprintf(stderr, "bench: %zu records\n", size);
    double gen_seconds = 0;
    const auto ws =
        generate(runner, base / ("ws-" + std::to_string(size)), size, end, keep_dir.has_value(), gen_seconds);
    std::error_code ec;
    fs::remove(stamp_path(ws.root), ec);
    auto rows = run_size(runner, ws, rounds, budget, scratch);
    write_all(stamp_path(ws.root), stamp_of(size, end));
    print_table(ws, gen_seconds, rows);
    for (const auto& r : rows) failed = failed || !r.failure.empty();
    all.push_back(std::move(rows));
  }
  print_summary(sizes, all);
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return failed ? 1 : 0;
}
