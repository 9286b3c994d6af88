#include "commands/door.hpp"

#include <future>

#include "base/path_check.hpp"

namespace kalvo::commands {

Door::Door(Dispatcher& dispatcher, HostPolicy policy)
    : dispatcher_(dispatcher), policy_(std::move(policy)) {}

void Door::call(std::string_view text, Done done, CallContext context) const {
  call(decode_request(text), std::move(done), std::move(context));
}

void Door::call(Request request, Done done, CallContext context) const {
  if (request.refused()) return done(Outcome::failure(std::move(request.error)));
  const Command* command = dispatcher_.registry().find(request.cmd);
  if (command) {
    if (auto refusal = check_paths(*command, request.args))
      return done(Outcome::failure(std::move(*refusal)));
  }
  if (command && command->execution == Execution::Sync && !policy_.sync_on_caller) {
    Dispatcher& dispatcher = dispatcher_;
    dispatcher.executor().post([&dispatcher, cmd = std::move(request.cmd),
                                args = std::move(request.args), done = std::move(done),
                                context = std::move(context)]() mutable {
      dispatcher.invoke(std::move(cmd), std::move(args), std::move(done), std::move(context));
    });
    return;
  }
  dispatcher_.invoke(std::move(request.cmd), std::move(request.args), std::move(done),
                     std::move(context));
}

Outcome Door::call_and_wait(std::string_view text) const {
  return call_and_wait(decode_request(text));
}

Outcome Door::call_and_wait(Request request) const {
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  call(std::move(request), [&promise](Outcome o) { promise.set_value(std::move(o)); });
  return future.get();
}

std::optional<std::string> Door::check_paths(const Command& command, Json& args) const {
  if (!policy_.paths) return std::nullopt;
  for (const PathArgument& declared : command.paths) {
    auto it = args.find(declared.key);
    // A path cut at a NUL would be checked as another path: the command refuses it whole.
    if (it == args.end() || !it->is_string() || path_has_nul(it->get_ref<const std::string&>()))
      continue;
    std::string& path = it->get_ref<std::string&>();
    if (auto refusal = policy_.paths(PathUse{command.name, declared.key, declared.role}, path))
      return refusal;
  }
  return std::nullopt;
}

}  // namespace kalvo::commands
