#include "server/browser_host.hpp"

#include <stdexcept>
#include <system_error>

#include "server/access_guard.hpp"
#include "server/api_routes.hpp"
#include "server/http_server.hpp"
#include "server/private_folder.hpp"
#include "server/session_token.hpp"
#include "server/ui_routes.hpp"
#include "server/update_route.hpp"

namespace kalvo::server {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolved_ui_folder(const std::optional<fs::path>& dir) {
  if (!dir) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::canonical(*dir, ec);
  if (ec || !fs::is_directory(resolved, ec)) {
    throw std::runtime_error("A pasta da interface não existe: " + dir->string());
  }
  return resolved;
}

HttpHandling answer_now(HttpResponse response) {
  HttpHandling h;
  h.now.emplace(std::move(response));
  return h;
}

// API answers, refusals included, are never kept by the browser.
HttpHandling not_stored(HttpHandling h) {
  if (h.now) {
    h.now->set_header("Cache-Control", "no-store");
  } else if (h.end) {
    h.end = [end = std::move(h.end)](HttpReply reply) {
      end([reply = std::move(reply)](HttpResponse res) {
        res.set_header("Cache-Control", "no-store");
        reply(std::move(res));
      });
    };
  }
  return h;
}

}  // namespace

struct BrowserHost::Impl {
  Impl(commands::Dispatcher& dispatcher, ServeOptions options)
      : token(make_session_token()),
        api{dispatcher, folder, options.upload_limit},
        ui_folder(resolved_ui_folder(options.ui_dir)),
        http(
            options.port, [this](const HttpRequest& req) { return handle(req); },
            security_headers()) {}

  HttpHandling handle(const HttpRequest& req) {
    if (auto refused = guard_request(req, http.port(), token))
      return answer_now(std::move(*refused));
    const bool api_path = req.path.starts_with("/api/");
    if (auto h = api_handling(api, req)) return not_stored(std::move(*h));
    if (req.method == "POST" && req.path == "/api/update-check") {
      return not_stored(update_check.handling(api.dispatcher.executor()));
    }
    HttpResponse res;
    if (req.method == "GET" || req.method == "HEAD") {
      res = ui_response(ui_folder, req);
    } else {
      res.status = 404;
    }
    HttpHandling h = answer_now(std::move(res));
    return api_path ? not_stored(std::move(h)) : std::move(h);
  }

  PrivateFolder folder;
  std::string token;
  ApiContext api;
  UpdateCheckRoute update_check;
  std::optional<fs::path> ui_folder;
  HttpServer http;  // last: its callbacks use the rest
};

BrowserHost::BrowserHost(commands::Dispatcher& dispatcher, ServeOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(options))) {}

BrowserHost::~BrowserHost() { stop(); }

int BrowserHost::port() const noexcept { return impl_->http.port(); }
const std::string& BrowserHost::token() const noexcept { return impl_->token; }
const fs::path& BrowserHost::private_folder() const noexcept { return impl_->folder.root(); }

std::string BrowserHost::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->token;
}

void BrowserHost::run() { impl_->http.run(); }

void BrowserHost::stop() { impl_->http.stop(); }

}  // namespace kalvo::server
