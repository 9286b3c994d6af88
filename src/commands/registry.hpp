#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"

namespace kalvo::commands {

using Json = nlohmann::ordered_json;

// Async commands run on the worker pool; sync ones (template saves) on the caller's thread.
enum class Execution { Async, Sync };

// What the host that carries one call gives the command besides its arguments.
struct CallContext {
  // Hears how far a long command has come, as a fraction in [0, 1], from any thread, never
  // after the command has returned; ends with 1. Empty: nobody is shown it.
  std::function<void(double fraction)> progress;
};

// A command body: decodes its arguments, does its work, returns the JSON result.
// Failures are thrown as AppError (shown with its kind prefix) or CommandError (plain text).
using Handler = std::function<Json(SharedAppState& state, const Json& args)>;
// One that also uses what the host gives it (a command that reports progress).
using ContextHandler =
    std::function<Json(SharedAppState& state, const Json& args, const CallContext& context)>;

// What a command does with a path it is given; each host has its own rule for each (the door,
// door.hpp, applies it), so a command that gains a file argument declares it and is covered.
enum class PathRole { Read, Written };

struct PathArgument {
  std::string key;  // the argument's key: "path"
  PathRole role;
};

struct Command {
  std::string name;
  Execution execution;
  ContextHandler handler;
  std::vector<PathArgument> paths;  // every argument that names a file
};

class Registry {
 public:
  void add(std::string name, Execution execution, Handler handler,
           std::vector<PathArgument> paths = {});
  void add_with_context(std::string name, Execution execution, ContextHandler handler,
                        std::vector<PathArgument> paths = {});
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// What a host delivers for one call: the JSON result, or the error text.
struct Outcome {
  bool ok = false;
  Json value;
  std::string error;

  static Outcome success(Json v) { return {true, std::move(v), {}}; }
  static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
  // {"ok": value} or {"err": text}
  Json to_json() const;
  // to_json() as one compact line, without its line feed: what `kalvo invoke` writes and
  // `kalvo serve` sends.
  std::string line() const;
};

// JSON in the compact form of the answer lines; text that is not UTF-8 is shown with U+FFFD.
std::string compact_json(const Json& j);

// Runs one command on the calling thread and turns every failure into its text.
Outcome run_command(const Registry& registry, SharedAppState& state, std::string_view name,
                    const Json& args, const CallContext& context = {});

// Runs a command body and turns every failure into its text, as run_command does.
Outcome run_handler(const std::function<Json()>& body);

// Registers every command the backend offers.
void register_all_commands(Registry& registry);

// One registration function per family.
void register_excel_commands(Registry& registry);
void register_convert_commands(Registry& registry);
void register_export_commands(Registry& registry);
void register_tree_commands(Registry& registry);
void register_template_commands(Registry& registry);
void register_import_commands(Registry& registry);

}  // namespace kalvo::commands
