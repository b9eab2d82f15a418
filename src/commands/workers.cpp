#include "commands/workers.h"

#include <exception>
#include <thread>

namespace tesselog::commands {

std::shared_ptr<Workers> Workers::create(Starter start) {
  return std::shared_ptr<Workers>(new Workers(std::move(start)));
}

void Workers::start_detached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

Status Workers::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(ErrorCode::Cancelled, "the program is closing and takes no new calls");
    ++running_;
  }
  try {
    // The job and everything it holds are released before the count drops, so a
    // drained program has nothing of a command left on any thread.
    start_([self = shared_from_this(), job = std::move(job)]() mutable {
      try {
        auto run = std::move(job);
        run();
      } catch (...) {
        // A job answers its own call; nothing may escape a thread.
      }
      self->finished();
    });
  } catch (const std::exception& e) {
    finished();
    return fail(ErrorCode::Unavailable, std::string("cannot start a worker thread: ") + e.what());
  } catch (...) {
    finished();
    return fail(ErrorCode::Unavailable, "cannot start a worker thread");
  }
  return {};
}

void Workers::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void Workers::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool Workers::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool Workers::drain(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

std::size_t Workers::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace tesselog::commands
