#pragma once

#include <httplib.h>

#include <memory>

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

  // `this` must outlive the server.
  void add_to(httplib::Server& server);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo::server
