// The statistics queries on a generated workspace of ten years with three records a
// day, each beside plain reads of the record files it needs (what `cat` of those
// files costs), so that the ratio of the two can be read off one run.
//
//   build/release/bench/stats_bench [--benchmark_filter=...]
//
// The workspace (records and the daily goal snapshots that saving them leaves) is
// written once into a temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/queries.h"
#include "journal/record.h"
#include "journal/store.h"
#include "stats/monthly.h"
#include "stats/period.h"
#include "stats/snapshot.h"
#include "stats/weekly.h"
#include "stats/yearly.h"
#include "storage/store.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using namespace tesselog;

constexpr int kFirstYear = 2015;
constexpr int kYears = 10;

// Plain writes: the generated workspace needs no crash safety.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) std::abort();
}

struct Workspace {
  fs::path root;
  Workspace() {
    root = fs::temp_directory_path() / ("tesselog-stats-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const char* times[3] = {"09:10", "14:30", "21:05"};
    int n = 0;
    for (int y = kFirstYear; y < kFirstYear + kYears; ++y) {
      for (unsigned m = 1; m <= 12; ++m) {
        const auto days = stats::days_in_month(y, m);
        for (unsigned d = 1; d <= days; ++d) {
          const std::string date = stats::day_text(y, m, d);
          for (int k = 0; k < 3; ++k, ++n) {
            journal::Record r;
            r.date = date;
            r.time = times[k];
            r.title = "第" + std::to_string(n) + "条";
            r.content = "今天推进了一些工作，记录下细节：整理资料、写作、复盘。\n第二行写得更长一点，便于统计摘要。";
            r.ratings = {static_cast<std::uint8_t>(1 + n % 3), static_cast<std::uint8_t>(1 + (n / 3) % 3),
                         static_cast<std::uint8_t>(1 + (n / 7) % 3), static_cast<std::uint8_t>(1 + (n / 11) % 3), 0};
            if (n % 4 == 0) r.goal = "写作/第" + std::to_string(n % 9) + "章";
            write(journal::month_dir(root, y, m) / (date + "-记录" + std::to_string(k) + ".md"),
                  journal::render_record_markdown(r));
          }
          // Saving a record writes the day's goal snapshot, so every recorded day has one.
          write(stats::snapshot_path(root, date), "{\"date\": \"" + date +
                                                       "\", \"goals\": {\"写作\": " + std::to_string(n % 101) +
                                                       ", \"阅读\": 40, \"运动\": 7}}");
        }
      }
    }
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Workspace& workspace() {
  static const Workspace ws;
  return ws;
}

// The record files whose names start with one of the dates, or all of a month folder.
std::vector<fs::path> files_of_days(const std::vector<std::string>& dates) {
  std::vector<fs::path> out;
  for (const auto& date : dates) {
    const auto dir = journal::month_dir(workspace().root, std::stoi(date.substr(0, 4)),
                                        static_cast<unsigned>(std::stoi(date.substr(5, 2))));
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(date + "-")) out.push_back(e.path());
    }
  }
  return out;
}

std::vector<std::string> days_between(const std::string& first, const std::string& last) {
  std::vector<std::string> out;
  for (std::string d = first; d <= last; d = stats::add_days(d, 1)) out.push_back(d);
  return out;
}

std::vector<fs::path> files_of_year(int year) {
  std::vector<fs::path> out;
  for (unsigned m = 1; m <= 12; ++m) {
    for (const auto& e : fs::directory_iterator(journal::month_dir(workspace().root, year, m))) out.push_back(e.path());
  }
  return out;
}

// What `cat` does with each file: open, read to the end, close.
std::size_t cat(const std::vector<fs::path>& files) {
  static char buf[65536];
  std::size_t total = 0;
  for (const auto& p : files) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  return total;
}

void report_files(benchmark::State& state, const std::vector<fs::path>& files) {
  state.counters["files"] = static_cast<double>(files.size());
}

// ---- month: June 2020 ----
void BM_MonthlyStat(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stats::serialize_monthly_stat(stats::compute_monthly_stat(root, 2020, 6)));
  }
}
void BM_MonthlyStat_CatFiles(benchmark::State& state) {
  const auto files = files_of_days(days_between("2020-06-01", "2020-06-30"));
  report_files(state, files);
  for (auto _ : state) benchmark::DoNotOptimize(cat(files));
}

// ---- year: 2020 ----
void BM_YearlyStat(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) benchmark::DoNotOptimize(stats::serialize_yearly_stat(stats::compute_yearly_stat(root, 2020)));
}
void BM_YearlyStat_CatFiles(benchmark::State& state) {
  const auto files = files_of_year(2020);
  report_files(state, files);
  for (auto _ : state) benchmark::DoNotOptimize(cat(files));
}

// ---- week of 2020-06-10, and the week before ----
void BM_WeeklyStat(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) {
    auto s = stats::compute_weekly_stat(root, "2020-06-10");
    if (!s) std::abort();
    benchmark::DoNotOptimize(stats::serialize_weekly_stat(*s));
  }
}
void BM_WeeklyStat_CatFiles(benchmark::State& state) {
  const auto files = files_of_days(days_between("2020-06-01", "2020-06-14"));
  report_files(state, files);
  for (auto _ : state) benchmark::DoNotOptimize(cat(files));
}

// The goal comparison that the weekly and monthly statistics make: two snapshot reads.
void BM_GoalProgressBetween(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) benchmark::DoNotOptimize(stats::goal_progress_between(root, "2020-06-08", "2020-06-14"));
}
// One day's records, as every day of a week or month reads them.
void BM_ReadDayRecords(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) benchmark::DoNotOptimize(journal::read_day_records(root, "2020-06-10"));
}

// ---- the year-month-day tree: it lists every folder and reads no file ----
void BM_RecordTree(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) {
    benchmark::DoNotOptimize(journal::record_tree_text(journal::build_record_tree(root)));
  }
}
void BM_RecordTree_ListFolders(benchmark::State& state) {
  const auto& root = workspace().root;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) n += e.path().native().size();
    benchmark::DoNotOptimize(n);
  }
}
void BM_RecordTree_CatAllFiles(benchmark::State& state) {
  std::vector<fs::path> files;
  for (int y = kFirstYear; y < kFirstYear + kYears; ++y) {
    auto more = files_of_year(y);
    files.insert(files.end(), more.begin(), more.end());
  }
  report_files(state, files);
  for (auto _ : state) benchmark::DoNotOptimize(cat(files));
}

BENCHMARK(BM_MonthlyStat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonthlyStat_CatFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YearlyStat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YearlyStat_CatFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeeklyStat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeeklyStat_CatFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoalProgressBetween)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadDayRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordTree_ListFolders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordTree_CatAllFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
