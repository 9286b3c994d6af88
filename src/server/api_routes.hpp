#pragma once

#include <httplib.h>

#include <cstdint>

#include "commands/dispatcher.hpp"
#include "server/private_folder.hpp"

namespace kalvo::server {

struct ApiContext {
  commands::Dispatcher& dispatcher;
  const PrivateFolder& folder;
  std::uint64_t upload_limit;
};

// /api/invoke, /api/host, /api/upload, /api/save-target, /api/download. `context` must
// outlive the server.
void add_api_routes(httplib::Server& server, const ApiContext& context);

// One /api/invoke answer, {"ok": …} or {"err": …}: `kalvo invoke`'s answer to the same
// request, except that a `path` outside the private folder is refused before anything runs.
commands::Json invoke_answer(const ApiContext& context, std::string_view body);

}  // namespace kalvo::server
