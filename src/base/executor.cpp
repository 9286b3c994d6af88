#include "base/executor.hpp"

#include <algorithm>
#include <system_error>

namespace kalvo {

unsigned Executor::default_threads() {
  return std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
}

Executor::Executor(unsigned threads) : capacity_(threads == 0 ? default_threads() : threads) {
  threads_.reserve(capacity_);
}

Executor::~Executor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool Executor::start_thread_locked() {
  if (threads_.size() >= capacity_) return false;
  threads_.emplace_back([this] { run(); });
  ++idle_;
  return true;
}

void Executor::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(task), current_cpu()});
    if (idle_ < queue_.size()) {
      try {
        start_thread_locked();
      } catch (const std::system_error&) {
        // With no thread at all the task would never run; otherwise those running take it.
        if (threads_.empty()) {
          queue_.pop_back();
          throw;
        }
      }
    }
  }
  wake_.notify_one();
}

bool Executor::try_start(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Idle threads take the queue from the front, helpers first: one more idle thread than
    // queued tasks means this one starts at once.
    if (idle_ <= queue_.size()) {
      try {
        if (!start_thread_locked()) return false;
      } catch (const std::system_error&) {
        return false;
      }
    }
    queue_.push_front({std::move(task), current_cpu()});
  }
  wake_.notify_one();
  return true;
}

size_t Executor::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void Executor::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      --idle_;
      return;
    }
    std::function<void()> task = std::move(queue_.front().task);
    const int from_cpu = queue_.front().from_cpu;
    queue_.pop_front();
    --idle_;
    lock.unlock();
    step_off_cpu(from_cpu);  // to run beside the thread that handed the task over
    task();
    task = nullptr;  // what the task holds goes before the thread counts as free
    lock.lock();
    ++idle_;
  }
}

bool TaskGroup::try_start(std::function<void()> task) {
  if (!executor_) return false;
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  const bool started = executor_->try_start([this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // The task reports its own failures; nothing may escape onto the shared thread.
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) finished_.notify_all();
  });
  if (!started) {
    std::lock_guard lock(mutex_);
    --running_;
  }
  return started;
}

void TaskGroup::wait() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace kalvo
