#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "commands/registry.hpp"
#include "commands/request.hpp"

namespace kalvo::commands {

// One declared path argument of one call, as a host's policy sees it.
struct PathUse {
  std::string_view command;
  std::string_view key;
  PathRole role;
};

// What a host decides for the calls it carries. Each host states its own: `kalvo serve`
// confines every path to its private folder, `kalvo invoke` keeps written files off the
// standard output that carries its answers, the desktop trusts the paths its dialogs chose.
struct HostPolicy {
  // Sees each declared path argument that is present as a text without NUL, in declaration
  // order (any other value is left to the command, which refuses it with its own text); it may
  // rewrite the path, and returns the whole error text of the answer to refuse the call.
  // Empty: every path goes to the command as given.
  std::function<std::optional<std::string>(const PathUse& use, std::string& path)> paths;
  // Whether a sync command (a template save) may run on the thread that calls the door. A host
  // whose calling thread serves everyone else (an event loop) says no, and the command then
  // runs on a dispatcher worker; decoding and the policy stay on the caller.
  bool sync_on_caller = true;
};

// The one way into the commands for every host: decodes a request within the limits, applies
// the host's policy to the arguments the command declares as paths, runs the command on the
// dispatcher and hands over the outcome, whose line() is the framed answer.
class Door {
 public:
  using Done = Dispatcher::Done;

  // `dispatcher` outlives the door.
  Door(Dispatcher& dispatcher, HostPolicy policy);

  // A request `{"cmd": NAME, "args": {...}}` as text. `done` runs before return for refusals
  // and for sync commands run on the caller, on a worker otherwise.
  // `context` goes to the command as its host gives it (the progress sink of a load).
  void call(std::string_view text, Done done, CallContext context = {}) const;
  // A request the host decoded (the desktop's messages carry one inside their own envelope;
  // oversized_request() for a text cut off while read): a refusal is answered as it is.
  void call(Request request, Done done, CallContext context = {}) const;

  // call(), waiting for the outcome.
  Outcome call_and_wait(std::string_view text) const;
  Outcome call_and_wait(Request request) const;

  Dispatcher& dispatcher() const noexcept { return dispatcher_; }

 private:
  // The host's refusal, or nullopt once every declared path passed (and was rewritten).
  std::optional<std::string> check_paths(const Command& command, Json& args) const;

  Dispatcher& dispatcher_;
  HostPolicy policy_;
};

}  // namespace kalvo::commands
