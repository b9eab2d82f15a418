#include "storage/faults.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tesselog::storage::faults {
namespace {

std::atomic<bool> g_armed{false};

struct Plan {
  std::mutex mutex;
  std::uint64_t seen = 0;
  std::uint64_t fail_at = 0;  // 0: no step fault
  int step_error = 0;
  bool fired = false;
  std::vector<StepTaken> taken;
  std::map<std::filesystem::path, int> reads;
};

Plan& plan() {
  static Plan p;
  return p;
}

std::filesystem::path canonical_or_same(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

bool armed() { return g_armed.load(std::memory_order_relaxed); }

void fail_nth_step(std::uint64_t n, int error) {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  p.seen = 0;
  p.taken.clear();
  p.fail_at = n;
  p.step_error = error;
  p.fired = false;
  g_armed = true;
}

void count_steps() { fail_nth_step(0, 0); }

void fail_reads_of(const std::filesystem::path& path, int error) {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  p.reads[canonical_or_same(path)] = error;
  g_armed = true;
}

std::uint64_t steps_seen() {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  return p.seen;
}

std::vector<StepTaken> steps_taken() {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  return p.taken;
}

bool step_fault_fired() {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  return p.fired;
}

void clear() {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  p.seen = 0;
  p.taken.clear();
  p.fail_at = 0;
  p.step_error = 0;
  p.fired = false;
  p.reads.clear();
  g_armed = false;
}

int take_step(Step step, const std::filesystem::path& target) {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  ++p.seen;
  p.taken.push_back({step, target});
  if (p.fail_at == 0 || p.seen != p.fail_at) return 0;
  p.fired = true;
  return p.step_error;
}

int read_fault(const std::filesystem::path& path) {
  auto& p = plan();
  std::lock_guard g(p.mutex);
  if (p.reads.empty()) return 0;
  auto it = p.reads.find(canonical_or_same(path));
  return it == p.reads.end() ? 0 : it->second;
}

}  // namespace tesselog::storage::faults
