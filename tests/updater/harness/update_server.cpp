#include "updater/harness/update_server.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace kalvo::test::updater {

UpdateServer::UpdateServer(const std::string& cert, const std::string& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server: bad certificate");
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Resource r;
    {
      std::lock_guard lock(mutex_);
      auto it = resources_.find(req.path);
      if (it == resources_.end()) {
        res.status = 404;
        return;
      }
      r = it->second;
    }
    res.status = r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    auto wait_for_stop = [this] {
      for (int i = 0; i < 750 && !stopping_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    if (r.stall && r.piece == 0) {
      wait_for_stop();
      return;
    }
    if (r.piece == 0 && !r.chunked) {
      res.set_content(r.body, r.content_type.c_str());
      return;
    }
    size_t piece = r.piece ? r.piece : r.body.size();
    auto body = std::make_shared<std::string>(r.body);
    auto provide = [body, piece, stall = r.stall, wait_for_stop](size_t offset,
                                                                 httplib::DataSink& sink) {
      if (offset >= body->size()) {
        sink.done();
        return true;
      }
      if (stall && offset > 0) {
        wait_for_stop();
        return false;
      }
      size_t n = std::min(piece, body->size() - offset);
      return sink.write(body->data() + offset, n);
    };
    if (r.chunked)
      res.set_chunked_content_provider(r.content_type.c_str(), provide);
    else
      res.set_content_provider(body->size(), r.content_type.c_str(),
                               [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTPS server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server already inside its loop: one stopped before that would go on
  // listening and the join below would wait for ever.
  while (!server_->is_running()) std::this_thread::yield();
}

UpdateServer::~UpdateServer() {
  stopping_ = true;
  server_->stop();
  thread_.join();
}

std::string UpdateServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateServer::put(const std::string& path, Resource resource) {
  std::lock_guard lock(mutex_);
  resources_[path] = std::move(resource);
}

}  // namespace kalvo::test::updater
