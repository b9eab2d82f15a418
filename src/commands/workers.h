// The worker threads of asynchronous commands: one thread per call, never capped,
// each counted while it runs, so that the program can stop taking calls and wait
// for the running ones before it ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "util/result.h"

namespace tesselog::commands {

class Workers : public std::enable_shared_from_this<Workers> {
 public:
  // Starts `job` on a new thread of its own and lets it run without a handle.
  // Throws (std::system_error) when no thread can be started.
  using Starter = std::function<void(std::function<void()> job)>;

  static std::shared_ptr<Workers> create(Starter start = start_detached);
  static void start_detached(std::function<void()> job);

  // Runs `job` on a worker. Fails, without running the job, once the workers are
  // closed or when the thread cannot be started; the job's captures are released
  // before this returns in that case.
  Status spawn(std::function<void()> job);

  // From now on spawn refuses.
  void close();
  bool closed() const;

  // Waits until no worker runs or `timeout` has passed; true when none runs.
  bool drain(std::chrono::milliseconds timeout);
  std::size_t running() const;

 private:
  explicit Workers(Starter start) : start_(std::move(start)) {}
  void finished();

  Starter start_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool closed_ = false;
};

}  // namespace tesselog::commands
