#include "shell/bridge.hpp"

#include <thread>

#include "base/log.hpp"
#include "shell/app_identity.hpp"
#include "shell/link_policy.hpp"

namespace kalvo::shell {
namespace {

spdlog::logger& shell_log() { return log::target("kalvo_shell::bridge"); }

constexpr const char* kNoUpdater =
    "Atualizações não disponíveis: esta compilação não inclui o atualizador";

std::string literal(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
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
    : dispatcher_(dispatcher), services_(services), updates_(updates) {}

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
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    shell_log().warn("mensagem da página ignorada: não é um objeto JSON");
    return;
  }
  Json id = message.value("id", Json(nullptr));
  if (!id.is_number_integer() && !id.is_number_unsigned() && !id.is_string()) {
    shell_log().warn("mensagem da página ignorada: sem id");
    return;
  }
  std::string kind = string_arg(message, "kind");
  Json args = message.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  shell_log().debug("pedido {} {} {}", literal(id), kind, string_arg(message, "name"));

  if (kind == "ready") {
    // From the shell's own probe of window.__hideSplash: no answer, a line for the log.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started_)
                  .count();
    log::target("kalvo_shell").info("interface pronta (__hideSplash) {} ms após o arranque", ms);
  } else if (kind == "invoke") {
    auto name = message.find("name");
    if (name == message.end() || !name->is_string()) {
      reject(id, "invalid request: expected a string `name`");
      return;
    }
    invoke(id, name->get<std::string>(), std::move(args));
  } else if (kind == "open-dialog") {
    services_.choose_open_file(
        filter_from(args, default_workbook_filter()),
        [this, id](std::optional<std::string> path) { resolve(id, path_or_null(path)); });
  } else if (kind == "save-dialog") {
    FileFilter filter = filter_from(args, FileFilter{"", {}});
    services_.choose_save_file(
        string_arg(args, "defaultName"), filter,
        [this, id](std::optional<std::string> path) { resolve(id, path_or_null(path)); });
  } else if (kind == "open-link") {
    std::string url = string_arg(args, "url");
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
  } else if (kind == "launch-file") {
    // Once: a reload of the page does not open the workbook again.
    Json path = launch_file_ ? Json(*launch_file_) : Json(nullptr);
    launch_file_.reset();
    resolve(id, path);
  } else if (kind == "app-info") {
    Json info = Json::object();
    info["name"] = app::kProductName;
    info["version"] = app::kVersion;
    resolve(id, info);
  } else if (kind == "restart") {
    std::string executable = updates_ ? updates_->restart_executable() : std::string();
    reject(id, "Não foi possível reiniciar a aplicação: " + services_.restart(executable));
  } else if (kind == "update-check") {
    update_check(id);
  } else if (kind == "update-install") {
    update_install(id);
  } else {
    reject(id, "unknown request kind " + kind);
  }
}

void Bridge::invoke(const Json& id, std::string name, Json args) {
  // Sync commands (the template saves) and refusals finish on this, the main thread, before
  // invoke returns; async ones finish on a worker and are handed back to the main loop.
  dispatcher_.invoke(
      name, std::move(args),
      [this, id, name, main = std::this_thread::get_id()](commands::Outcome outcome) {
        bool on_main = std::this_thread::get_id() == main;
        shell_log().debug("{} terminou no fio {}", name, on_main ? "principal" : "de trabalho");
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
          services_.post_to_main(std::move(deliver));
        }
      });
}

void Bridge::in_background(const Json& id, std::function<Json()> work) {
  // Network work: its own thread, so that neither the window nor the command pool waits.
  std::thread([this, id, work = std::move(work)] {
    std::optional<Json> value;
    std::string error;
    try {
      value = work();
    } catch (const std::exception& e) {
      error = e.what();
    }
    services_.post_to_main([this, id, value = std::move(value), error = std::move(error)] {
      if (value) {
        resolve(id, *value);
      } else {
        reject(id, error);
      }
    });
  }).detach();
}

void Bridge::update_check(const Json& id) {
  if (!updates_) {
    reject(id, kNoUpdater);
    return;
  }
  in_background(id, [this] { return updates_->check(); });
}

void Bridge::update_install(const Json& id) {
  if (!updates_) {
    reject(id, kNoUpdater);
    return;
  }
  in_background(id, [this] {
    updates_->install([this](const Json& event) {
      services_.post_to_main([this, event] { dispatch_event("update-progress", event); });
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
