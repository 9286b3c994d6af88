#pragma once

#include <memory>

#include "base/executor.hpp"
#include "server/http_server.hpp"

namespace kalvo::server {

// POST /api/update-check: the browser host only looks for updates (it is updated the way it
// was installed), answering {"ok": null | {"version","currentVersion","date","body"}} or
// {"err": text} like /api/invoke. Builds without the updater answer that they have none.
class UpdateCheckRoute {
 public:
  UpdateCheckRoute();
  ~UpdateCheckRoute();
  UpdateCheckRoute(const UpdateCheckRoute&) = delete;
  UpdateCheckRoute& operator=(const UpdateCheckRoute&) = delete;

  // The check runs on `executor`, since it may wait on the network for half a minute; the
  // answer comes once it is done, whether or not this route still exists.
  HttpHandling handling(Executor& executor) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kalvo::server
