#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cpu_placement.hpp"

namespace kalvo {

// A fixed number of threads shared by every command and every load, so that parallel
// commands cannot multiply the threads. Threads start as work first needs them.
//
// post() queues a task until a thread is free. try_start() runs a helper task only when a
// thread is free now, and otherwise declines so the caller does the work itself: a task that
// waits for its helpers therefore never waits on a queued task.
class Executor {
 public:
  // 0: the default cap, default_threads().
  explicit Executor(unsigned threads = 0);
  // Runs what is queued, then joins the threads.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void post(std::function<void()> task);
  // True when a free thread took the task.
  bool try_start(std::function<void()> task);

  unsigned capacity() const noexcept { return capacity_; }
  // Threads started so far; never more than capacity().
  size_t thread_count();

  // max(2, min(8, hardware threads)).
  static unsigned default_threads();

 private:
  void run();
  bool start_thread_locked();

  const unsigned capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Queued {
    std::function<void()> task;
    int from_cpu;  // where the thread that handed it over ran
  };
  std::deque<Queued> queue_;  // helpers at the front, posted tasks behind
  size_t idle_ = 0;           // threads waiting for work, or started and not yet waiting
  bool stopping_ = false;
  std::vector<PlacedThread> threads_;
};

// Helpers started for one piece of work; wait() (or the destructor) returns once all of
// them have finished, so they may use the caller's locals.
class TaskGroup {
 public:
  explicit TaskGroup(Executor* executor) : executor_(executor) {}
  ~TaskGroup() { wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // False when no thread is free (or there is no executor): the caller runs the task.
  bool try_start(std::function<void()> task);
  void wait();

 private:
  Executor* executor_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t running_ = 0;
};

}  // namespace kalvo
