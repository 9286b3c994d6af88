#include "commands/registry.hpp"

#include <fmt/format.h>

#include "base/app_error.hpp"

namespace kalvo::commands {

void Registry::add(std::string name, Execution execution, Handler handler,
                   std::vector<PathArgument> paths) {
  add_with_context(
      std::move(name), execution,
      [handler = std::move(handler)](SharedAppState& state, const Json& args, const CallContext&) {
        return handler(state, args);
      },
      std::move(paths));
}

void Registry::add_with_context(std::string name, Execution execution, ContextHandler handler,
                                std::vector<PathArgument> paths) {
  auto key = name;
  commands_.insert_or_assign(
      std::move(key), Command{std::move(name), execution, std::move(handler), std::move(paths)});
}

const Command* Registry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Json Outcome::to_json() const {
  Json j = Json::object();
  if (ok) {
    j["ok"] = value;
  } else {
    j["err"] = error;
  }
  return j;
}

std::string Outcome::line() const { return compact_json(to_json()); }

std::string compact_json(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Outcome run_command(const Registry& registry, SharedAppState& state, std::string_view name,
                    const Json& args, const CallContext& context) {
  const Command* command = registry.find(name);
  if (!command) return Outcome::failure(fmt::format("command {} not found", name));
  return run_handler([&] { return command->handler(state, args, context); });
}

Outcome run_handler(const std::function<Json()>& body) {
  try {
    return Outcome::success(body());
  } catch (const AppError& e) {
    return Outcome::failure(e.display());
  } catch (const CommandError& e) {
    return Outcome::failure(e.text());
  } catch (const std::exception& e) {
    // An abnormal stop; a write lock held at that moment is now poisoned.
    return Outcome::failure(e.what());
  }
}

void register_all_commands(Registry& registry) {
  register_excel_commands(registry);
  register_convert_commands(registry);
  register_export_commands(registry);
  register_tree_commands(registry);
  register_template_commands(registry);
  register_import_commands(registry);
}

}  // namespace kalvo::commands
