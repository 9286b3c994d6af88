#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/registry.hpp"

namespace kalvo::commands {

// Routes calls as the shell does: async commands on a pool of worker threads (several at
// once), sync commands on the caller's thread.
class Dispatcher {
 public:
  using Done = std::function<void(Outcome)>;

  Dispatcher(std::shared_ptr<const Registry> registry, std::shared_ptr<SharedAppState> state,
             unsigned threads = 0);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // `done` runs on the worker thread for async commands, before return for sync ones.
  void invoke(std::string name, Json args, Done done);
  // Waits for the outcome.
  Outcome invoke_and_wait(std::string name, Json args);

  SharedAppState& state() noexcept { return *state_; }

 private:
  void worker_loop();

  std::shared_ptr<const Registry> registry_;
  std::shared_ptr<SharedAppState> state_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kalvo::commands
