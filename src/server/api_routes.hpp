#pragma once

#include <cstdint>
#include <optional>

#include "commands/dispatcher.hpp"
#include "commands/door.hpp"
#include "server/http_server.hpp"
#include "server/named_files.hpp"
#include "server/private_folder.hpp"
#include "server/progress_board.hpp"

namespace kalvo::server {

struct ApiContext {
  ApiContext(commands::Dispatcher& dispatcher, const PrivateFolder& folder,
             std::uint64_t upload_limit);

  commands::Dispatcher& dispatcher;
  const PrivateFolder& folder;
  std::uint64_t upload_limit;
  // /api/host says "updates": "install" (the Windows application installs its own updates).
  bool installs_updates = false;
  // /api/host says "files": "named", and POST /api/named-files offers them (the Windows
  // application opens the workbooks it is started with).
  bool names_files = false;
  // /api/host says "pickers": "system" (ServeOptions::system_pickers).
  bool system_pickers = false;
  mutable NamedFiles named;        // taken by the page while the context is shared
  mutable ProgressBoard progress;  // the calls the page follows, while they work
  commands::Door door;             // with this host's policy (serve_policy)
};

// This host's policy: every path argument confined to `folder`, except the reading of a file
// the user named (`named`); both must outlive it. Sync commands off the event thread.
commands::HostPolicy serve_policy(const PrivateFolder& folder, const NamedFiles& named);

// /api/invoke, /api/progress, /api/host, /api/upload, /api/save-target, /api/download,
// /api/named-files: how the
// request is handled, or nullopt for any other method and path. `context` must outlive the server.
std::optional<HttpHandling> api_handling(const ApiContext& context, const HttpRequest& request);

// An answer of JSON, as every /api/ route gives.
HttpResponse json_response(const commands::Json& body, int status = 200);

}  // namespace kalvo::server
