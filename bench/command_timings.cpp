// tesselog_bench: times the workspace, record, goal, graph, topic, query, draft and
// todo commands through the real tesselog_invoke on generated workspaces of several
// sizes, beside each command's floor measured in the same rounds. Prints one
// Markdown table per size and a summary across sizes.
//
// The floor is the command's own file system calls, replayed: one untimed run under
// strace records them (opens, reads, preads, listings, writes, flushes, renames,
// removals, look-ups, on files under the workspace and the program's data folder,
// and the answer's writes to standard output), and floor_replay, a small static
// program started as the command is, makes the same calls in the same order in a
// fresh process, writing the answer's bytes where the command writes them (see
// floor_replay.cpp and replay_of below). What the command creates, changes or
// removes, the replay does on names beside those files, so the workspace stays as
// it was. Each round times the replay twice and keeps the faster. A floor slower
// than its command (after up to four more rounds, as a busy machine can make one
// look so) fails the run (exit 1): it would not be a floor. Without strace there are
// no floors.
//
// Columns: median wall time from spawn to exit; "net", the same less the first row
// (starting the program for a command that reads nothing); the median CPU time (user
// and system, the steadier figure when the machine is busy); peak resident memory of
// the child (ru_maxrss); the median floor; the ratio of the time to the floor, and of
// the net time to the floor less the first row's floor; the paths the floor names
// and its flushes; the answer's size; the rounds; the one-minute load average when
// the row was done.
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
#include <sys/file.h>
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

#ifndef TESSELOG_FLOOR_REPLAY_DEFAULT
#define TESSELOG_FLOOR_REPLAY_DEFAULT "build/release/bench/floor_replay"
#endif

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


  // The same run under strace, which writes the file system calls made to `trace`
  // (untimed use only: tracing slows the program down), each buffer left out.
  RunResult run_traced(const std::string& command, const std::string& args, const fs::path& trace) {
    return spawn({kStrace, "-f", "-qq", "-xx", "-s", "0", "-e",
                  "trace=%file,read,write,pread64,pwrite64,getdents64,fsync,fdatasync,close,ftruncate,flock,fstat",
                  "-o", trace.string(), invoke_, command, args});
  }

  // Runs the floor: `replay` on a script, its output to /dev/null, timed as a command.
  RunResult run_floor(const std::string& replay, const fs::path& script) { return spawn({replay, script.string()}); }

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
  std::vector<std::string> env_;
  pid_t helper_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// ---- a command's floor ----

// A command's floor: its own file system calls, learnt from one run under strace,
// replayed by floor_replay in a process of its own. The calls kept are those on
// files and folders under the workspace and the program's data folder, and on
// descriptors opened there, and the writes to standard output (the answer, which
// the replay writes where the command's goes); the program's own files (libraries,
// locale) are its choice, not the work. Whatever the command creates, writes, renames
// or removes is replayed on a name beside it ("X.floor"), so the workspace is left as
// it was: a file the command renames or removes is first linked to that name, and a
// file it opens to change in place is first copied there (untimed).
struct Replay {
  std::string script;
  // Set-up before each replay: hard links (`copy` false) or copies to make, and
  // folders to make (`folder`), each at its floor name.
  struct Prep {
    fs::path from, to;
    bool copy = false, folder = false;
  };
  std::vector<Prep> prep;
  std::set<fs::path> made;  // every floor name, removed after each replay
  std::size_t files = 0;    // paths named
  std::size_t flushes = 0;
  std::size_t answer_bytes = 0;
};

// One strace line's arguments: the text between the call's parentheses, split at
// top-level commas (strings are "\xHH" only, so hold no comma or quote).
std::vector<std::string> call_args(const std::string& line, std::size_t open) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  bool in_string = false;
  for (std::size_t k = open + 1; k < line.size(); ++k) {
    const char ch = line[k];
    if (ch == '"') in_string = !in_string;
    if (!in_string) {
      if (ch == '(' || ch == '{' || ch == '[') ++depth;
      if (ch == '}' || ch == ']') --depth;
      if (ch == ')') {
        if (depth == 0) break;
        --depth;
      }
      if (ch == ',' && depth == 0) {
        out.push_back(cur);
        cur.clear();
        continue;
      }
    }
    if (!(ch == ' ' && cur.empty())) cur.push_back(ch);
  }
  out.push_back(cur);
  return out;
}

// A path argument ("\x2f\x74…") as its bytes; empty when the argument is not a string.
std::string path_arg(const std::string& a) {
  if (a.size() < 2 || a.front() != '"') return {};
  std::string path;
  const std::size_t close = a.find('"', 1);
  for (std::size_t k = 1; k < close;) {
    if (a.compare(k, 2, "\\x") == 0 && k + 4 <= close) {
      path.push_back(static_cast<char>(std::strtoul(a.substr(k + 2, 2).c_str(), nullptr, 16)));
      k += 4;
    } else {
      path.push_back(a[k++]);
    }
  }
  return path;
}

int open_flags(const std::string& text) {
  static const std::map<std::string, int> names = {
      {"O_RDONLY", O_RDONLY},     {"O_WRONLY", O_WRONLY},   {"O_RDWR", O_RDWR},         {"O_CREAT", O_CREAT},
      {"O_EXCL", O_EXCL},         {"O_TRUNC", O_TRUNC},     {"O_APPEND", O_APPEND},     {"O_DIRECTORY", O_DIRECTORY},
      {"O_NOFOLLOW", O_NOFOLLOW}, {"O_NONBLOCK", O_NONBLOCK}, {"O_NOCTTY", O_NOCTTY}, {"O_PATH", O_PATH},
      {"O_DSYNC", O_DSYNC},       {"O_SYNC", O_SYNC}};
  int flags = 0;
  std::stringstream ss(text);
  for (std::string part; std::getline(ss, part, '|');) {
    if (auto it = names.find(part); it != names.end()) flags |= it->second;
  }
  return flags;
}

// The replay of a traced run. `under`: the folders whose files count.
Replay replay_of(const fs::path& trace, const std::vector<fs::path>& under) {
  Replay out;
  std::ifstream in(trace);
  std::map<std::string, std::string> pending;  // unfinished calls, by thread id
  std::map<long, std::string> open_fds;        // descriptor -> path (only those under `under`)
  std::set<std::string> mapped;                // paths replayed at their floor name
  std::set<std::string> named;
  std::string& script = out.script;
  const auto inside = [&](const std::string& p) {
    return std::any_of(under.begin(), under.end(), [&](const fs::path& u) {
      const std::string prefix = u.string() + "/";
      return p.starts_with(prefix) || p == u.string();
    });
  };
  // The name a path is replayed at: its own, or its floor name when it or a folder
  // above it is mapped.
  const auto replay_name = [&](const std::string& p) {
    for (std::string q = p;;) {
      if (mapped.contains(q)) return q + ".floor" + p.substr(q.size());
      const auto slash = q.rfind('/');
      if (slash == std::string::npos || slash == 0) return p;
      q.resize(slash);
    }
  };
  const auto map = [&](const std::string& p) {
    if (mapped.insert(p).second) out.made.insert(p + ".floor");
  };
  // A file that exists as the command found it and is moved or removed: linked to
  // its floor name first, so the replay moves or removes the link.
  const auto stand_in = [&](const std::string& p, bool copy) {
    if (replay_name(p) != p) return;
    std::error_code ec;
    const auto status = fs::symlink_status(p, ec);
    if (!ec && fs::exists(status)) {
      out.prep.push_back({p, p + ".floor", copy, fs::is_directory(status)});
    }
    map(p);
  };
  // The path a call names, resolved against a folder's descriptor where it has one.
  const auto resolve = [&](const std::string& dirfd, const std::string& p) -> std::string {
    if (p.starts_with("/")) return p;
    if (dirfd == "AT_FDCWD") return {};
    const auto it = open_fds.find(std::strtol(dirfd.c_str(), nullptr, 10));
    if (it == open_fds.end()) return {};
    return p.empty() ? it->second : it->second + "/" + p;
  };
  const auto line_of = [&](char op, const std::string& rest) {
    script += op;
    script += ' ';
    script += rest;
    script += '\n';
  };
  std::size_t memory = 0;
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
    const auto name_at = line.find_first_not_of(' ', line.find(' '));  // after the thread id and its padding
    const auto paren = line.find('(', name_at);
    const auto eq = line.rfind(" = ");  // strace pads short calls before their result
    if (name_at == std::string::npos || paren == std::string::npos || eq == std::string::npos) continue;
    const std::string call = line.substr(name_at, paren - name_at);
    const auto args = call_args(line, paren);
    const long result = std::strtol(line.c_str() + eq + 3, nullptr, 10);
    const bool failed = line.compare(eq + 3, 1, "-") == 0;
    const auto fd_arg = [&](std::size_t k) { return k < args.size() ? std::strtol(args[k].c_str(), nullptr, 10) : -1; };
    const auto ours = [&](long fd) { return open_fds.contains(fd); };
    const auto note = [&](const std::string& p) { out.files += named.insert(p).second; };

    if (call == "open" || call == "openat" || call == "openat2") {
      const bool at = call != "open";
      if (args.size() < (at ? 3u : 2u)) continue;
      const std::string path = at ? resolve(args[0], path_arg(args[1])) : path_arg(args[0]);
      if (!failed) open_fds.erase(result);  // the number is the new file's now
      if (path.empty() || !inside(path)) continue;
      note(path);
      // openat2 passes its flags in a struct: {flags=O_RDONLY|O_CLOEXEC, resolve=…}.
      // The replay opens plainly; the resolve checks are the program's choice of safety.
      std::string flag_text = args[at ? 2 : 1];
      if (call == "openat2") {
        const auto f = flag_text.find("flags=");
        flag_text = f == std::string::npos ? "" : flag_text.substr(f + 6, flag_text.find_first_of(",}", f) - f - 6);
      }
      const int flags = open_flags(flag_text);
      if (failed) {
        line_of('a', replay_name(path));  // the look-up it cost
        continue;
      }
      if (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
        if (!(flags & O_TRUNC)) stand_in(path, true);
        map(path);
      }
      open_fds[result] = path;
      line_of('o', std::to_string(result) + " " + std::to_string(flags) + " " + replay_name(path));
    } else if (call == "read" || call == "pread64" || call == "getdents64") {
      const long fd = fd_arg(0);
      if (!ours(fd) || failed) continue;
      const std::size_t count = std::strtoull(args.size() > 2 ? args[2].c_str() : "0", nullptr, 10);
      memory = std::max(memory, count);
      const std::string head = std::to_string(fd) + " " + std::to_string(count);
      if (call == "read") line_of('r', head);
      if (call == "getdents64") line_of('g', head);
      if (call == "pread64") line_of('p', head + " " + (args.size() > 3 ? args[3] : "0"));
    } else if (call == "write" || call == "pwrite64") {
      const long fd = fd_arg(0);
      if (fd != 1 && !ours(fd)) continue;
      if (failed || result <= 0) continue;
      memory = std::max(memory, static_cast<std::size_t>(result));
      if (fd == 1) out.answer_bytes += static_cast<std::size_t>(result);
      line_of('w', std::to_string(fd) + " " + std::to_string(result));
    } else if (call == "fsync" || call == "fdatasync") {
      if (!ours(fd_arg(0))) continue;
      ++out.flushes;
      line_of(call == "fsync" ? 's' : 'y', std::to_string(fd_arg(0)));
    } else if (call == "close") {
      const long fd = fd_arg(0);
      if (!ours(fd)) continue;
      open_fds.erase(fd);
      line_of('c', std::to_string(fd));
    } else if (call == "ftruncate") {
      if (!ours(fd_arg(0))) continue;
      line_of('t', std::to_string(fd_arg(0)) + " " + (args.size() > 1 ? args[1] : "0"));
    } else if (call == "flock") {
      if (!ours(fd_arg(0)) || args.size() < 2) continue;
      int op = 0;
      if (args[1].find("LOCK_SH") != std::string::npos) op |= LOCK_SH;
      if (args[1].find("LOCK_EX") != std::string::npos) op |= LOCK_EX;
      if (args[1].find("LOCK_UN") != std::string::npos) op |= LOCK_UN;
      if (args[1].find("LOCK_NB") != std::string::npos) op |= LOCK_NB;
      line_of('l', std::to_string(fd_arg(0)) + " " + std::to_string(op));
    } else if (call == "fstat") {
      if (ours(fd_arg(0))) line_of('f', std::to_string(fd_arg(0)));
    } else if (call == "newfstatat" || call == "statx" || call == "stat" || call == "lstat" || call == "access" ||
               call == "faccessat" || call == "faccessat2" || call == "readlink" || call == "readlinkat") {
      const bool at = call == "newfstatat" || call == "statx" || call.starts_with("faccessat") || call == "readlinkat";
      if (args.size() < (at ? 2u : 1u)) continue;
      const std::string rel = path_arg(args[at ? 1 : 0]);
      if (at && rel.empty() && ours(fd_arg(0))) {  // a descriptor's own (AT_EMPTY_PATH)
        line_of('f', std::to_string(fd_arg(0)));
        continue;
      }
      const std::string path = at ? resolve(args[0], rel) : rel;
      if (path.empty() || !inside(path)) continue;
      note(path);
      line_of('a', replay_name(path));
    } else if (call == "rename" || call == "renameat" || call == "renameat2") {
      const bool at = call != "rename";
      if (args.size() < (at ? 4u : 2u)) continue;
      const std::string from = at ? resolve(args[0], path_arg(args[1])) : path_arg(args[0]);
      const std::string to = at ? resolve(args[2], path_arg(args[3])) : path_arg(args[1]);
      if (from.empty() || to.empty() || !inside(from) || !inside(to)) continue;
      note(from);
      note(to);
      if (failed) continue;
      stand_in(from, false);
      const std::string replay_from = replay_name(from);
      map(to);
      line_of('n', replay_from + "\t" + replay_name(to));
    } else if (call == "unlink" || call == "unlinkat" || call == "rmdir") {
      const bool at = call == "unlinkat";
      if (args.size() < (at ? 2u : 1u)) continue;
      const std::string path = at ? resolve(args[0], path_arg(args[1])) : path_arg(args[0]);
      if (path.empty() || !inside(path)) continue;
      note(path);
      if (failed) {
        line_of('a', replay_name(path));
        continue;
      }
      stand_in(path, false);
      const bool folder = call == "rmdir" || (args.size() > 2 && args[2].find("AT_REMOVEDIR") != std::string::npos);
      line_of(folder ? 'x' : 'u', replay_name(path));
    } else if (call == "mkdir" || call == "mkdirat") {
      const bool at = call == "mkdirat";
      if (args.size() < (at ? 2u : 1u)) continue;
      const std::string path = at ? resolve(args[0], path_arg(args[1])) : path_arg(args[0]);
      if (path.empty() || !inside(path)) continue;
      note(path);
      if (!failed) map(path);  // a folder that was there stays the real one: the call fails on it too
      line_of('m', replay_name(path));
    }
  }
  script = "M " + std::to_string(memory) + "\n" + script;
  return out;
}

// Makes what a replay needs, or removes what it left.
void prepare(const Replay& r) {
  std::error_code ec;
  for (const auto& p : r.prep) {
    fs::remove_all(p.to, ec);
    if (p.folder) {
      fs::create_directory(p.to, ec);
    } else if (p.copy) {
      fs::copy_file(p.from, p.to, fs::copy_options::overwrite_existing, ec);
    } else {
      fs::create_hard_link(p.from, p.to, ec);
    }
  }
}
void clean_up(const Replay& r) {
  std::error_code ec;
  for (const auto& p : r.made) fs::remove_all(p, ec);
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
  // A JSON file the row reads: python3's json.load of it is timed beside the row, in
  // the same rounds, as a reference (a row of its own, without a floor).
  fs::path reference;
};

struct Row {
  std::string label;
  double median_s = 0;
  double cpu_s = 0;  // median CPU time (steadier than wall time on a loaded machine)
  long peak_kb = 0;
  double read_s = 0;  // the floor (the median of the rounds' faster replays)
  std::size_t files = 0;
  std::size_t flushes = 0;
  std::size_t answer_bytes = 0;  // the answer's size, counted in the floor
  int rounds = 0;
  double load = 0;  // the one-minute load average when the row was done
  std::string failure;
  bool reference = false;  // timed inside its own process: no start to take off
};

double load_average() {
  double one = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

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

// A todo list of `count` todos in the file's own layout (as the program writes it):
// a third of them done, every other one with a note, titles in Chinese and English.
std::string todo_list_text(std::size_t count) {
  std::string out = "{\n  \"version\": 0,\n  \"todos\": [";
  out.reserve(count * 320);
  char id[40];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(id, sizeof id, "%08zx-%04zx-4%03zx-8%03zx-%012zx", i * 2654435761u % 0xffffffffu, i % 0xffff,
                  i % 0xfff, (i * 7) % 0xfff, i * 40503u);
    const bool done = i % 3 == 0;
    const std::string stamp = "2026-12-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
                              "T09:" + std::to_string(10 + i % 50) + ":07.25+08:00";
    out += i ? ",\n    {" : "\n    {";
    out += "\n      \"id\": \"" + std::string(id) + "\",";
    out += "\n      \"title\": " + json_quote("整理第 " + std::to_string(i) + " 份周报 and send it out") + ",";
    out += std::string("\n      \"done\": ") + (done ? "true" : "false") + ",";
    out += "\n      \"createdAt\": \"" + stamp + "\",";
    out += "\n      \"updatedAt\": \"" + stamp + "\",";
    out += "\n      \"completedAt\": " + (done ? "\"" + stamp + "\"" : std::string("null")) + ",";
    out += "\n      \"order\": " + std::to_string(i) + ",";
    out += "\n      \"content\": " + (i % 2 ? json_quote("备注：先和团队对一下数字，再发出去。") : std::string("null"));
    out += "\n    }";
  }
  out += count ? "\n  ]\n}" : "]\n}";
  return out;
}

std::vector<Bench> make_benches(const Workspace& ws, Runner& runner, const fs::path& scratch) {
  const fs::path& root = ws.root;
  const fs::path sys = root / ".system";
  const std::string R = json_quote(root.string());
  const std::vector<GenRecord>* const recs = &ws.plan.records;
  const GenRecord& newest = recs->back();
  const GenRecord& edited_base = (*recs)[recs->size() >= 2 ? recs->size() - 2 : 0];
  const std::string end = ws.end.text();
  const std::string first_goal = ws.plan.goal_names.front();
  const std::string goal_with_section = first_goal + "/" + ws.plan.section_names.front();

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
  // A goal node to move, so that undo_graph has an edit to take back.
  const std::string goal_node = [&] {
    const std::string graph = read_all(sys / "graph.json");
    const auto at = graph.find("\"g_");
    return at == std::string::npos ? std::string() : graph.substr(at + 1, graph.find('"', at + 1) - at - 1);
  }();
  const std::string topic = ws.plan.topic_names.front();
  const std::string year = std::to_string(ws.end.year);
  const std::string month = std::to_string(ws.end.month);
  const auto reads = [](std::string label, std::string command, std::string args, bool expect_ok = true) {
    return Bench{std::move(label), std::move(command), std::move(args), expect_ok, false, nullptr};
  };
  const auto changes = [](std::string label, std::string command, std::string args,
                          std::function<void()> before = nullptr) {
    return Bench{std::move(label), std::move(command), std::move(args), true, true, std::move(before)};
  };
  return {
      // The cost of starting the program at all: a command that touches no file.
      reads("(start: cmd_get_app_info)", "cmd_get_app_info", "{}"),
      // It writes the recent-workspace list (and a missing config.toml).
      changes("open_workspace", "open_workspace", "{\"path\":" + R + "}"),
      reads("get_graph", "get_graph", "{\"root\":" + R + "}"),
      reads("get_graph_insights", "get_graph_insights", "{\"root\":" + R + "}"),
      reads("get_goal_board", "get_goal_board", "{\"root\":" + R + "}"),
      // Each round first moves a goal node (untimed), which the undo takes back.
      changes("undo_graph", "undo_graph", "{\"root\":" + R + "}",
              [=] {
                run->run("move_node",
                         "{\"root\":" + R + ",\"nodeId\":" + json_quote(goal_node) + ",\"x\":12.5,\"y\":-3.25}");
              }),
      changes("create_topic", "create_topic", "{\"root\":" + R + ",\"name\":" + json_quote("基准主题") + "}"),
      changes("rename_topic", "rename_topic",
              "{\"root\":" + R + ",\"oldName\":" + json_quote(topic) + ",\"newName\":" + json_quote(topic + " 改") +
                  "}"),
      // The newest record linked to a topic it has not got: the topic map read and written.
      changes("link_records_to_topic", "link_records_to_topic",
              "{\"root\":" + R + ",\"topicName\":" + json_quote("基准链接主题") + ",\"filenames\":[" +
                  json_quote(newest.filename) + "]}"),
      reads("read_record", "read_record", "{\"root\":" + R + ",\"filename\":" + json_quote(newest.filename) + "}"),
      reads("list_records_by_date", "list_records_by_date", "{\"root\":" + R + ",\"date\":" + json_quote(end) + "}"),
      reads("list_records_by_month", "list_records_by_month",
            "{\"root\":" + R + ",\"year\":" + year + ",\"month\":" + month + "}"),
      reads("list_year_month_day_tree", "list_year_month_day_tree", "{\"root\":" + R + "}"),
      reads("list_goals", "list_goals", "{\"root\":" + R + "}"),
      reads("read_goal", "read_goal", "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + "}"),
      reads("get_topic_board", "get_topic_board", "{\"root\":" + R + "}"),
      // The statistics of the newest day, week, month and year.
      reads("get_daily_stat", "get_daily_stat", "{\"root\":" + R + ",\"date\":" + json_quote(end) + "}"),
      reads("get_weekly_stat", "get_weekly_stat", "{\"root\":" + R + ",\"referenceDate\":" + json_quote(end) + "}"),
      reads("get_monthly_stat", "get_monthly_stat", "{\"root\":" + R + ",\"year\":" + year + ",\"month\":" + month + "}"),
      reads("get_yearly_stat", "get_yearly_stat", "{\"root\":" + R + ",\"year\":" + year + "}"),
      reads("read_draft", "read_draft", "{\"root\":" + R + "}"),
      reads("list_todos", "list_todos", "{\"root\":" + R + "}"),
      // A long list: each round puts it in place (untimed) and the undo takes it back.
      [&] {
        const fs::path list = scratch / "todos-20000.json";
        write_all(list, todo_list_text(20000));
        Bench b = changes("list_todos (20,000 todos)", "list_todos", "{\"root\":" + R + "}",
                          [=] { fs::copy_file(list, sys / "todos.json", fs::copy_options::overwrite_existing); });
        b.reference = list;
        return b;
      }(),
      reads("get_metrics", "get_metrics", "{\"root\":" + R + "}"),
      changes("save_record (new)", "save_record", "{\"root\":" + R + ",\"record\":" + record_json(fresh) + "}"),
      // Content and a rating change; the topics stay as they are.
      changes("save_record (edit)", "save_record", "{\"root\":" + R + ",\"record\":" + record_json(edited) + "}"),
      changes("save_record (edit, topics changed)", "save_record",
              "{\"root\":" + R + ",\"record\":" + record_json(retopiced) + "}"),
      changes("delete_record", "delete_record", "{\"root\":" + R + ",\"filename\":" + json_quote(newest.filename) + "}"),
      changes("create_goal", "create_goal", "{\"root\":" + R + ",\"name\":" + json_quote("新目标") + "}"),
      changes("update_goal_progress", "update_goal_progress",
              "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + ",\"progress\":55}"),
      changes("rename_goal", "rename_goal",
              "{\"root\":" + R + ",\"oldName\":" + json_quote(first_goal) + ",\"newName\":" +
                  json_quote(first_goal + " 改名") + "}"),
      reads("delete_goal (has records, refused)", "delete_goal",
            "{\"root\":" + R + ",\"name\":" + json_quote(first_goal) + "}", false),
      // An empty goal can go only once no record names it: every record is read.
      changes("delete_goal (empty)", "delete_goal", "{\"root\":" + R + ",\"name\":" + json_quote(empty_goal) + "}",
              [=] { write_all(sys / "goals" / (empty_goal + ".md"), "# " + empty_goal + "\n\n> 0% | —\n"); }),
      changes("write_draft", "write_draft",
              "{\"root\":" + R + ",\"content\":" + json_quote("草稿：benchmark draft text.") + "}"),
      changes("add_todo", "add_todo", "{\"root\":" + R + ",\"title\":" + json_quote("bench todo") + "}"),
  };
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

std::string floor_replay = TESSELOG_FLOOR_REPLAY_DEFAULT;

// python3's json.load of a file, timed inside python (its start left out), the
// median of `rounds` loads; its CPU time beside it.
Row reference_row(const fs::path& file, int rounds) {
  Row row;
  row.label = "json.load of that file (python3, in the process)";
  row.reference = true;
  row.rounds = std::max(rounds, 1);
  const fs::path out = file.string() + ".times";
  const std::string script =
      "import json, sys, time\n"
      "wall, cpu = [], []\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    t, c = time.perf_counter(), time.process_time()\n"
      "    with open(sys.argv[1], encoding='utf-8') as f:\n"
      "        json.load(f)\n"
      "    wall.append(time.perf_counter() - t); cpu.append(time.process_time() - c)\n"
      "wall.sort(); cpu.sort()\n"
      "print(wall[len(wall) // 2], cpu[len(cpu) // 2])\n";
  const std::string command = "python3 -c \"$0\" '" + file.string() + "' " + std::to_string(row.rounds) + " > '" +
                              out.string() + "'";
  const std::vector<std::string> argv = {"/bin/sh", "-c", command, script};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) != 0 || ::waitpid(pid, &status, 0) < 0 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    row.failure = "python3 could not time json.load";
    return row;
  }
  std::istringstream in(read_all(out));
  if (!(in >> row.median_s >> row.cpu_s)) row.failure = "python3 printed no time";
  row.load = load_average();
  return row;
}

std::vector<Row> run_size(Runner& runner, const Workspace& ws, int rounds, double budget, const fs::path& scratch) {
  std::vector<Row> rows;
  const fs::path newest_month = month_folder(ws.root, ws.end.text());
  // Without strace there is no floor: the commands are timed alone.
  const bool trace = ::access(Runner::kStrace, X_OK) == 0 && ::access(floor_replay.c_str(), X_OK) == 0;
  if (!trace) std::fprintf(stderr, "bench: no %s or %s: no floors\n", Runner::kStrace, floor_replay.c_str());
  const fs::path trace_file = scratch / "trace.txt";
  const fs::path script_file = scratch / "floor.txt";
  const std::vector<fs::path> traced_under = {ws.root, runner.data_home()};
  bool first = true;
  for (const auto& b : make_benches(ws, runner, scratch)) {
    const bool wanted = first || only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& o) {
                          return b.label.starts_with(o);
                        });
    first = false;
    if (!wanted) continue;
    Row row{};
    row.label = b.label;
    const auto check = [&](const RunResult& r) {
      if ((r.exit_code == 0) != b.expect_ok) row.failure = "exit " + std::to_string(r.exit_code) + ": " + r.err.substr(0, 200);
    };
    std::optional<RestorePoint> restore;
    if (b.changes) {
      restore.emplace(std::vector<std::pair<fs::path, bool>>{
          {ws.root / ".system", true}, {newest_month, false}, {runner.data_home(), true}});
    }
    // One untimed run under strace learns the command's calls; the floor is made from
    // them with the files as the command found them.
    std::optional<Replay> replay;
    if (trace) {
      if (b.before) b.before();
      check(runner.run_traced(b.command, b.args, trace_file));
      if (restore) restore->restore();
      if (b.before) b.before();
      replay = replay_of(trace_file, traced_under);
      write_all(script_file, replay->script);
      row.files = replay->files;
      row.flushes = replay->flushes;
      row.answer_bytes = replay->answer_bytes;
    }
    std::vector<double> times, cpus, floors;
    double spent = 0;
    const auto round = [&](bool set_up) {
      if (b.before && set_up) b.before();
      if (replay) {
        // The faster of two replays: a floor is the least the calls cost.
        double best = 0;
        for (int k = 0; k < 2; ++k) {
          prepare(*replay);
          const auto f = runner.run_floor(floor_replay, script_file);
          clean_up(*replay);
          if (f.exit_code != 0) row.failure = "the floor's replay failed: exit " + std::to_string(f.exit_code);
          best = k == 0 ? f.seconds : std::min(best, f.seconds);
        }
        floors.push_back(best);
      }
      const auto r = runner.run(b.command, b.args);
      check(r);
      if (restore) restore->restore();
      times.push_back(r.seconds);
      cpus.push_back(r.cpu_seconds);
      row.peak_kb = std::max(row.peak_kb, r.max_rss_kb);
      spent += r.seconds;
      ++row.rounds;
    };
    for (int i = 0; i < rounds && (i == 0 || spent < budget); ++i) round(i > 0 || !trace);
    // A floor slower than its command is not a floor; a busy machine can make one
    // look so in a round or two, so a few more rounds decide before the run fails.
    for (int extra = 0; replay && extra < 4 && median(floors) > median(times); ++extra) round(true);
    row.median_s = median(times);
    row.cpu_s = median(cpus);
    row.read_s = median(floors);
    row.load = load_average();
    if (replay && row.read_s > row.median_s && row.failure.empty()) {
      row.failure = "its floor (" + fmt_ms(row.read_s) + " ms) is slower than the command";
    }
    if (!quiet)
      std::fprintf(stderr, "  %-36s %10s ms  floor %8s ms  (%d rounds)\n", b.label.c_str(), fmt_ms(row.median_s).c_str(),
                   fmt_ms(row.read_s).c_str(), row.rounds);
    const int reference_rounds = row.rounds;
    rows.push_back(std::move(row));
    if (!b.reference.empty()) rows.push_back(reference_row(b.reference, reference_rounds));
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
      "answer KB | rounds | load |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  const double start = rows.empty() ? 0 : rows.front().median_s;
  const double start_floor = rows.empty() ? 0 : rows.front().read_s;
  for (const auto& r : rows) {
    const double net = r.reference ? r.median_s : std::max(0.0, r.median_s - start);
    const double net_floor = std::max(0.0, r.read_s - start_floor);
    std::printf("| %s | %s | %s | %s | %.1f | %s | %s | %s | %zu | %zu | %.0f | %d | %.1f |%s\n", r.label.c_str(),
                fmt_ms(r.median_s).c_str(), fmt_ms(net).c_str(), fmt_ms(r.cpu_s).c_str(),
                static_cast<double>(r.peak_kb) / 1024.0, fmt_ms(r.read_s).c_str(),
                fmt_ratio(r.median_s, r.read_s).c_str(), fmt_ratio(net, net_floor).c_str(), r.files, r.flushes,
                static_cast<double>(r.answer_bytes) / 1024.0, r.rounds, r.load,
                r.failure.empty() ? "" : (" FAILED: " + r.failure).c_str());
  }
  std::fflush(stdout);
}

void print_summary(const std::vector<std::size_t>& sizes, const std::vector<std::vector<Row>>& all) {
  if (all.size() < 2) return;
  std::printf("\n### Summary: median ms (ratio to its floor; net ratio, both less the start row's; load)\n\n| command |");
  for (auto s : sizes) std::printf(" %zu |", s);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < sizes.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (std::size_t k = 0; k < all[0].size(); ++k) {
    std::printf("| %s |", all[0][k].label.c_str());
    for (const auto& rows : all) {
      const double net = rows[k].reference ? rows[k].median_s : std::max(0.0, rows[k].median_s - rows[0].median_s);
      const double net_floor = std::max(0.0, rows[k].read_s - rows[0].read_s);
      std::printf(" %s (%s×; net %s×; cpu %s; load %.1f) |", fmt_ms(rows[k].median_s).c_str(),
                  fmt_ratio(rows[k].median_s, rows[k].read_s).c_str(), fmt_ratio(net, net_floor).c_str(),
                  fmt_ms(rows[k].cpu_s).c_str(), rows[k].load);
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
