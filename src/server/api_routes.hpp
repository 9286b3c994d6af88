#pragma once

#include <cstdint>
#include <optional>

#include "commands/dispatcher.hpp"
#include "commands/door.hpp"
#include "server/http_server.hpp"
#include "server/private_folder.hpp"

namespace kalvo::server {

struct ApiContext {
  ApiContext(commands::Dispatcher& dispatcher, const PrivateFolder& folder,
             std::uint64_t upload_limit);

  commands::Dispatcher& dispatcher;
  const PrivateFolder& folder;
  std::uint64_t upload_limit;
  // /api/host says "updates": "install" (the Windows application installs its own updates).
  bool installs_updates = false;
  commands::Door door;  // with this host's policy (serve_policy)
};

// This host's policy: every path argument confined to `folder`, which must outlive it; sync
// commands off the event thread.
commands::HostPolicy serve_policy(const PrivateFolder& folder);

// /api/invoke, /api/host, /api/upload, /api/save-target, /api/download: how the request is
// handled, or nullopt for any other method and path. `context` must outlive the server.
std::optional<HttpHandling> api_handling(const ApiContext& context, const HttpRequest& request);

// An answer of JSON, as every /api/ route gives.
HttpResponse json_response(const commands::Json& body, int status = 200);

}  // namespace kalvo::server
