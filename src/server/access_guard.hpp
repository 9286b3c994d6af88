#pragma once

#include <optional>
#include <string>

#include "server/http_server.hpp"

namespace kalvo::server {

// Only the app's own files; inline styles for the interface's transitions.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Headers every answer carries.
HttpHeaders security_headers();

// "kalvo_session_PORT": browsers keep one cookie per name and host whatever the port, so two
// runs side by side need names of their own.
std::string session_cookie_name(int port);

// Runs before any route: the refusal (403, nothing run) of a foreign Host, a foreign Origin or
// a request without the session cookie, or for `GET /?token=T` the cookie and a 303 to "/";
// nullopt lets the request through.
std::optional<HttpResponse> guard_request(const HttpRequest& request, int port,
                                          const std::string& token);

}  // namespace kalvo::server
