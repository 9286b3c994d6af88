#include "server/browser_host.hpp"

#include <memory>
#include <mutex>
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
      : heartbeat_ms(options.heartbeat_ms),
        self_update(options.self_update),
        token(make_session_token()),
        api{dispatcher, folder, options.upload_limit},
        ui_folder(resolved_ui_folder(options.ui_dir)),
        http(
            options.port, [this](const HttpRequest& req) { return handle(req); },
            security_headers()) {
    // Before run(): nothing is served until then.
    api.installs_updates = self_update;
    api.names_files = options.names_files;
    api.system_pickers = options.system_pickers;
  }

  HttpHandling handle(const HttpRequest& req) {
    if (auto refused = guard_request(req, http.port(), token))
      return answer_now(std::move(*refused));
    const bool api_path = req.path.starts_with("/api/");
    heard(req);
    if (heartbeat_ms > 0 && req.method == "POST" && req.path == "/api/heartbeat") {
      HttpResponse beat;
      beat.status = 204;
      return not_stored(answer_now(std::move(beat)));
    }
    if (auto h = api_handling(api, req)) {
      if (heartbeat_ms > 0 && req.path == "/api/host" && h->now) {
        h->now->set_header("X-Kalvo-Heartbeat", std::to_string(heartbeat_ms));
      }
      if (req.method == "POST") *h = counted_busy(std::move(*h));
      return not_stored(std::move(*h));
    }
    if (req.method == "POST" && req.path == "/api/update-check") {
      return not_stored(updates.check_handling(api.dispatcher.executor()));
    }
    if (self_update && req.method == "POST" && req.path == "/api/update-install") {
      return not_stored(counted_busy(updates.install_handling(api.dispatcher.executor())));
    }
    if (self_update && req.method == "GET" && req.path == "/api/update-progress") {
      return not_stored(answer_now(updates.progress_response()));
    }
    if (self_update && req.method == "POST" && req.path == "/api/restart") {
      {
        std::lock_guard lock(activity_mutex);
        activity.restart = true;
      }
      HttpResponse done;
      done.status = 204;
      return not_stored(answer_now(std::move(done)));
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

  void heard(const HttpRequest& req) {
    std::lock_guard lock(activity_mutex);
    activity.heard = true;
    activity.last = std::chrono::steady_clock::now();
    if (req.path == "/api/heartbeat") {
      // A hidden page's last beat may arrive after its leaving one: only a visible page's
      // beat (back from the page cache) undoes the leaving.
      activity.hidden = req.has_query("hidden");
      if (req.has_query("gone")) {
        activity.left = true;
      } else if (!activity.hidden) {
        activity.left = false;
      }
    }
  }

  // Busy from the head until the answer has been given (a command may go on after its client
  // has gone: still busy until it ends).
  HttpHandling counted_busy(HttpHandling h) {
    if (!h.end) return h;
    {
      std::lock_guard lock(activity_mutex);
      ++activity.busy;
    }
    std::shared_ptr<void> done(nullptr, [this](void*) {
      std::lock_guard lock(activity_mutex);
      --activity.busy;
    });
    h.end = [end = std::move(h.end), done](HttpReply reply) mutable {
      end([reply = std::move(reply), done](HttpResponse res) { reply(std::move(res)); });
      done.reset();
    };
    return h;
  }

  int heartbeat_ms;
  bool self_update;
  mutable std::mutex activity_mutex;
  PageActivity activity;
  PrivateFolder folder;
  std::string token;
  ApiContext api;
  UpdateRoutes updates;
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

PageActivity BrowserHost::activity() const {
  std::lock_guard lock(impl_->activity_mutex);
  return impl_->activity;
}

void BrowserHost::name_file(const std::string& path) { impl_->api.named.add(path); }

void BrowserHost::run() { impl_->http.run(); }

void BrowserHost::stop() { impl_->http.stop(); }

}  // namespace kalvo::server
