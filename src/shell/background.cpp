#include "shell/background.hpp"

namespace kalvo::shell {

MainLoopPost::MainLoopPost(NativeServices& services) : link_(std::make_shared<Link>()) {
  link_->services = &services;
}

void MainLoopPost::operator()(std::function<void()> task) const {
  std::lock_guard lock(link_->mutex);
  if (!link_->services) return;
  link_->services->post_to_main([link = link_, task = std::move(task)] {
    // On the main thread, where close() runs too: the owner cannot go while the task runs.
    bool open;
    {
      std::lock_guard held(link->mutex);
      open = link->services != nullptr;
    }
    if (open) task();
  });
}

void MainLoopPost::close() {
  std::lock_guard lock(link_->mutex);
  link_->services = nullptr;
}

BackgroundWorker::~BackgroundWorker() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

void BackgroundWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace kalvo::shell
