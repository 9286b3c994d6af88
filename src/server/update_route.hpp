#pragma once

#include <memory>

#include "base/executor.hpp"
#include "server/http_server.hpp"

namespace kalvo::server {

// The update routes, answering {"ok": …} or {"err": text} like /api/invoke. Builds without the
// updater answer that they have none.
// - POST /api/update-check: null | {"version","currentVersion","date","body"}.
// - POST /api/update-install (a host that installs its own updates, the Windows application):
//   downloads, verifies and installs the release the last check found; null once installed.
// - GET /api/update-progress: {"started","contentLength","received","finished"} of the install
//   under way (or the last one), which the page polls for its progress bar.
// `kalvo serve` only checks: it is updated the way it was installed.
class UpdateRoutes {
 public:
  UpdateRoutes();
  ~UpdateRoutes();
  UpdateRoutes(const UpdateRoutes&) = delete;
  UpdateRoutes& operator=(const UpdateRoutes&) = delete;

  // Check and install run on `executor`, since they wait on the network; the answer comes once
  // done, whether or not these routes still exist.
  HttpHandling check_handling(Executor& executor) const;
  HttpHandling install_handling(Executor& executor) const;
  HttpResponse progress_response() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kalvo::server
