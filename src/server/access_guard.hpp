#pragma once

#include <httplib.h>

#include <string>

namespace kalvo::server {

inline constexpr const char* kSessionCookie = "kalvo_session";

// Only the app's own files; inline styles for the interface's transitions.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Headers every answer carries.
httplib::Headers security_headers();

// Runs before any route: refuses (403, nothing run) a foreign Host, a foreign Origin or a
// request without the session cookie; turns `GET /?token=T` into the cookie and a 303 to "/".
httplib::Server::HandlerWithResponse make_access_guard(int port, std::string token);

}  // namespace kalvo::server
