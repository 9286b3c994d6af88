#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/native_services.hpp"

namespace kalvo::shell {

// Hands tasks from any thread to the main loop for as long as its owner lives. Copies share
// one link: once closed (on the main thread, as the owner goes), a task posted later is
// dropped, and so is one still waiting in the main loop's queue.
class MainLoopPost {
 public:
  explicit MainLoopPost(NativeServices& services);

  void operator()(std::function<void()> task) const;  // any thread
  void close();                                       // main thread

 private:
  struct Link {
    std::mutex mutex;
    NativeServices* services = nullptr;  // null once closed
  };
  std::shared_ptr<Link> link_;
};

// One thread, started on first use, for work that may take long (the updater's network calls),
// so that neither the window nor the command pool waits on it. Destroying it drops what is
// still queued, waits for the task that is running and joins the thread.
class BackgroundWorker {
 public:
  BackgroundWorker() = default;
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kalvo::shell
