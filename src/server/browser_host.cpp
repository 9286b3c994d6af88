#include "server/browser_host.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "server/access_guard.hpp"
#include "server/api_routes.hpp"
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

}  // namespace

struct BrowserHost::Impl {
  Impl(commands::Dispatcher& dispatcher, ServeOptions options)
      : token(make_session_token()), api{dispatcher, folder, options.upload_limit} {
    auto ui_folder = resolved_ui_folder(options.ui_dir);
    // One request per connection: a refused upload's unread body can never be taken for the
    // next request, and idle browser connections hold no worker. On loopback it costs nothing.
    http.set_keep_alive_max_count(1);
    // The library's default adds SO_REUSEPORT, which would let a second server bind the same
    // port and take half of the connections; only quick restarts need SO_REUSEADDR.
    http.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_default_headers(security_headers());
    add_api_routes(http, api);
    update_check.add_to(http);
    add_ui_routes(http, std::move(ui_folder));
    if (options.port == 0) {
      port = http.bind_to_any_port("127.0.0.1");
    } else if (http.bind_to_port("127.0.0.1", options.port)) {
      port = options.port;
    }
    if (port <= 0) {
      throw std::runtime_error("Não foi possível abrir a porta " + std::to_string(options.port) +
                               " em 127.0.0.1 (já está ocupada?)");
    }
    http.set_pre_routing_handler(make_access_guard(port, token));
  }

  PrivateFolder folder;
  std::string token;
  ApiContext api;
  UpdateCheckRoute update_check;
  httplib::Server http;
  int port = -1;

  std::mutex run_mutex;
  bool run_started = false;
  bool stop_requested = false;
  std::atomic<bool> run_finished{false};
};

BrowserHost::BrowserHost(commands::Dispatcher& dispatcher, ServeOptions options)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(options))) {}

BrowserHost::~BrowserHost() { stop(); }

int BrowserHost::port() const noexcept { return impl_->port; }
const std::string& BrowserHost::token() const noexcept { return impl_->token; }
const fs::path& BrowserHost::private_folder() const noexcept { return impl_->folder.root(); }

std::string BrowserHost::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

void BrowserHost::run() {
  {
    std::lock_guard lock(impl_->run_mutex);
    if (impl_->stop_requested) return;
    impl_->run_started = true;
  }
  impl_->http.listen_after_bind();
  impl_->run_finished = true;
}

void BrowserHost::stop() {
  bool started;
  {
    std::lock_guard lock(impl_->run_mutex);
    impl_->stop_requested = true;
    started = impl_->run_started;
  }
  if (!started) return;
  // listen_after_bind marks the server running only once it is inside its loop, and stop()
  // does nothing before that.
  while (!impl_->http.is_running() && !impl_->run_finished) std::this_thread::yield();
  impl_->http.stop();
}

}  // namespace kalvo::server
