#pragma once

// An HTTPS server on 127.0.0.1 (cpp-httplib with OpenSSL) that answers from a table of
// resources the test fills: the release description, packages, redirects, stalls.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kalvo::test::updater {

struct Resource {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  size_t piece = 0;      // send the body in pieces of this size (0: whole)
  bool chunked = false;  // no Content-Length
  bool stall = false;    // after the first piece (or before anything), send nothing more
  std::string location;  // for a redirect status
};

class UpdateServer {
 public:
  UpdateServer(const std::string& cert, const std::string& key);
  ~UpdateServer();

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void put(const std::string& path, Resource resource);

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Resource> resources_;
  std::atomic<bool> stopping_{false};
};

}  // namespace kalvo::test::updater
