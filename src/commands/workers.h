// The worker threads of asynchronous commands: a pool of threads sized to the
// machine that take the calls in turn, and a lane of its own for the calls that wait
// on a remote service (the model, the update manifest), so that a long AI run never
// holds up a quick read. A lane starts a thread when a call finds none free, up to
// its size, and keeps it for the next calls; a call that finds the lane full waits
// its turn. (A thread per call let each one leave what it had freed in an allocator
// arena of its own: a window kept open grew by megabytes per thousand calls.)
// Every call is counted until it has finished, so that the program can stop taking
// calls and wait for the running ones before it ends.
// After a second with no call to run, a waiting thread hands the memory the calls
// freed back to the system (util/allocator.h), once per quiet spell.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "util/result.h"

namespace tesselog::commands {

enum class Lane { Quick, Remote };

class Workers {
 public:
  // Starts `job` on a new thread of its own and lets it run without a handle.
  // Throws (std::system_error) when no thread can be started. Without one, the
  // workers start their threads themselves and keep them, so that `end_threads`
  // can wait until they have ended.
  using Starter = std::function<void(std::function<void()> job)>;

  // How many threads each lane may have.
  struct Sizes {
    std::size_t quick;
    std::size_t remote;
  };
  // The quick lane has as many threads as the machine runs at once (at least 4: a
  // call may wait for another process's write lock); the remote lane 8.
  static Sizes machine_sizes();

  static std::shared_ptr<Workers> create(Starter start = {}, Sizes sizes = machine_sizes());
  static void start_detached(std::function<void()> job);

  // Lets the threads end once the calls already taken have run (without waiting).
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `job` on a thread of the lane, at once or when one is free. Fails, without
  // running the job, once the workers are closed or when the lane has no thread
  // and none can be started; the job's captures are released before this returns
  // in that case.
  Status spawn(std::function<void()> job, Lane lane = Lane::Quick);

  // From now on spawn refuses; the threads end once the calls taken have run.
  void close();
  bool closed() const;

  // Waits until no call is waiting or running, or `timeout` has passed; true when none is.
  bool drain(std::chrono::milliseconds timeout);
  // Calls taken and not yet finished (waiting or running).
  std::size_t running() const;
  // Once closed and drained: waits until every thread has left its lane (within
  // `timeout`), then until the threads the workers started have ended wholly, with
  // their thread-local state released. A program must not run its exit handlers
  // while a thread still releases its own: a library's handler may tear down what
  // that thread's release still reads. False when a thread is still in its lane.
  bool end_threads(std::chrono::milliseconds timeout);

  struct State;

 private:
  explicit Workers(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tesselog::commands
