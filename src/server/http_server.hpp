#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo::server {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request whose head is in: the method, the percent-decoded path, the headers as sent and
// the decoded query.
struct HttpRequest {
  std::string method;
  std::string path;
  HttpHeaders headers;
  std::vector<std::pair<std::string, std::optional<std::string>>> query;

  // Every value of header `name` (any case), in the order sent.
  std::vector<std::string_view> header_values(std::string_view name) const;
  // The first value of header `name`, or "".
  std::string_view header_value(std::string_view name) const;
  bool has_query(std::string_view name) const;
  // The first value of query parameter `name`, "" when absent or given without a value.
  std::string query_value(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // Bytes that outlive the server (the embedded asset table), sent instead of `body`.
  std::optional<std::string_view> static_body;
  // An open regular file of `file_size` bytes sent instead of either; the server closes it.
  int file = -1;
  std::uint64_t file_size = 0;

  HttpResponse() = default;
  HttpResponse(HttpResponse&& other) noexcept;
  HttpResponse& operator=(HttpResponse&& other) noexcept;
  ~HttpResponse();

  // Replaces any header of that name.
  void set_header(std::string_view name, std::string value);
  bool has_header(std::string_view name) const;
  void set_content(std::string bytes, std::string_view content_type);
};

// Answers a request; safe from any thread, once (later calls do nothing).
using HttpReply = std::function<void(HttpResponse)>;

// What a route does with a request once its head is in: answer at once (the body is never
// read), or take the body piece by piece and answer when it has all come, then or later from
// another thread (the connection then waits without holding the event thread).
struct HttpHandling {
  std::optional<HttpResponse> now;
  std::function<void(const char* data, size_t size)> body;  // empty: the body is discarded
  std::function<void(HttpReply)> end;
};

using HttpHandler = std::function<HttpHandling(const HttpRequest&)>;

// What a client may hold before it has shown anything: a head past these limits, or not in
// within the deadline, closes the connection without an answer.
struct HttpLimits {
  size_t max_line_bytes = 8 * 1024;  // the request line, or one header line
  size_t max_headers = 100;
  size_t max_head_bytes = 64 * 1024;
  std::chrono::milliseconds head_deadline{5000};  // from accept to the end of the head
  unsigned max_connections = 512;
  unsigned idle_timeout_seconds = 30;  // once the head is in: no byte either way that long
  // Each connection's buffers (head, body pieces, answer head); a head that does not fit is
  // refused by the library itself.
  size_t connection_memory_bytes = 96 * 1024;
};

// HTTP/1.1 on 127.0.0.1, one event thread (GNU libmicrohttpd): slow or silent clients hold a
// connection slot and its bounded buffer, never a thread. One request per connection. Every
// answer made here carries `common_headers`.
class HttpServer {
 public:
  // Binds at once (`port` 0: any free one); throws std::runtime_error when it cannot.
  HttpServer(int port, HttpHandler handler, HttpHeaders common_headers, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const noexcept;

  // Serves until stop(), on the calling thread; returns at once when stop() came first.
  // Requests still waiting for a late answer are closed on the way out.
  void run();
  // Safe from any thread; run() returns within a quarter of a second.
  void stop() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo::server
