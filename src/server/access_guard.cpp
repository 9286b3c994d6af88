#include "server/access_guard.hpp"

#include "server/request_checks.hpp"
#include "server/session_token.hpp"

namespace kalvo::server {
namespace {

HttpResponse refusal(const HttpRequest& request, const char* why) {
  HttpResponse res;
  res.status = 403;
  res.set_content(std::string("Acesso recusado: ") + why, "text/plain; charset=utf-8");
  if (request.path.starts_with("/api/")) res.set_header("Cache-Control", "no-store");
  return res;
}

// Any cookie of the name may be ours: a browser sends every one it holds for the host.
bool has_session_cookie(const HttpRequest& request, const std::string& name,
                        const std::string& token) {
  bool found = false;
  for (std::string_view header : request.header_values("Cookie")) {
    for (std::string_view value : cookie_values(header, name)) {
      if (same_secret(value, token)) found = true;
    }
  }
  return found;
}

}  // namespace

HttpHeaders security_headers() {
  return {
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
}

std::string session_cookie_name(int port) { return "kalvo_session_" + std::to_string(port); }

std::optional<HttpResponse> guard_request(const HttpRequest& request, int port,
                                          const std::string& token) {
  const auto hosts = request.header_values("Host");
  if (hosts.size() != 1 || !is_own_host(hosts.front(), port)) {
    return refusal(request, "endereço do servidor desconhecido (Host)");
  }
  for (std::string_view origin : request.header_values("Origin")) {
    if (!is_own_origin(origin, port)) return refusal(request, "pedido de outra origem");
  }
  const std::string cookie = session_cookie_name(port);
  if (request.has_query("token")) {
    if (request.method != "GET" || request.path != "/" ||
        !same_secret(request.query_value("token"), token)) {
      return refusal(request, "chave de sessão inválida");
    }
    HttpResponse res;
    res.status = 303;
    res.set_header("Set-Cookie", cookie + "=" + token + "; HttpOnly; SameSite=Strict; Path=/");
    res.set_header("Location", "/");
    return res;
  }
  if (!has_session_cookie(request, cookie, token)) return refusal(request, "sessão inválida");
  return std::nullopt;
}

}  // namespace kalvo::server
