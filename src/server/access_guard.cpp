#include "server/access_guard.hpp"

#include "server/request_checks.hpp"
#include "server/session_token.hpp"

namespace kalvo::server {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

HandlerResponse refuse(Response& res, const char* why) {
  res.status = 403;
  res.set_content(std::string("Acesso recusado: ") + why, "text/plain; charset=utf-8");
  return HandlerResponse::Handled;
}

bool has_session_cookie(const Request& req, const std::string& token) {
  bool found = false;
  for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    auto value = cookie_value(header, kSessionCookie);
    if (value && same_secret(*value, token)) found = true;
  }
  return found;
}

}  // namespace

httplib::Headers security_headers() {
  return {
      {"Content-Security-Policy", kContentSecurityPolicy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
}

httplib::Server::HandlerWithResponse make_access_guard(int port, std::string token) {
  return [port, token = std::move(token)](const Request& req, Response& res) {
    if (req.path.starts_with("/api/")) res.set_header("Cache-Control", "no-store");
    if (req.get_header_value_count("Host") != 1 ||
        !is_own_host(req.get_header_value("Host"), port)) {
      return refuse(res, "endereço do servidor desconhecido (Host)");
    }
    for (size_t i = 0, n = req.get_header_value_count("Origin"); i < n; ++i) {
      if (!is_own_origin(req.get_header_value("Origin", i), port)) {
        return refuse(res, "pedido de outra origem");
      }
    }
    if (req.has_param("token")) {
      if (req.method != "GET" || req.path != "/" ||
          !same_secret(req.get_param_value("token"), token)) {
        return refuse(res, "chave de sessão inválida");
      }
      res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token +
                                       "; HttpOnly; SameSite=Strict; Path=/");
      res.set_redirect("/", 303);
      return HandlerResponse::Handled;
    }
    if (!has_session_cookie(req, token)) return refuse(res, "sessão inválida");
    return HandlerResponse::Unhandled;
  };
}

}  // namespace kalvo::server
