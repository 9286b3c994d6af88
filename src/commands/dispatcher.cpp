#include "commands/dispatcher.hpp"

#include <future>

namespace kalvo::commands {

Dispatcher::Dispatcher(std::shared_ptr<const Registry> registry,
                       std::shared_ptr<SharedAppState> state, unsigned threads)
    : registry_(std::move(registry)), state_(std::move(state)), executor_(threads) {
  state_->use_executor(&executor_);
}

Dispatcher::~Dispatcher() {
  // Commands still queued run on the executor's threads until it is destroyed, after this.
  state_->use_executor(nullptr);
}

void Dispatcher::invoke(std::string name, Json args, Done done, CallContext context) {
  const Command* command = registry_->find(name);
  if (!command || command->execution == Execution::Sync) {
    done(run_command(*registry_, *state_, name, args, context));
    return;
  }
  executor_.post([this, name = std::move(name), args = std::move(args), done = std::move(done),
                  context = std::move(context)] {
    done(run_command(*registry_, *state_, name, args, context));
  });
}

Outcome Dispatcher::invoke_and_wait(std::string name, Json args) {
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  invoke(std::move(name), std::move(args),
         [&promise](Outcome o) { promise.set_value(std::move(o)); });
  return future.get();
}

}  // namespace kalvo::commands
