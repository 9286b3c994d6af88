#pragma once

#include <functional>
#include <memory>

#include "base/executor.hpp"
#include "commands/registry.hpp"

namespace kalvo::commands {

// Routes calls as the shell does: async commands on the executor (several at once), sync
// commands on the caller's thread. The loads those commands run share the same executor's
// threads, so the threads stay bounded however many commands run at once.
class Dispatcher {
 public:
  using Done = std::function<void(Outcome)>;

  Dispatcher(std::shared_ptr<const Registry> registry, std::shared_ptr<SharedAppState> state,
             unsigned threads = 0);  // 0: Executor::default_threads()
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // `done` runs on the worker thread for async commands, before return for sync ones.
  void invoke(std::string name, Json args, Done done, CallContext context = {});
  // Waits for the outcome.
  Outcome invoke_and_wait(std::string name, Json args);

  const Registry& registry() const noexcept { return *registry_; }
  SharedAppState& state() noexcept { return *state_; }
  Executor& executor() noexcept { return executor_; }

 private:
  std::shared_ptr<const Registry> registry_;
  std::shared_ptr<SharedAppState> state_;
  Executor executor_;  // last: its threads stop before what their tasks use
};

}  // namespace kalvo::commands
