#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"

namespace kalvo::server {

inline constexpr std::uint64_t kDefaultUploadLimit = std::uint64_t{1} << 30;

struct ServeOptions {
  int port = 0;                                 // 0: any free port
  std::optional<std::filesystem::path> ui_dir;  // a built interface on disk instead of the
                                                // embedded one (development)
  std::uint64_t upload_limit = kDefaultUploadLimit;
};

// The browser host: the interface and the command API over HTTP on 127.0.0.1, behind a
// per-run token. Binds on construction; serves on whichever thread calls run(), which must
// have returned before the host is destroyed. Destruction removes the private folder.
class BrowserHost {
 public:
  // Throws std::runtime_error (Portuguese text) when the port cannot be bound or --ui is not
  // a folder.
  BrowserHost(commands::Dispatcher& dispatcher, ServeOptions options);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  int port() const noexcept;
  const std::string& token() const noexcept;
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string url() const;
  const std::filesystem::path& private_folder() const noexcept;

  // Serves until stop(); returns at once when stop() came first.
  void run();
  // Safe from any thread, before, during or after run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo::server
