#include "commands/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "util/allocator.h"

namespace tesselog::commands {

namespace {
// How long the workers wait with nothing to run before they give the memory the
// calls freed back to the system.
constexpr auto kQuietBeforeTrim = std::chrono::seconds(1);
}  // namespace

struct Workers::State {
  struct LaneState {
    std::size_t size = 1;
    std::size_t threads = 0;  // started and not ended
    std::size_t idle = 0;     // of those, waiting for a call
    std::deque<std::function<void()>> queue;
    std::condition_variable work;
  };

  Starter start;  // none: threads of its own, kept in `own`
  std::vector<std::thread> own;
  std::mutex mutex;
  std::condition_variable idle;
  LaneState lanes[2];
  std::size_t running = 0;  // calls taken and not finished
  bool closed = false;
  // Calls have finished since the memory was last given back; the first thread
  // that then waits a quiet while with nothing to run gives it back.
  bool trim_due = false;

  LaneState& lane(Lane l) { return lanes[l == Lane::Remote ? 1 : 0]; }

  // One thread of a lane: takes the lane's calls in turn until the workers close
  // and nothing is left to run.
  static void serve(const std::shared_ptr<State>& self, Lane which) {
    LaneState& lane = self->lane(which);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(self->mutex);
        ++lane.idle;
        const auto ready = [&] { return !lane.queue.empty() || self->closed; };
        while (!ready()) {
          if (!self->trim_due) {
            lane.work.wait(lock);
            continue;
          }
          if (lane.work.wait_for(lock, kQuietBeforeTrim, ready) || !self->trim_due || self->running != 0) continue;
          self->trim_due = false;
          lock.unlock();
          memory::give_back_free_memory();
          lock.lock();
        }
        --lane.idle;
        if (lane.queue.empty()) {
          --lane.threads;
          self->idle.notify_all();
          return;
        }
        job = std::move(lane.queue.front());
        lane.queue.pop_front();
      }
      try {
        // The job and everything it holds are released before the count drops, so
        // a drained program has nothing of a command left on any thread.
        auto run = std::move(job);
        run();
      } catch (...) {
        // A job answers its own call; nothing may escape a thread.
      }
      std::lock_guard lock(self->mutex);
      self->trim_due = true;
      if (--self->running == 0) self->idle.notify_all();
    }
  }
};

Workers::Sizes Workers::machine_sizes() {
  return {std::max<std::size_t>(4, std::thread::hardware_concurrency()), 8};
}

std::shared_ptr<Workers> Workers::create(Starter start, Sizes sizes) {
  auto state = std::make_shared<State>();
  state->start = std::move(start);
  state->lane(Lane::Quick).size = std::max<std::size_t>(1, sizes.quick);
  state->lane(Lane::Remote).size = std::max<std::size_t>(1, sizes.remote);
  return std::shared_ptr<Workers>(new Workers(std::move(state)));
}

void Workers::start_detached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

Workers::~Workers() {
  close();
  // Nobody waits for them from now on; each holds the state until it ends.
  std::lock_guard lock(state_->mutex);
  for (auto& t : state_->own) t.detach();
  state_->own.clear();
}

Status Workers::spawn(std::function<void()> job, Lane which) {
  std::function<void()> refused;  // released after the lock is let go
  Status status;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return fail(ErrorCode::Cancelled, "the program is closing and takes no new calls");
    auto& lane = state_->lane(which);
    lane.queue.push_back(std::move(job));
    ++state_->running;
    if (lane.queue.size() > lane.idle && lane.threads < lane.size) {
      ++lane.threads;
      std::string why;
      try {
        auto serve = [self = state_, which] { State::serve(self, which); };
        if (state_->start) {
          state_->start(std::move(serve));
        } else {
          state_->own.emplace_back(std::move(serve));
        }
      } catch (const std::exception& e) {
        why = std::string("cannot start a worker thread: ") + e.what();
      } catch (...) {
        why = "cannot start a worker thread";
      }
      if (!why.empty()) {
        --lane.threads;
        // The lane's other threads take the call in turn; with none, it is refused.
        if (lane.threads == 0) {
          refused = std::move(lane.queue.back());
          lane.queue.pop_back();
          if (--state_->running == 0) state_->idle.notify_all();
          status = fail(ErrorCode::Unavailable, why);
        }
      }
    }
    if (!refused) lane.work.notify_one();
  }
  return status;
}

void Workers::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  for (auto& lane : state_->lanes) lane.work.notify_all();
}

bool Workers::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

bool Workers::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, timeout, [&] { return state_->running == 0; });
}

bool Workers::end_threads(std::chrono::milliseconds timeout) {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(state_->mutex);
    const bool left = state_->idle.wait_for(lock, timeout, [&] {
      return state_->closed && state_->running == 0 && state_->lanes[0].threads == 0 && state_->lanes[1].threads == 0;
    });
    if (!left) return false;
    ended.swap(state_->own);
  }
  // Each has returned from its lane: what is left of it is its own release.
  for (auto& t : ended) t.join();
  return true;
}

std::size_t Workers::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace tesselog::commands
