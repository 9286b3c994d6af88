#include "server/http_server.hpp"

#include <microhttpd.h>

#ifdef _WIN32
#include <io.h>
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "base/ascii.hpp"

namespace kalvo::server {

std::vector<std::string_view> HttpRequest::header_values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : headers) {
    if (ascii_equal_ignoring_case(key, name)) values.emplace_back(value);
  }
  return values;
}

std::string_view HttpRequest::header_value(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_equal_ignoring_case(key, name)) return value;
  }
  return {};
}

bool HttpRequest::has_query(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return true;
  }
  return false;
}

std::string HttpRequest::query_value(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value.value_or("");
  }
  return {};
}

namespace {

void close_file(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
}

}  // namespace

HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : status(other.status),
      headers(std::move(other.headers)),
      body(std::move(other.body)),
      static_body(other.static_body),
      file(std::exchange(other.file, -1)),
      file_size(other.file_size) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    if (file >= 0) close_file(file);
    status = other.status;
    headers = std::move(other.headers);
    body = std::move(other.body);
    static_body = other.static_body;
    file = std::exchange(other.file, -1);
    file_size = other.file_size;
  }
  return *this;
}

HttpResponse::~HttpResponse() {
  if (file >= 0) close_file(file);
}

void HttpResponse::set_header(std::string_view name, std::string value) {
  std::erase_if(headers,
                [name](const auto& h) { return ascii_equal_ignoring_case(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

bool HttpResponse::has_header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_equal_ignoring_case(h.first, name)) return true;
  }
  return false;
}

void HttpResponse::set_content(std::string bytes, std::string_view content_type) {
  body = std::move(bytes);
  static_body.reset();
  set_header("Content-Type", std::string(content_type));
}

namespace {

using Clock = std::chrono::steady_clock;

// One TCP connection, from accept to close. Touched by the event thread only.
struct Connection {
  MHD_socket socket = MHD_INVALID_SOCKET;
  Clock::time_point accepted;
  size_t uri_bytes = 0;
  bool head_in = false;
  bool cut = false;
  std::list<Connection*>::iterator where;
};

// The answer of one request, shared with whoever gives it (a worker thread for a command).
struct Pending {
  std::mutex mutex;
  MHD_Connection* connection = nullptr;
  std::atomic<int>* resuming = nullptr;  // the server's count of resumes under way
  bool suspended = false;                // waiting in the library for the answer
  bool gone = false;                     // the connection has closed
  std::optional<HttpResponse> response;
};

// One request, from its head to its end. Touched by the event thread only.
struct Exchange {
  HttpHandling handling;
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  bool ended = false;
  bool parked = false;  // suspended in the library, not yet handed back to the handler
  std::list<Exchange*>::iterator where;
};

HttpReply reply_for(std::shared_ptr<Pending> pending) {
  return [pending = std::move(pending)](HttpResponse response) {
    MHD_Connection* resume = nullptr;
    {
      std::lock_guard lock(pending->mutex);
      if (pending->response || pending->gone) return;
      pending->response.emplace(std::move(response));
      if (pending->suspended) {
        pending->suspended = false;
        resume = pending->connection;
        // While suspended the connection and the server are alive; the count keeps the
        // server from stopping before the library has taken the resume.
        pending->resuming->fetch_add(1);
      }
    }
    if (resume) {
      std::atomic<int>* resuming = pending->resuming;
      MHD_resume_connection(resume);
      resuming->fetch_sub(1);
    }
  };
}

Connection* connection_of(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

MHD_Result collect_value(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                         const char* value, size_t value_size) {
  static_cast<HttpHeaders*>(cls)->emplace_back(std::string(key, key_size),
                                               value ? std::string(value, value_size) : "");
  return MHD_YES;
}

MHD_Result collect_query(void* cls, MHD_ValueKind, const char* key, size_t key_size,
                         const char* value, size_t value_size) {
  static_cast<decltype(HttpRequest::query)*>(cls)->emplace_back(
      std::string(key, key_size),
      value ? std::optional<std::string>(std::string(value, value_size)) : std::nullopt);
  return MHD_YES;
}

bool head_within_limits(const HttpLimits& limits, size_t request_line, const HttpHeaders& headers) {
  if (request_line > limits.max_line_bytes || headers.size() > limits.max_headers) return false;
  size_t head = request_line + 2 + 2;
  for (const auto& [key, value] : headers) {
    const size_t line = key.size() + 2 + value.size();
    if (line > limits.max_line_bytes) return false;
    head += line + 2;
  }
  return head <= limits.max_head_bytes;
}

// The body's framing, when the head says one: a single Content-Length of decimal digits.
bool content_length_well_formed(const HttpRequest& request) {
  const auto values = request.header_values("Content-Length");
  if (values.empty()) return true;
  if (values.size() > 1) return false;
  const std::string_view v = values.front();
  if (v.empty() || v.size() > 19) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

struct HttpServer::Impl {
  HttpHandler handler;
  HttpHeaders common_headers;
  HttpLimits limits;
  MHD_Daemon* daemon = nullptr;
  int port = 0;

  std::list<Connection*> connections;
  std::list<Exchange*> exchanges;
  std::atomic<int> resuming{0};
  std::atomic<bool> stop_requested{false};
  std::mutex run_mutex;
  bool running = false;

  static void on_connection(void* cls, MHD_Connection* c, void** socket_context,
                            MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* conn = new (std::nothrow) Connection;
      if (!conn) return;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      conn->socket = info ? info->connect_fd : MHD_INVALID_SOCKET;
      conn->accepted = Clock::now();
      conn->where = self->connections.insert(self->connections.end(), conn);
      *socket_context = conn;
    } else if (auto* conn = static_cast<Connection*>(*socket_context)) {
      self->connections.erase(conn->where);
      delete conn;
      *socket_context = nullptr;
    }
  }

  static void* on_uri(void*, const char* uri, MHD_Connection* c) {
    if (Connection* conn = connection_of(c)) conn->uri_bytes = std::strlen(uri);
    return nullptr;
  }

  static void on_completed(void* cls, MHD_Connection*, void** req_cls, MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = static_cast<Exchange*>(*req_cls);
    if (!exchange) return;
    {
      std::lock_guard lock(exchange->pending->mutex);
      exchange->pending->gone = true;
      exchange->pending->connection = nullptr;
    }
    self->exchanges.erase(exchange->where);
    delete exchange;
    *req_cls = nullptr;
  }

  static MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method,
                               const char* version, const char* upload_data, size_t* upload_size,
                               void** req_cls) {
    auto* self = static_cast<Impl*>(cls);
    try {
      auto* exchange = static_cast<Exchange*>(*req_cls);
      if (!exchange) return self->begin(c, url, method, version, req_cls);
      if (*upload_size > 0) {
        if (exchange->handling.body) exchange->handling.body(upload_data, *upload_size);
        *upload_size = 0;
        return MHD_YES;
      }
      return self->finish(c, *exchange);
    } catch (...) {
      return MHD_NO;  // closes the connection
    }
  }

  MHD_Result begin(MHD_Connection* c, const char* url, const char* method, const char* version,
                   void** req_cls) {
    Connection* conn = connection_of(c);
    if (conn) conn->head_in = true;
    HttpRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, collect_value, &request.headers);
    const size_t request_line = std::strlen(method) + 1 +
                                (conn ? conn->uri_bytes : std::strlen(url)) + 1 +
                                std::strlen(version);
    if (!head_within_limits(limits, request_line, request.headers)) return MHD_NO;
    MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, collect_query, &request.query);

    auto* exchange = new Exchange;
    exchange->where = exchanges.insert(exchanges.end(), exchange);
    exchange->pending->connection = c;
    exchange->pending->resuming = &resuming;
    *req_cls = exchange;
    if (!content_length_well_formed(request)) {
      HttpResponse bad;
      bad.status = 400;
      bad.set_content("Pedido inválido: Content-Length tem de ser um só número decimal",
                      "text/plain; charset=utf-8");
      exchange->ended = true;
      return queue(c, std::move(bad));
    }
    exchange->handling = handler(request);
    if (exchange->handling.now) {
      exchange->ended = true;
      return queue(c, std::move(*exchange->handling.now));
    }
    return MHD_YES;
  }

  MHD_Result finish(MHD_Connection* c, Exchange& exchange) {
    exchange.parked = false;
    if (!exchange.ended) {
      exchange.ended = true;
      HttpReply reply = reply_for(exchange.pending);
      if (exchange.handling.end) {
        exchange.handling.end(reply);
      } else {
        HttpResponse missing;
        missing.status = 500;
        reply(std::move(missing));
      }
    }
    std::optional<HttpResponse> response;
    {
      Pending& pending = *exchange.pending;
      std::lock_guard lock(pending.mutex);
      if (pending.response) {
        response.swap(pending.response);
        pending.response.emplace();  // answered: later replies do nothing
      } else if (stop_requested) {
        return MHD_NO;
      } else {
        MHD_suspend_connection(c);
        pending.suspended = true;
        exchange.parked = true;
        return MHD_YES;
      }
    }
    return queue(c, std::move(*response));
  }

  MHD_Result queue(MHD_Connection* c, HttpResponse response) {
    MHD_Response* m = nullptr;
    if (response.file >= 0) {
      m = MHD_create_response_from_fd64(response.file_size, response.file);
      if (m) response.file = -1;  // the library closes it
    } else if (response.static_body) {
      m = MHD_create_response_from_buffer(response.static_body->size(),
                                          const_cast<char*>(response.static_body->data()),
                                          MHD_RESPMEM_PERSISTENT);
    } else {
      auto* owned = new std::string(std::move(response.body));
      m = MHD_create_response_from_buffer_with_free_callback_cls(
          owned->size(), owned->data(), [](void* p) { delete static_cast<std::string*>(p); },
          owned);
      if (!m) delete owned;
    }
    if (!m) return MHD_NO;
    for (const auto& [key, value] : common_headers) {
      if (!response.has_header(key)) MHD_add_response_header(m, key.c_str(), value.c_str());
    }
    for (const auto& [key, value] : response.headers) {
      MHD_add_response_header(m, key.c_str(), value.c_str());
    }
    // One request per connection: a refused body left unread can never be taken for a next
    // request, and an idle browser connection holds nothing.
    MHD_add_response_header(m, "Connection", "close");
    MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(response.status), m);
    MHD_destroy_response(m);
    return queued;
  }

  // Heads not in by the deadline: their sockets are shut so that the library closes them on
  // its next turn. Only here, between turns, so the socket is still the connection's own.
  void cut_late_heads() {
    const auto now = Clock::now();
    for (Connection* conn : connections) {
      if (conn->head_in || conn->cut || now - conn->accepted < limits.head_deadline) continue;
      conn->cut = true;
#ifdef _WIN32
      shutdown(conn->socket, SD_BOTH);
#else
      shutdown(conn->socket, SHUT_RDWR);
#endif
    }
  }

  bool awaiting_answers() const {
    for (const Exchange* exchange : exchanges)
      if (exchange->parked) return true;
    return false;
  }

  // Requests waiting for a late answer are resumed and closed: the library may not be
  // stopped while it holds a suspended connection.
  void wind_down() {
    for (Exchange* exchange : exchanges) {
      Pending& pending = *exchange->pending;
      std::lock_guard lock(pending.mutex);
      if (pending.suspended) {
        pending.suspended = false;
        MHD_resume_connection(pending.connection);
      }
    }
    while (resuming.load() > 0) std::this_thread::yield();
    for (int turn = 0; turn < 100; ++turn) {
      bool parked = false;
      for (Exchange* exchange : exchanges) parked = parked || exchange->parked;
      if (!parked) break;
      MHD_run_wait(daemon, 10);
    }
  }
};

HttpServer::HttpServer(int port, HttpHandler handler, HttpHeaders common_headers, HttpLimits limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->common_headers = std::move(common_headers);
  impl_->limits = limits;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  unsigned flags = MHD_ALLOW_SUSPEND_RESUME;
#ifdef __linux__
  flags |= MHD_USE_EPOLL;
#else
  flags |= MHD_USE_AUTO;
#endif
  Impl* self = impl_.get();
  impl_->daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(port), nullptr, nullptr, &Impl::on_request, self,
      MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits.connection_memory_bytes, MHD_OPTION_CONNECTION_LIMIT, limits.max_connections,
      MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_timeout_seconds, MHD_OPTION_NOTIFY_CONNECTION,
      &Impl::on_connection, self, MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, self,
      MHD_OPTION_URI_LOG_CALLBACK, &Impl::on_uri, self, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
      MHD_OPTION_END);
  const MHD_DaemonInfo* info =
      impl_->daemon ? MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
  if (!info || info->port == 0) {
    if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
    throw std::runtime_error("Não foi possível abrir a porta " + std::to_string(port) +
                             " em 127.0.0.1 (já está ocupada?)");
  }
  impl_->port = info->port;
}

HttpServer::~HttpServer() {
  if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
  for (Exchange* exchange : impl_->exchanges) delete exchange;
  for (Connection* conn : impl_->connections) delete conn;
}

int HttpServer::port() const noexcept { return impl_->port; }

void HttpServer::run() {
  {
    std::lock_guard lock(impl_->run_mutex);
    if (impl_->stop_requested || impl_->running) return;
    impl_->running = true;
  }
#ifndef _WIN32
  // sendfile() to a client that has gone raises SIGPIPE in the sending thread.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
#endif
  while (!impl_->stop_requested) {
    // The library wakes for sockets only, not when a worker resumes a connection it had
    // suspended: while an answer is awaited the loop looks again every few milliseconds, so
    // the answer goes out at once rather than at the next idle tick.
    MHD_run_wait(impl_->daemon, impl_->awaiting_answers() ? 2 : 250);
    impl_->cut_late_heads();
  }
  impl_->wind_down();
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
}

void HttpServer::stop() noexcept { impl_->stop_requested = true; }

}  // namespace kalvo::server
