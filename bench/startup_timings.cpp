// Start-up cost of the console programs: runs each case (a program and its
// arguments) many times, round robin so that the machine's load falls on every
// case alike, and prints the medians of the CPU time (user + system) and peak
// memory the kernel reports for the finished process.
//
//   startup_timings [--runs N] --case LABEL PROGRAM [ARGS...] [--case ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> cpu_ms, user_ms, sys_ms, wall_ms, rss_kb;
  int failures = 0;
};

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool run_once(Case& c) {
  std::vector<char*> argv;
  for (auto& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  const auto wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  c.user_ms.push_back(ms(usage.ru_utime));
  c.sys_ms.push_back(ms(usage.ru_stime));
  c.cpu_ms.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  c.wall_ms.push_back(wall);
  c.rss_kb.push_back(static_cast<double>(usage.ru_maxrss));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::vector<Case> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--case") == 0 && i + 2 < argc) {
      cases.push_back(Case{argv[i + 1], {}, {}, {}, {}, {}, {}});
      i += 1;
    } else if (!cases.empty()) {
      cases.back().argv.push_back(argv[i]);
    } else {
      std::fprintf(stderr, "usage: startup_timings [--runs N] --case LABEL PROGRAM [ARGS...] [--case ...]\n");
      return 2;
    }
  }
  if (cases.empty()) {
    std::fprintf(stderr, "usage: startup_timings [--runs N] --case LABEL PROGRAM [ARGS...] [--case ...]\n");
    return 2;
  }
  for (auto& c : cases) run_once(c);  // warm the page cache; not counted
  for (auto& c : cases) c = Case{c.label, c.argv, {}, {}, {}, {}, {}};
  for (int r = 0; r < runs; ++r) {
    for (auto& c : cases) {
      if (!run_once(c)) ++c.failures;
    }
  }
  std::printf("%-40s %5s %9s %9s %9s %9s %9s\n", "case", "runs", "cpu ms", "user ms", "sys ms", "wall ms", "rss KB");
  for (const auto& c : cases) {
    std::printf("%-40s %5zu %9.2f %9.2f %9.2f %9.2f %9.0f%s\n", c.label.c_str(), c.cpu_ms.size(), median(c.cpu_ms),
                median(c.user_ms), median(c.sys_ms), median(c.wall_ms), median(c.rss_kb),
                c.failures ? " (some runs failed)" : "");
  }
  return 0;
}
