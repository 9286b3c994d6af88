#pragma once

#include <chrono>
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
  // The page is asked to send a heartbeat (POST /api/heartbeat) this often, so that a host
  // living as long as its page knows when the page is gone; 0: not asked.
  int heartbeat_ms = 0;
  // The host installs its own updates (the Windows application): /api/update-install, and
  // /api/restart, by which the page asks the application to end and start again.
  bool self_update = false;
  // The host names workbooks for the page to open (name_file), which the page asks for.
  bool names_files = false;
  // The page opens and saves through the browser's own file pickers where it has them (the File
  // System Access API of Chromium-based browsers), uploads and downloads elsewhere.
  bool system_pickers = false;
};

// What the host has heard from its page.
struct PageActivity {
  bool heard = false;                          // any request since the start
  std::chrono::steady_clock::time_point last;  // the latest one
  bool hidden = false;                         // the latest heartbeat said the page is hidden
  bool left = false;                           // the latest heartbeat said the page is left
  int busy = 0;                                // commands and uploads under way
  bool restart = false;                        // the page asked for a restart (self_update)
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
  PageActivity activity() const;
  // Offers the workbook at `path` (absolute, UTF-8) to the page, which opens it as one chosen
  // in the open dialog (names_files).
  void name_file(const std::string& path);

  // Serves until stop(); returns at once when stop() came first.
  void run();
  // Safe from any thread, before, during or after run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvo::server
