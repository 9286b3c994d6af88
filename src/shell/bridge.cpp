#include "shell/bridge.hpp"

#include <thread>

#include "base/log.hpp"
#include "commands/request.hpp"
#include "shell/app_identity.hpp"
#include "shell/link_policy.hpp"

namespace kalvo::shell {
namespace {

spdlog::logger& shell_log() { return log::target("kalvo_shell::bridge"); }

constexpr const char* kNoUpdater =
    "Atualizações não disponíveis: esta compilação não inclui o atualizador";

std::string literal(const Json& value) { return commands::compact_json(value); }

bool is_id(const Json& id) {
  return id.is_number_integer() || id.is_number_unsigned() || id.is_string();
}

// A filter from the page's {filterName, extensions}, or the workbook filter.
FileFilter filter_from(const Json& args, FileFilter fallback) {
  FileFilter filter = std::move(fallback);
  if (auto it = args.find("filterName"); it != args.end() && it->is_string())
    filter.name = it->get<std::string>();
  if (auto it = args.find("extensions"); it != args.end() && it->is_array()) {
    std::vector<std::string> extensions;
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::string ext = e.get<std::string>();
      if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
      if (!ext.empty()) extensions.push_back(std::move(ext));
    }
    if (!extensions.empty()) filter.extensions = std::move(extensions);
  }
  return filter;
}

// A message's `args`; a missing or null one reads as {}.
Json args_of(const Json& message) {
  auto it = message.find("args");
  return it == message.end() || it->is_null() ? Json::object() : *it;
}

std::string string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json path_or_null(const std::optional<std::string>& path) {
  return path ? Json(*path) : Json(nullptr);
}

}  // namespace

std::string resolve_script(const Json& id, const Json& value) {
  return "window.__kalvoBridge&&window.__kalvoBridge.resolve(" + literal(id) + "," +
         literal(value) + ");";
}

std::string reject_script(const Json& id, const std::string& text) {
  return "window.__kalvoBridge&&window.__kalvoBridge.reject(" + literal(id) + "," +
         literal(Json(text)) + ");";
}

std::string event_script(std::string_view name, const Json& detail) {
  return "window.dispatchEvent(new CustomEvent(" + literal(Json("kalvo:" + std::string(name))) +
         ",{detail:" + literal(detail) + "}));";
}

FileFilter default_workbook_filter() { return {"Ficheiros Excel", {"xlsx", "xls", "xlsm"}}; }

Bridge::Bridge(commands::Dispatcher& dispatcher, NativeServices& services, Updates* updates)
    // The desktop's policy: none. Its paths come from the user's own dialogs and drops, and
    // the window is the only caller.
    : services_(services),
      updates_(updates),
      door_(dispatcher, commands::HostPolicy{}),
      post_(services) {}

Bridge::~Bridge() { post_.close(); }

void Bridge::resolve(const Json& id, const Json& value) {
  services_.run_in_page(resolve_script(id, value));
}

void Bridge::reject(const Json& id, const std::string& text) {
  services_.run_in_page(reject_script(id, text));
}

void Bridge::dispatch_event(std::string_view name, const Json& detail) {
  services_.run_in_page(event_script(name, detail));
}

void Bridge::handle_message(std::string_view text) {
  commands::Parsed parsed = commands::parse_within_limits(text);
  if (parsed.refused()) {
    // Still answered when its id can be read.
    Json id = commands::member_of_refused(text, "id");
    if (!is_id(id)) {
      shell_log().warn("mensagem da página ignorada: {}", parsed.error);
      return;
    }
    reject(id, parsed.error);
    return;
  }
  Json& message = parsed.value;
  if (!message.is_object()) {
    shell_log().warn("mensagem da página ignorada: não é um objeto JSON");
    return;
  }
  const Json id = message.value("id", Json(nullptr));
  if (!is_id(id)) {
    shell_log().warn("mensagem da página ignorada: sem id");
    return;
  }
  const std::string kind = string_arg(message, "kind");
  shell_log().debug("pedido {} {} {}", literal(id), kind, string_arg(message, "name"));

  using Handle = void (Bridge::*)(const Json&, Json&);
  static constexpr std::pair<std::string_view, Handle> kKinds[] = {
      {"ready", &Bridge::ready},
      {"invoke", &Bridge::invoke},
      {"open-dialog", &Bridge::open_dialog},
      {"save-dialog", &Bridge::save_dialog},
      {"open-link", &Bridge::open_link},
      {"open-folder", &Bridge::open_folder},
      {"launch-file", &Bridge::launch_file},
      {"app-info", &Bridge::app_info},
      {"restart", &Bridge::restart},
      {"update-check", &Bridge::update_check},
      {"update-install", &Bridge::update_install},
  };
  for (const auto& [name, handle] : kKinds) {
    if (name == kind) return (this->*handle)(id, message);
  }
  reject(id, "unknown request kind " + kind);
}

void Bridge::ready(const Json&, Json&) {
  // From the shell's own probe of window.__hideSplash: no answer, a line for the log.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started_)
                .count();
  log::target("kalvo_shell").info("interface pronta (__hideSplash) {} ms após o arranque", ms);
}

void Bridge::invoke(const Json& id, Json& message) {
  auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    reject(id, "invalid request: expected a string `name`");
    return;
  }
  auto args = message.find("args");
  commands::Request request = commands::make_request(
      name->get<std::string>(), args == message.end() ? Json() : std::move(*args));
  // How far a long command (a load) has come reaches the page as "kalvo:command-progress"
  // events {id, fraction}, through the main loop as its answer does, so none comes after it.
  commands::CallContext context;
  context.progress = [this, id, post = post_](double fraction) {
    Json detail = Json::object();
    detail["id"] = id;
    detail["fraction"] = fraction;
    post([this, detail = std::move(detail)] { dispatch_event("command-progress", detail); });
  };
  // Sync commands (the template saves) and refusals finish on this, the main thread, before
  // call returns; async ones finish on a worker and are handed back to the main loop.
  door_.call(
      std::move(request),
      [this, id, name = name->get<std::string>(), post = post_,
       main = std::this_thread::get_id()](commands::Outcome outcome) {
        bool on_main = std::this_thread::get_id() == main;
        shell_log().debug("{} terminou no fio {}", name, on_main ? "principal" : "de trabalho");
        // `this` is used only on the main thread, and only while the bridge lives.
        auto deliver = [this, id, outcome = std::move(outcome)] {
          if (outcome.ok) {
            resolve(id, outcome.value);
          } else {
            reject(id, outcome.error);
          }
        };
        if (on_main) {
          deliver();
        } else {
          post(std::move(deliver));
        }
      },
      std::move(context));
}

void Bridge::open_dialog(const Json& id, Json& message) {
  services_.choose_open_file(
      filter_from(args_of(message), default_workbook_filter()),
      [this, id](std::optional<std::string> path) { resolve(id, path_or_null(path)); });
}

void Bridge::save_dialog(const Json& id, Json& message) {
  const Json args = args_of(message);
  services_.choose_save_file(
      string_arg(args, "defaultName"), filter_from(args, FileFilter{"", {}}),
      string_arg(args, "folder"),
      [this, id](std::optional<std::string> path) { resolve(id, path_or_null(path)); });
}

// The folder holding a file the page wrote ("path"), in the desktop's file manager.
void Bridge::open_folder(const Json& id, Json& message) {
  const std::string path = string_arg(args_of(message), "path");
  const std::optional<std::string> link = folder_link(path);
  if (!link) {
    reject(id, "Pasta não encontrada: " + path);
    return;
  }
  std::string error = services_.open_folder(*link);
  if (error.empty()) {
    resolve(id, nullptr);
  } else {
    reject(id, "Não foi possível abrir a pasta " + *link + ": " + error);
  }
}

void Bridge::open_link(const Json& id, Json& message) {
  std::string url = string_arg(args_of(message), "url");
  if (!is_openable_link(url)) {
    reject(id, "Endereço não permitido: " + url);
    return;
  }
  std::string error = services_.open_external(url);
  if (error.empty()) {
    resolve(id, nullptr);
  } else {
    reject(id, "Não foi possível abrir " + url + ": " + error);
  }
}

void Bridge::launch_file(const Json& id, Json&) {
  // Once: a reload of the page does not open the workbook again.
  Json path = launch_file_ ? Json(*launch_file_) : Json(nullptr);
  launch_file_.reset();
  resolve(id, path);
}

void Bridge::app_info(const Json& id, Json&) {
  Json info = Json::object();
  info["name"] = app::kProductName;
  info["version"] = app::kVersion;
  resolve(id, info);
}

void Bridge::restart(const Json& id, Json&) {
  std::string executable = updates_ ? updates_->restart_executable() : std::string();
  reject(id, "Não foi possível reiniciar a aplicação: " + services_.restart(executable));
}

void Bridge::in_background(const Json& id, std::function<Json()> work) {
  worker_.post([this, id, work = std::move(work)] {
    std::optional<Json> value;
    std::string error;
    try {
      value = work();
    } catch (const std::exception& e) {
      error = e.what();
    }
    post_([this, id, value = std::move(value), error = std::move(error)] {
      if (value) {
        resolve(id, *value);
      } else {
        reject(id, error);
      }
    });
  });
}

void Bridge::update_check(const Json& id, Json&) {
  if (!updates_) {
    reject(id, kNoUpdater);
    return;
  }
  in_background(id, [this] { return updates_->check(); });
}

void Bridge::update_install(const Json& id, Json&) {
  if (!updates_) {
    reject(id, kNoUpdater);
    return;
  }
  in_background(id, [this] {
    updates_->install([this](const Json& event) {
      post_([this, event] { dispatch_event("update-progress", event); });
    });
    return Json(nullptr);
  });
}

void Bridge::drag_enter() { dispatch_event("drag-enter", Json::object()); }
void Bridge::drag_over() { dispatch_event("drag-over", Json::object()); }
void Bridge::drag_leave() { dispatch_event("drag-leave", Json::object()); }

void Bridge::drop(const std::vector<std::string>& paths) {
  Json detail = Json::object();
  detail["paths"] = paths;
  dispatch_event("drop", detail);
}

}  // namespace kalvo::shell
