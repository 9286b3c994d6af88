#include "commands/dispatcher.hpp"

#include <future>

namespace kalvo::commands {

Dispatcher::Dispatcher(std::shared_ptr<const Registry> registry,
                       std::shared_ptr<SharedAppState> state, unsigned threads)
    : registry_(std::move(registry)), state_(std::move(state)) {
  if (threads == 0) threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Dispatcher::~Dispatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void Dispatcher::invoke(std::string name, Json args, Done done) {
  const Command* command = registry_->find(name);
  if (!command || command->execution == Execution::Sync) {
    done(run_command(*registry_, *state_, name, args));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(
        [this, name = std::move(name), args = std::move(args), done = std::move(done)] {
          done(run_command(*registry_, *state_, name, args));
        });
  }
  wake_.notify_one();
}

Outcome Dispatcher::invoke_and_wait(std::string name, Json args) {
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  invoke(std::move(name), std::move(args),
         [&promise](Outcome o) { promise.set_value(std::move(o)); });
  return future.get();
}

void Dispatcher::worker_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace kalvo::commands
