#pragma once

// A `kalvo serve` host started in-process on a free port, with its own backend, and an HTTP
// client that carries the session cookie. Header-only: used by the server tests alone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/startup.hpp"
#include "server/access_guard.hpp"
#include "server/browser_host.hpp"
#include "server/private_folder.hpp"
#include "support/files.hpp"
#include "support/paths.hpp"

namespace kalvo::test {

using commands::Json;

class ServerTest : public ::testing::Test {
 protected:
  // Small enough that the tests can go past it.
  static constexpr std::uint64_t kTestUploadLimit = 64 * 1024;

  void SetUp() override {
    server::ServeOptions options;
    options.upload_limit = kTestUploadLimit;
    start(std::move(options));
  }
  void TearDown() override { stop(); }

  // `also_register` adds commands of the test's own beside the backend's.
  void start(server::ServeOptions options,
             const std::function<void(commands::Registry&)>& also_register = nullptr) {
    stop();
    backend_.emplace(app::start_backend());
    if (also_register) also_register(*backend_->registry);
    host_.emplace(*backend_->dispatcher, std::move(options));
    listener_ = std::thread([this] { host_->run(); });
  }

  void stop() {
    if (!host_) return;
    host_->stop();
    listener_.join();
    host_.reset();
    backend_.reset();
  }

  int port() const { return host_->port(); }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port()); }
  const std::filesystem::path& private_folder() const { return host_->private_folder(); }

  // Files and folders in the private folder, at any depth, besides the record of its owner.
  size_t entries_in_private_folder() const {
    size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(private_folder());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      if (it->path().filename() != server::PrivateFolder::kOwnerFile) ++n;
    }
    return n;
  }

  // A client that neither compresses nor decompresses, so the tests see the bytes sent.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_decompress(false);
    c.set_read_timeout(60, 0);
    return c;
  }

  // The cookie as the browser sends it back.
  std::string session_pair() const {
    return server::session_cookie_name(port()) + "=" + host_->token();
  }

  httplib::Headers session(httplib::Headers extra = {}) const {
    extra.emplace("Cookie", session_pair());
    return extra;
  }

  // One /api/invoke answer with the session.
  Json invoke(const Json& request) { return invoke_raw(request.dump()); }
  Json invoke_raw(const std::string& body) {
    auto res = client().Post("/api/invoke", session(), body, "application/json");
    if (!res) throw std::runtime_error("no answer from /api/invoke");
    EXPECT_EQ(res->status, 200) << res->body;
    return Json::parse(res->body);
  }

  // The answer exactly as sent, headers undecoded (the library's client decodes %XX in every
  // header value it reads).
  std::string raw_get(const std::string& target, const std::string& extra_headers = "") const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + own_host() +
                            "\r\nCookie: " + session_pair() + "\r\n" + extra_headers +
                            "Connection: close\r\n\r\n";
      (void)!write(fd, request.data(), request.size());
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
  }

  // Uploads `bytes` under `name` (percent-encoded by the caller when needed); the path given.
  std::string upload(const std::string& encoded_name, const std::string& bytes) {
    auto res = client().Post("/api/upload", session({{"X-File-Name", encoded_name}}), bytes,
                             "application/octet-stream");
    if (!res || res->status != 200) {
      ADD_FAILURE() << "upload refused: " << (res ? res->body : "no answer");
      return {};
    }
    return Json::parse(res->body)["path"].get<std::string>();
  }

  // A real workbook of the repository (the bundled custom template).
  static std::filesystem::path sample_workbook() {
    return source_dir() / "templates" / "personalizado-base.xlsx";
  }

  // Whether a workbook is loaded in the server's state.
  bool workbook_loaded() {
    auto names = invoke(Json{{"cmd", "get_sheet_names"}});
    return !names["ok"].empty();
  }

  std::optional<app::Backend> backend_;
  std::optional<server::BrowserHost> host_;
  std::thread listener_;
};

}  // namespace kalvo::test
