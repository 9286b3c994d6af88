#include "commands/progress_ticker.hpp"

namespace kalvo::commands {

ProgressTicker::ProgressTicker(const ReadProgress& progress,
                               const std::function<void(double)>& sink)
    : thread_([this, &progress, &sink] {
        // At once, so that a page shows the read's extent from its start, then at every interval.
        std::unique_lock lock(mutex_);
        do {
          lock.unlock();
          sink(progress.fraction());
          lock.lock();
        } while (!stop_changed_.wait_for(lock, kInterval, [this] { return stop_; }));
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
