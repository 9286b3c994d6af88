#include "commands/progress_ticker.hpp"

namespace kalvo::commands {

ProgressTicker::ProgressTicker(const ReadProgress& progress,
                               const std::function<void(double)>& sink)
    : thread_([this, &progress, &sink] {
        std::unique_lock lock(mutex_);
        while (!stop_changed_.wait_for(lock, kInterval, [this] { return stop_; })) {
          lock.unlock();
          sink(progress.fraction());
          lock.lock();
        }
      }) {}

ProgressTicker::~ProgressTicker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_one();
  thread_.join();
}

}  // namespace kalvo::commands
